/*
 * Builds and runs the editing surface for a single Note, with data going both ways. A user's edit
 * is written into m_note first and then passes through touch(), which stamps and saves it;
 * refresh() copies the stored values back into the widgets without stamping. The text view reports
 * its selection, which is kept in m_selection and checked against the note's content before the
 * format menu uses it. Dictation state is read from NoteRuns by note id, and the message row
 * follows it.
 */
#include "ui/notes/MacNoteEditor.h"

#include "dictation/NoteRuns.h"
#include "model/ModelContext.h"
#include "model/Note.h"
#include "model/SyncEditable.h"
#include "platform/MicrophoneSettings.h"
#include "ui/common/SymbolIcons.h"
#include "ui/notes/NoteDictationControls.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

namespace tirn {

namespace {

// Counts characters as a reader sees them, not UTF-16 units: an "e" followed by a combining accent
// counts as 1 although its size is 2. The finder starts at position 0 and each further boundary
// closes one character, so an empty text gives 0.
qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QToolButton* toolButton(const QString& symbol, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(SymbolIcons::icon(symbol));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(tip);
    return button;
}

} // namespace

// The order of the body matters. The update functions called near the end use m_format's menu,
// m_message and m_microphoneSettings, so these must exist by then. The NoteRuns object is held as
// a plain pointer and must outlive the editor, since the destructor still calls it.
MacNoteEditor::MacNoteEditor(std::shared_ptr<Note> note, ModelContext& context, std::function<void()> onDelete,
                             NoteRuns* runs, QWidget* parent)
    : QWidget(parent)
    , m_note(std::move(note))
    , m_context(context)
    , m_onDelete(std::move(onDelete))
    , m_runs(runs)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* toolbar = new QHBoxLayout;
    toolbar->setContentsMargins(12, 12, 12, 12);
    toolbar->setSpacing(10);
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("noteTitleField"));
    m_title->setFrame(false);
    m_title->setPlaceholderText(tr("Titre"));
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    toolbar->addWidget(m_title, 1);

    m_favorite = toolButton(QStringLiteral("star"), tr("Favori"), this);
    m_favorite->setObjectName(QStringLiteral("noteFavoriteButton"));
    toolbar->addWidget(m_favorite);

    // Without runs there is no dictation control and m_dictation stays null, so code that uses it
    // has to test it first.
    if (m_runs) {
        m_dictation = new NoteDictationControls(*m_runs, m_context, m_note->id, this);
        toolbar->addWidget(m_dictation);
    }

    m_format = toolButton(QStringLiteral("textformat"), tr("Mise en forme de la sélection (Markdown)"), this);
    m_format->setObjectName(QStringLiteral("noteFormatButton"));
    m_format->setPopupMode(QToolButton::InstantPopup);
    m_format->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    auto* menu = new QMenu(m_format);
    struct Marker {
        QString label;
        QString marker;
        QKeySequence keys;
    };
    const Marker markers[] = {
        {tr("Gras"), QStringLiteral("**"), QKeySequence(Qt::CTRL | Qt::Key_B)},
        {tr("Italique"), QStringLiteral("*"), QKeySequence(Qt::CTRL | Qt::Key_I)},
        {tr("Barré"), QStringLiteral("~~"), QKeySequence()},
    };
    // Each action belongs to both the menu and the editor. An empty key sequence, as for "Barré",
    // leaves the action reachable from the menu only.
    for (const auto& m : markers) {
        auto* action = menu->addAction(m.label);
        action->setShortcut(m.keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // The handler needs its own copy of the marker, because the markers array is gone once the
        // constructor returns.
        const QString marker = m.marker;
        connect(action, &QAction::triggered, this, [this, marker] { wrapSelection(marker, marker); });
        // The editor holds the shortcuts so that they work while the text has the focus.
        addAction(action);
    }
    m_format->setMenu(menu);
    toolbar->addWidget(m_format);

    m_delete = toolButton(QStringLiteral("trash"), tr("Supprimer cette note"), this);
    m_delete->setObjectName(QStringLiteral("noteDeleteButton"));
    toolbar->addWidget(m_delete);
    layout->addLayout(toolbar);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    m_text = new MacMarkdownTextView(this);
    m_text->setObjectName(QStringLiteral("noteTextView"));
    m_text->setStylesMarkdown(MacMarkdownTextView::stylingSettingEnabled());
    auto* textBox = new QVBoxLayout;
    textBox->setContentsMargins(4, 4, 4, 4);
    textBox->addWidget(m_text);
    layout->addLayout(textBox, 1);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("noteMessage"));
    m_message->setWordWrap(true);
    // Plain text keeps a message that contains "<" or "&" from being read as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    m_message->setContentsMargins(12, 0, 12, 8);
    m_message->hide();
    layout->addWidget(m_message);
    m_microphoneSettings = new QPushButton(tr("Ouvrir les réglages micro"), this);
    m_microphoneSettings->setObjectName(QStringLiteral("noteMicrophoneSettingsButton"));
    m_microphoneSettings->hide();
    auto* settingsRow = new QHBoxLayout;
    settingsRow->setContentsMargins(12, 0, 12, 8);
    settingsRow->addWidget(m_microphoneSettings);
    settingsRow->addStretch(1);
    layout->addLayout(settingsRow);
    connect(m_microphoneSettings, &QPushButton::clicked, this, [] { MicrophoneSettings::open(); });
    if (m_runs)
        connect(m_runs, &NoteRuns::stateChanged, this, [this](const QUuid& id) {
            if (id == m_note->id)
                updateMessage();
        });

    // m_selection is still empty here, so the format button and its actions start disabled.
    m_title->setText(m_note->title);
    m_text->setText(m_note->content);
    updateFavoriteLook();
    updateSelectionControls();
    updateMessage();

    // Only what the user does here is stamped: textEdited and the view's own signal never
    // fire for values put in by code.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString& text) {
        // A signal that brings no new value must not stamp the note or cause a save.
        if (text == m_note->title)
            return;
        m_note->title = text;
        touch();
    });
    connect(m_text, &MacMarkdownTextView::textEdited, this, [this](const QString& text) {
        if (text == m_note->content)
            return;
        // The content is stored before updateSelectionControls() runs, because validSelection()
        // measures the range against m_note->content and not against the view.
        m_note->content = text;
        touch();
        updateSelectionControls();
    });
    connect(m_text, &MacMarkdownTextView::selectionChanged, this, [this](const std::optional<TextRange>& range) {
        m_selection = range;
        updateSelectionControls();
    });
    connect(m_favorite, &QToolButton::clicked, this, [this] { toggleFavorite(); });
    connect(m_delete, &QToolButton::clicked, this, [this] { confirmDelete(); });
}

