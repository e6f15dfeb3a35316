#pragma once

#include "model/AIProvider.h"

#include <QList>
#include <QMenu>
#include <QPointer>

#include <optional>

namespace tirn {

class SecretsVault;

// "Modèle IA": pins the provider and model of the selection transform, for the tray's menu
// and the notes page. Only providers whose key is saved on this computer are offered (and
// the on-device model when the system has one); with none, the menu hides itself. The pair
// lives in the shared settings; "Défaut de l'app" stores two empty strings, which every
// reader takes as no override. Main thread.
class AIModelOverrideMenu : public QMenu {
    Q_OBJECT
public:
    // `vault` must outlive the menu.
    explicit AIModelOverrideMenu(SecretsVault& vault, QWidget* parent = nullptr);

    static QList<AIProvider> offeredProviders(const SecretsVault& vault);

    // Reads the stored override again and rebuilds the entries.
    void reload();
    void select(AIProvider provider, const QString& model);
    void clearOverride();

    std::optional<QString> overrideProviderRaw() const { return m_overrideProviderRaw; }
    std::optional<QString> overrideModel() const { return m_overrideModel; }

private:
    void rebuild();

    QPointer<SecretsVault> m_vault;
    std::optional<QString> m_overrideProviderRaw;
    std::optional<QString> m_overrideModel;
};

} // namespace tirn
