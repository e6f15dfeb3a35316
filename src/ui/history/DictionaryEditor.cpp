/*
 * Builds the form for one dictionary entry and writes the user's changes straight into that shared
 * entry. The constructor creates the fields, copies the entry's values into them and connects
 * their signals; after that, data flows one way, from the fields to the entry. A signal reaches a
 * setter that compares the new value with the stored one and, when they differ, stores it and
 * calls touch(), which stamps the entry and saves through the context. Deletion is only signalled,
 * for the owner to carry out.
 */
#include "ui/history/DictionaryEditor.h"

#include "model/DictionaryEntry.h"
#include "model/DictionaryScope.h"
#include "model/SyncEditable.h"
#include "model/store/ModelContext.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tirn {

namespace {
struct ScopeSwitch {
    qint64 bit;
    const char* label;
};
// A row's position here is also its index in m_scopes, so the table and that array must keep the
// same length and order.
constexpr ScopeSwitch scopeSwitches[3] = {
    {DictionaryScope::transcription, "Transcription (prompt de biais Whisper)"},
    {DictionaryScope::replacement, "Remplacement déterministe"},
    {DictionaryScope::transformation, "Transformations IA (vocabulaire)"},
};
} // namespace

// `entry` must not be null, as its values are read here unchecked. `context` may be null: edits
// then change the entry in memory without a save.
DictionaryEditor::DictionaryEditor(std::shared_ptr<DictionaryEntry> entry, ModelContext* context, QWidget* parent)
    : QWidget(parent), m_entry(std::move(entry)), m_context(context)
{
    setObjectName(QStringLiteral("dictionaryEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* termBox = new QGroupBox(QStringLiteral("Terme"), this);
    auto* termForm = new QVBoxLayout(termBox);
    // Each field named for itself: a screen reader would name all three by their box.
    m_term = new QLineEdit(termBox);
    m_term->setPlaceholderText(QStringLiteral("Terme exact (ex. Tirn, Dre Anne Tremblay)"));
    m_term->setAccessibleName(QStringLiteral("Terme"));
    m_pronunciations = new QLineEdit(termBox);
    m_pronunciations->setPlaceholderText(QStringLiteral("Prononciations entendues, séparées par des virgules"));
    m_pronunciations->setAccessibleName(QStringLiteral("Prononciations entendues"));
    m_replacement = new QLineEdit(termBox);
    m_replacement->setPlaceholderText(QStringLiteral("Remplacement automatique (optionnel)"));
    m_replacement->setAccessibleName(QStringLiteral("Remplacement automatique"));
    for (QLineEdit* field : {m_term, m_pronunciations, m_replacement})
        termForm->addWidget(field);
    layout->addWidget(termBox);

    auto* scopeBox = new QGroupBox(QStringLiteral("Portées"), this);
    auto* scopeForm = new QVBoxLayout(scopeBox);
    for (int i = 0; i < 3; ++i) {
        m_scopes[i] = new QCheckBox(QString::fromUtf8(scopeSwitches[i].label), scopeBox);
        scopeForm->addWidget(m_scopes[i]);
        const qint64 bit = scopeSwitches[i].bit;
        // clicked comes from the user's action and not from setChecked, so filling the boxes
        // further down writes nothing although this connection already exists.
        connect(m_scopes[i], &QCheckBox::clicked, this, [this, bit](bool on) { setScope(bit, on); });
    }
    m_pinned = new QCheckBox(QStringLiteral("Épinglée (toujours prioritaire)"), scopeBox);
    scopeForm->addWidget(m_pinned);
    layout->addWidget(scopeBox);

    auto* noteBox = new QGroupBox(QStringLiteral("Note"), this);
    auto* noteForm = new QVBoxLayout(noteBox);
    m_note = new QPlainTextEdit(noteBox);
    m_note->setPlaceholderText(QStringLiteral("Note (optionnelle)"));
    const int line = m_note->fontMetrics().lineSpacing();
    // The note takes between two and four lines: with a line spacing of 16, from 44 to 76 pixels.
    m_note->setMinimumHeight(2 * line + 12);
    m_note->setMaximumHeight(4 * line + 12);
    noteForm->addWidget(m_note);
    layout->addWidget(noteBox);

    auto* usageBox = new QGroupBox(this);
    auto* usageForm = new QFormLayout(usageBox);
    m_usage = new QLabel(usageBox);
    usageForm->addRow(QStringLiteral("Utilisations"), m_usage);
    m_delete = new QPushButton(QStringLiteral("Supprimer cette entrée"), usageBox);
    QPalette destructive = m_delete->palette();
    destructive.setColor(QPalette::ButtonText, QColor(0xd7, 0x26, 0x2e));
    m_delete->setPalette(destructive);
    usageForm->addRow(m_delete);
    layout->addWidget(usageBox);
    layout->addStretch(1);

    // The drafts are filled once, from the record, and never again while the editor lives.
    m_filling = true;
    m_term->setText(m_entry->term);
    m_pronunciations->setText(m_entry->pronunciations().join(QStringLiteral(", ")));
    m_replacement->setText(m_entry->replacement.value_or(QString()));
    m_note->setPlainText(m_entry->note.value_or(QString()));
    for (int i = 0; i < 3; ++i)
        m_scopes[i]->setChecked(DictionaryScope::contains(m_entry->scopesRaw, scopeSwitches[i].bit));
    m_pinned->setChecked(m_entry->isPinned);
    // Read once like the drafts, so a count that changes later shows only when the entry is opened
    // again.
    m_usage->setText(QString::number(m_entry->usageCount));
    m_filling = false;

    // Only the user's own edits write.
    connect(m_term, &QLineEdit::textEdited, this, &DictionaryEditor::setTermText);
    connect(m_pronunciations, &QLineEdit::textEdited, this, &DictionaryEditor::setPronunciationsText);
    connect(m_replacement, &QLineEdit::textEdited, this, &DictionaryEditor::setReplacementText);
    // QPlainTextEdit has no signal for the user's edits alone; textChanged also fires when code
    // sets the text, hence the test of m_filling.
    connect(m_note, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_filling)
            setNoteText(m_note->toPlainText());
    });
    connect(m_pinned, &QCheckBox::clicked, this, &DictionaryEditor::setPinned);
    connect(m_delete, &QPushButton::clicked, this, &DictionaryEditor::deleteRequested);
}