// The members are still alive while the destructor body runs, so m_runs and m_note can be used
// here.
MacNoteEditor::~MacNoteEditor() { stopDictation(); }

void MacNoteEditor::stopDictation()
{
    if (m_runs)
        m_runs->finishRecording(m_note->id);
}

// Each text is set only when it differs from the stored one. QLineEdit::setText moves the cursor
// to the end and drops the undo history, so writing an equal title back would disturb someone who
// is typing in it.
void MacNoteEditor::refresh()
{
    if (m_title->text() != m_note->title)
        m_title->setText(m_note->title);
    if (m_text->text() != m_note->content)
        m_text->setText(m_note->content);
    updateFavoriteLook();
    updateSelectionControls();
    if (m_dictation)
        m_dictation->refresh();
    updateMessage();
}

// m_selection can be older than the content, since a refresh may have shortened the text under it.
// A range that ends at 8 in a content of 6 units gives nullopt, as does an empty range. Callers
// can therefore use the result directly as an index into m_note->content.
std::optional<TextRange> MacNoteEditor::validSelection() const
{
    if (!m_selection || m_selection->length <= 0 || m_selection->location < 0 || m_selection->end() > m_note->content.size())
        return std::nullopt;
    return m_selection;
}

// With "**" on both sides, "mot" becomes "**mot**" and "**mot**" becomes "mot" again. The length
// test stops one marker from serving as both ends: a selected "*" starts and ends with "*", but 1
// is less than 1 + 1, so it is wrapped into "***" instead of being cut.
QString MacNoteEditor::toggledMarkers(const QString& selected, const QString& prefix, const QString& suffix)
{
    if (selected.startsWith(prefix) && selected.endsWith(suffix)
        && graphemeCount(selected) >= graphemeCount(prefix) + graphemeCount(suffix))
        return selected.mid(prefix.size(), selected.size() - prefix.size() - suffix.size());
    return prefix + selected + suffix;
}

