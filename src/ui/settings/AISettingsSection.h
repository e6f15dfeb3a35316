#pragma once

#include "model/SharedDefaultsKey.h"
#include "ui/settings/SettingsSection.h"

#include <QList>
#include <QMap>
#include <QString>

class QToolButton;

namespace tirn {

// The language-model provider and model every AI feature uses, and for five features a
// choice of their own or the global one. The choices live in the shared settings, which
// carry them to the user's other devices; the section only shows and stores them. Every
// provider and model is offered, keys or not. Main thread.
class AISettingsSection : public SettingsSection {
    Q_OBJECT
public:
    // A pinned pair, or (for a feature) the global choice.
    struct Choice {
        bool followGlobal = false;
        QString provider;
        QString model;
        static Choice custom(const QString& provider, const QString& model) { return {false, provider, model}; }
        bool operator==(const Choice& other) const = default;
    };
    struct FeatureRow {
        QString id;
        QString title;
        SharedDefaultsKey providerKey;
        SharedDefaultsKey modelKey;
    };

    static const QList<FeatureRow>& featureRows();
    // The stored global pair: an unknown provider reads as claude, an empty model as the
    // provider's default.
    static Choice storedGlobalChoice();
    // A row's stored pair taken as stored; an absent or empty provider follows the global one.
    static Choice storedFeatureChoice(const FeatureRow& row);

    explicit AISettingsSection(QWidget* parent = nullptr);

    // Reads both choices again; a stored global pair that differs from the one shown is
    // written back in its read form.
    void load();

    Choice globalChoice() const { return m_globalChoice; }
    Choice featureChoice(const QString& id) const { return m_featureChoices.value(id, Choice{true, {}, {}}); }
    // What the user's pick does.
    void setGlobalChoice(const Choice& choice);
    void setFeatureChoice(const QString& id, const Choice& choice);

    QToolButton* globalPicker() const { return m_globalPicker; }
    QToolButton* featurePicker(const QString& id) const { return m_featurePickers.value(id); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QToolButton* makePicker();
    void showChoices();
    void fillGlobalMenu();
    void fillFeatureMenu(const FeatureRow& row);

    Choice m_globalChoice;
    QMap<QString, Choice> m_featureChoices;
    QToolButton* m_globalPicker = nullptr;
    QMap<QString, QToolButton*> m_featurePickers;
};

} // namespace tirn
