#pragma once

#include <QWidget>

#include <memory>

class QLabel;

namespace tirn {

class ModeIconBadge;
class PromptPreset;

// A row of the prompts list: the pin mark when pinned, the preset's badge, its name as plain
// text and the first line of its text. It reads the preset object itself, so an edit shows
// as soon as `refresh` runs, before any save.
class PromptListRow : public QWidget {
    Q_OBJECT
public:
    explicit PromptListRow(std::shared_ptr<PromptPreset> preset, QWidget* parent = nullptr);

    const std::shared_ptr<PromptPreset>& preset() const { return m_preset; }
    void refresh();

    QLabel* pinMark() const { return m_pin; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* previewLabel() const { return m_preview; }

private:
    std::shared_ptr<PromptPreset> m_preset;
    QLabel* m_pin = nullptr;
    ModeIconBadge* m_badge = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_preview = nullptr;
};

} // namespace tirn
