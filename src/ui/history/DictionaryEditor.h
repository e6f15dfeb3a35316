#pragma once

#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tirn {

class DictionaryEntry;
class ModelContext;

// The form beside the dictionary's list that edits one entry. There is no save step: each
// change the user makes is written into the entry, stamped and saved at once. Opening an
// entry writes nothing, and an edit that leaves the stored value as it was (a space the
// tidying removes again) neither stamps nor saves.
class DictionaryEditor : public QWidget {
    Q_OBJECT
public:
    DictionaryEditor(std::shared_ptr<DictionaryEntry> entry, ModelContext* context, QWidget* parent = nullptr);

    const std::shared_ptr<DictionaryEntry>& entry() const { return m_entry; }

    // What each field does with the user's change.
    void setTermText(const QString& text);
    void setPronunciationsText(const QString& text);
    void setReplacementText(const QString& text);
    void setNoteText(const QString& text);
    void setScope(qint64 bit, bool on);
    void setPinned(bool pinned);

    QLineEdit* termField() const { return m_term; }
    QLineEdit* pronunciationsField() const { return m_pronunciations; }
    QLineEdit* replacementField() const { return m_replacement; }
    QPlainTextEdit* noteField() const { return m_note; }
    QCheckBox* scopeSwitch(qint64 bit) const;
    QCheckBox* pinSwitch() const { return m_pinned; }
    QPushButton* deleteButton() const { return m_delete; }

    // Every bit but `bit` left as it was.
    static qint64 withScope(qint64 scopesRaw, qint64 bit, bool on);
    // Trimmed of spaces and tabs; nothing when that leaves nothing.
    static std::optional<QString> optionalText(const QString& text);

Q_SIGNALS:
    void deleteRequested();

private:
    void touch();

    std::shared_ptr<DictionaryEntry> m_entry;
    ModelContext* m_context = nullptr;
    bool m_filling = false;
    QLineEdit* m_term = nullptr;
    QLineEdit* m_pronunciations = nullptr;
    QLineEdit* m_replacement = nullptr;
    QPlainTextEdit* m_note = nullptr;
    QCheckBox* m_scopes[3] = {};
    QCheckBox* m_pinned = nullptr;
    QLabel* m_usage = nullptr;
    QPushButton* m_delete = nullptr;
};

} // namespace tirn
