#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QMenu;
class QToolButton;

namespace tirn {

class PromptPreset;

// A row of the prompt trash: the name (or "Prompt sans nom"), up to two lines of the text,
// the time left before the purge, and the restore and delete-for-good buttons, which its
// context menu offers too.
class TrashedPromptRow : public QWidget {
    Q_OBJECT
public:
    explicit TrashedPromptRow(std::shared_ptr<PromptPreset> preset, QWidget* parent = nullptr);

    const std::shared_ptr<PromptPreset>& preset() const { return m_preset; }
    // The context menu: "Restaurer" and "Supprimer définitivement". The caller owns it.
    QMenu* makeMenu(QWidget* parent);

    QLabel* nameLabel() const { return m_name; }
    // Null for a preset without text.
    QLabel* previewLabel() const { return m_preview; }
    QLabel* countdownLabel() const { return m_countdown; }
    QToolButton* restoreButton() const { return m_restore; }
    QToolButton* purgeButton() const { return m_purge; }

Q_SIGNALS:
    void restoreRequested();
    void purgeRequested();

private:
    std::shared_ptr<PromptPreset> m_preset;
    QLabel* m_name = nullptr;
    QLabel* m_preview = nullptr;
    QLabel* m_countdown = nullptr;
    QToolButton* m_restore = nullptr;
    QToolButton* m_purge = nullptr;
};

} // namespace tirn