// Does nothing without a valid selection. The replacement is made on a copy, which goes to the
// note and then to the view. Text set by code does not raise textEdited, so touch() has to be
// called here explicitly.
void MacNoteEditor::wrapSelection(const QString& prefix, const QString& suffix)
{
    const auto range = validSelection();
    if (!range)
        return;
    QString content = m_note->content;
    content.replace(range->location, range->length, toggledMarkers(content.mid(range->location, range->length), prefix, suffix));
    m_note->content = content;
    // The old offsets no longer describe the new text, whose length has changed by the markers, so
    // the range is dropped here and in the view.
    m_selection.reset();
    m_text->setText(content);
    m_text->setSelection(std::nullopt);
    touch();
    updateSelectionControls();
}

void MacNoteEditor::toggleFavorite()
{
    m_note->isFavorite = !m_note->isFavorite;
    updateFavoriteLook();
    touch();
}

// Callers change their field before calling this, so that the new value and its stamp go out in
// the same save.
void MacNoteEditor::touch()
{
    markEdited(*m_note);
    // A failed save stays in the context and goes out with the next one.
    (void)m_context.save();
}

// Opens the question without blocking; the deletion itself is left to m_onDelete, called from the
// button's handler. m_confirmation is a QPointer and the box deletes itself on close, so the
// pointer returns to null and the guard lets a later request through while refusing a second box
// beside an open one.
void MacNoteEditor::confirmDelete()
{
    if (m_confirmation)
        return;
    m_confirmation = new QMessageBox(QMessageBox::Warning, tr("Supprimer cette note ?"),
                                     tr("La suppression se propage à tes autres appareils."), QMessageBox::NoButton, this);
    m_confirmation->setAttribute(Qt::WA_DeleteOnClose);
    auto* remove = m_confirmation->addButton(tr("Supprimer"), QMessageBox::DestructiveRole);
    // As the only button with the reject role, this one also answers Escape.
    m_confirmation->addButton(tr("Annuler"), QMessageBox::RejectRole);
    connect(remove, &QPushButton::clicked, this, [this] {
        if (m_onDelete)
            m_onDelete();
    });
    m_confirmation->open();
}

void MacNoteEditor::updateFavoriteLook()
{
    const bool on = m_note->isFavorite;
    m_favorite->setIcon(on ? QIcon(SymbolIcons::glyph(QStringLiteral("star.fill"), QColor(0xF5, 0xC2, 0x11), 36))
                           : SymbolIcons::icon(QStringLiteral("star")));
}

// Without runs a default State takes the place of the note's own. The settings button needs both a
// message and the microphone flag, so it does not appear alone. The margin below the message
// shrinks from 8 to 2 when that button follows, which keeps the two together.
void MacNoteEditor::updateMessage()
{
    const NoteRuns::State state = m_runs ? m_runs->state(m_note->id) : NoteRuns::State();
    m_message->setText(state.message.value_or(QString()));
    m_message->setVisible(state.message.has_value());
    m_message->setContentsMargins(12, 0, 12, state.messageIsMicPermission ? 2 : 8);
    m_microphoneSettings->setVisible(state.message && state.messageIsMicPermission);
}

// The actions are disabled along with the button because their shortcuts belong to the editor and
// would otherwise still fire with no selection. Needs the menu to be set on m_format already.
void MacNoteEditor::updateSelectionControls()
{
    const bool enabled = validSelection().has_value();
    m_format->setEnabled(enabled);
    for (QAction* action : m_format->menu()->actions())
        action->setEnabled(enabled);
}

} // namespace tirn
