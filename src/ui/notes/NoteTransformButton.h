#pragma once

#include <QToolButton>

class QMenu;

namespace tirn {

class ActivitySpinner;
class AIModelOverrideMenu;
class ModelContext;
class SecretsVault;

// The note's rewrite menu: the four fixed instructions, the pinned prompts, and the "Modèle
// IA" submenu that pins the model of selection rewrites. It turns into a spinner while a
// rewrite of the note runs. The entries are built each time the menu opens.
class NoteTransformButton : public QToolButton {
    Q_OBJECT
public:
    NoteTransformButton(ModelContext& context, SecretsVault* vault, QWidget* parent = nullptr);

    void setTransforming(bool transforming);
    bool isTransforming() const { return m_transforming; }
    QMenu* transformMenu() const { return m_menu; }
    // Fills the menu (done when it opens).
    void fillMenu();

Q_SIGNALS:
    void instructionChosen(const QString& instruction);

private:
    ModelContext& m_context;
    SecretsVault* m_vault = nullptr;
    AIModelOverrideMenu* m_override = nullptr;
    QMenu* m_menu = nullptr;
    ActivitySpinner* m_spinner = nullptr;
    bool m_transforming = false;
};

} // namespace tirn