// Compares the whole value rather than testing a mask; a value that is not in the table gives
// null, which callers must expect.
QCheckBox* DictionaryEditor::scopeSwitch(qint64 bit) const
{
    for (int i = 0; i < 3; ++i) {
        if (scopeSwitches[i].bit == bit)
            return m_scopes[i];
    }
    return nullptr;
}

qint64 DictionaryEditor::withScope(qint64 scopesRaw, qint64 bit, bool on)
{
    // With scopesRaw 5, turning bit 2 on gives 7, and turning bit 4 off gives 1. Repeating either
    // changes nothing, which lets setScope skip the save.
    return on ? (scopesRaw | bit) : (scopesRaw & ~bit);
}

// A field left blank is stored as no value rather than as an empty string, so "  " and "" compare
// equal to an entry that has none.
std::optional<QString> DictionaryEditor::optionalText(const QString& text)
{
    const QString trimmed = DictionaryEntry::trimmedForm(text);
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

void DictionaryEditor::setTermText(const QString& text)
{
    if (m_entry->term == text)
        return;
    // Kept exactly as typed, without the trimming that the replacement and the note go through.
    m_entry->term = text;
    touch();
}

void DictionaryEditor::setPronunciationsText(const QString& text)
{
    const QString before = m_entry->pronunciationsRaw;
    // The entry turns the list into its stored form itself, so a change can only be seen by
    // comparing that form before and after. Typing "a" and then "a," yields the same one-item
    // list, as empty parts are skipped, and the comma alone saves nothing.
    m_entry->setPronunciations(text.split(QLatin1Char(','), Qt::SkipEmptyParts));
    if (m_entry->pronunciationsRaw != before)
        touch();
}

void DictionaryEditor::setReplacementText(const QString& text)
{
    // Only the stored value is trimmed; the field keeps what was typed, so a space between two
    // words is not taken away while the user is still typing.
    const std::optional<QString> value = optionalText(text);
    if (m_entry->replacement == value)
        return;
    m_entry->replacement = value;
    touch();
}

void DictionaryEditor::setNoteText(const QString& text)
{
    const std::optional<QString> value = optionalText(text);
    if (m_entry->note == value)
        return;
    m_entry->note = value;
    touch();
}

void DictionaryEditor::setScope(qint64 bit, bool on)
{
    const qint64 value = withScope(m_entry->scopesRaw, bit, on);
    if (value == m_entry->scopesRaw)
        return;
    m_entry->scopesRaw = value;
    touch();
}

void DictionaryEditor::setPinned(bool pinned)
{
    if (m_entry->isPinned == pinned)
        return;
    m_entry->isPinned = pinned;
    touch();
}

void DictionaryEditor::touch()
{
    // The stamp comes before the save so that both the new value and its stamp are written
    // together.
    markEdited(*m_entry);
    if (m_context)
        (void)m_context->save();
}

} // namespace tirn
