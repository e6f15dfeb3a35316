/*
 * Shows one note for editing and writes what the user does straight into the shared Note, where
 * touch() stamps it and hands it to the store. Data also flows back: refresh() copies the note
 * into the widgets again without stamping. Formatting and language model rewriting work from
 * m_selection, which validSelection() checks against the current content before it is used.
 * Dictation state and rewriting live outside, in NoteRuns and NoteAIRequests; either may be null,
 * and the controls that depend on it are then not created. Each command changes the note first,
 * then calls touch(), since the save takes the note as it stands.
 */
#include "ui/notes/NoteEditor.h"

#include "base/Detached.h"
#include "base/Localization.h"
#include "base/WorkerPool.h"
#include "dictation/NoteAIRequests.h"
#include "dictation/NoteRuns.h"
#include "model/Note.h"
#include "model/SyncEditable.h"
#include "model/store/ModelContext.h"
#include "model/store/RecordWrites.h"
#include "platform/MicrophoneSettings.h"
#include "ui/common/DestructiveConfirmation.h"
#include "ui/common/FileDialogs.h"
#include "ui/common/SymbolIcons.h"
#include "ui/common/TabKeyFocus.h"
#include "ui/notes/NoteAssistantPanel.h"
#include "ui/notes/NoteDictationControls.h"
#include "ui/notes/NoteTransformButton.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace tirn {

namespace {

// Counts characters as a reader sees them, not UTF-16 units: an "e" followed by a combining accent
// counts as 1 where size() gives 2. The finder starts at 0 and returns -1 once past the end, so an
// empty text gives 0.
qsizetype graphemeCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Gives the plain toolbar buttons one look. The parent owns the button; its object name, popup
// mode and connections are left to the caller.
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

// Builds the widgets, fills them from the note, then connects the edit signals. The note must not
// be null. The context, and `runs` and `ai` when given, are not owned and must outlive the editor;
// the destructor still calls into `runs`.
NoteEditor::NoteEditor(std::shared_ptr<Note> note, ModelContext& context, std::function<void()> onDelete,
                       NoteRuns* runs, QWidget* parent, NoteAIRequests* ai)
    : QWidget(parent),
      m_note(std::move(note)),
      m_context(context),
      m_onDelete(std::move(onDelete)),
      m_runs(runs),
      m_ai(ai)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The title beside the buttons, or above them when they would leave it too little room.
    m_header = new QBoxLayout(QBoxLayout::LeftToRight);
    m_header->setContentsMargins(12, 12, 12, 12);
    m_header->setSpacing(10);
    m_toolbar = new QHBoxLayout;
    m_toolbar->setContentsMargins(0, 0, 0, 0);
    m_toolbar->setSpacing(10);
    // The stretch comes before the buttons, so they stay at the far end when the toolbar has a
    // line of its own. Beside the title, the title's stretch of 1 takes the spare width instead.
    m_toolbar->addStretch(1);
    QHBoxLayout* toolbar = m_toolbar;
    m_title = new QLineEdit(this);
    m_title->setObjectName(QStringLiteral("noteTitleField"));
    m_title->setFrame(false);
    m_title->setPlaceholderText(tr("Titre"));
    m_title->setAccessibleName(tr("Titre de la note"));
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_header->addWidget(m_title, 1);
    m_header->addLayout(m_toolbar);

    m_favorite = toolButton(QStringLiteral("star"), tr("Favori"), this);
    m_favorite->setObjectName(QStringLiteral("noteFavoriteButton"));
    toolbar->addWidget(m_favorite);

    if (m_runs) {
        m_dictation = new NoteDictationControls(*m_runs, m_context, m_note->id, this);
        toolbar->addWidget(m_dictation);
    }
    if (m_ai) {
        m_assistantButton = new QToolButton(this);
        m_assistantButton->setObjectName(QStringLiteral("noteAssistantButton"));
        m_assistantButton->setAutoRaise(true);
        m_assistantButton->setIcon(QIcon(SymbolIcons::glyph(QStringLiteral("sparkles"), QColor(0xaf, 0x52, 0xde), 36)));
        m_assistantButton->setIconSize(QSize(19, 19));
        m_assistantButton->setToolTip(tr("Assistant IA (réécrire, résumer, structurer…)"));
        connect(m_assistantButton, &QToolButton::clicked, this, [this] { openAssistant(); });
        toolbar->addWidget(m_assistantButton);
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
    // An empty key sequence leaves the action without a shortcut. The same marker serves as prefix
    // and suffix, so choosing an entry a second time on the marked text takes the markers away.
    const Marker markers[] = {
        {tr("Gras"), QStringLiteral("**"), QKeySequence(Qt::CTRL | Qt::Key_B)},
        {tr("Italique"), QStringLiteral("*"), QKeySequence(Qt::CTRL | Qt::Key_I)},
        {tr("Barré"), QStringLiteral("~~"), QKeySequence()},
    };
    for (const auto& m : markers) {
        auto* action = menu->addAction(m.label);
        action->setShortcut(m.keys);
        // The shortcut answers only while the focus is in the widget that holds the action or in
        // one of its children, so two open editors do not compete for Ctrl+B.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // Copied because the handler outlives both the loop and the local array.
        const QString marker = m.marker;
        connect(action, &QAction::triggered, this, [this, marker] { wrapSelection(marker, marker); });
        // The editor holds the shortcuts so that they work while the text has the focus.
        addAction(action);
    }
    m_format->setMenu(menu);
    toolbar->addWidget(m_format);

    if (m_ai) {
        m_transform = new NoteTransformButton(m_context, &m_ai->vault(), this);
        connect(m_transform, &NoteTransformButton::instructionChosen, this,
                [this](const QString& instruction) { transformSelection(instruction); });
        toolbar->addWidget(m_transform);
    }
    m_undo = toolButton(QStringLiteral("arrow.uturn.backward"), tr("Annuler la transformation IA"), this);
    m_undo->setObjectName(QStringLiteral("noteUndoButton"));
    connect(m_undo, &QToolButton::clicked, this, [this] { undoTransform(); });
    toolbar->addWidget(m_undo);
    m_share = toolButton(QStringLiteral("square.and.arrow.up"), tr("Partager la note"), this);
    m_share->setObjectName(QStringLiteral("noteShareButton"));
    m_share->setPopupMode(QToolButton::InstantPopup);
    m_share->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    m_shareMenu = new QMenu(m_share);
    connect(m_shareMenu->addAction(tr("Copier")), &QAction::triggered, this, [this] { copyToClipboard(); });
    connect(m_shareMenu->addAction(tr("Enregistrer sous…")), &QAction::triggered, this, [this] { saveAs(); });
    m_share->setMenu(m_shareMenu);
    toolbar->addWidget(m_share);

    m_delete = toolButton(QStringLiteral("trash"), tr("Supprimer cette note"), this);
    m_delete->setObjectName(QStringLiteral("noteDeleteButton"));
    toolbar->addWidget(m_delete);
    layout->addLayout(m_header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    m_text = new MarkdownTextView(this);
    m_text->setObjectName(QStringLiteral("noteTextView"));
    m_text->textEdit()->setAccessibleName(tr("Texte de la note"));
    // A note is a document: Tab types a tab there, and Ctrl+Tab leaves it.
    TabKeyFocus::typeTabs(m_text->textEdit());
    m_text->setStylesMarkdown(MarkdownTextView::stylingSettingEnabled());
    auto* textBox = new QVBoxLayout;
    textBox->setContentsMargins(4, 4, 4, 4);
    textBox->addWidget(m_text);
    layout->addLayout(textBox, 1);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("noteMessage"));
    m_message->setWordWrap(true);
    // Plain text, so that a message containing angle brackets is shown as it stands and not read
    // as rich text.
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
    // The signal is sent for any note's run, so the others are filtered out by id. The message and
    // the controls follow the run here; the note's text is only read again by refresh().
    if (m_runs)
        connect(m_runs, &NoteRuns::stateChanged, this, [this](const QUuid& id) {
            if (id == m_note->id) {
                updateMessage();
                updateSelectionControls();
            }
        });

    m_title->setText(m_note->title);
    m_text->setText(m_note->content);
    updateFavoriteLook();
    updateSelectionControls();
    updateMessage();

    // Only what the user does here is stamped: textEdited and the view's own signal never
    // fire for values put in by code.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString& text) {
        // An edit that ends in the title already stored is neither stamped nor saved.
        if (text == m_note->title)
            return;
        m_note->title = text;
        touch();
    });
    connect(m_text, &MarkdownTextView::textEdited, this, [this](const QString& text) { typed(text); });
    // From the title, Tab and Return go on to the text, as the keyboard expects of a note.
    setTabOrder(m_title, m_text->textEdit());
    connect(m_title, &QLineEdit::returnPressed, m_text, [this] { m_text->setFocus(Qt::TabFocusReason); });
    // Keeps the latest range the view reported. It can become stale when the content changes, so
    // it is read through validSelection().
    connect(m_text, &MarkdownTextView::selectionChanged, this, [this](const std::optional<TextRange>& range) {
        m_selection = range;
        updateSelectionControls();
    });
    connect(m_favorite, &QToolButton::clicked, this, [this] { toggleFavorite(); });
    connect(m_delete, &QToolButton::clicked, this, [this] { confirmDelete(); });
}

void NoteEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeTitle();
}

// Chooses the header's direction from the width left for the title. With a width of 700, margins
// of 12 and 12, spacing of 10 and a toolbar of 300, 366 pixels remain; at 9 pixels a character the
// title wants 180, so it stays beside the buttons. At a width of 500 only 166 remain and it moves
// above them. The toolbar's size hint leaves out hidden buttons, so this must run again when one
// appears or goes.
void NoteEditor::placeTitle()
{
    const QMargins margins = m_header->contentsMargins();
    const int beside = width() - margins.left() - margins.right() - m_header->spacing() - m_toolbar->sizeHint().width();
    const int wanted = m_title->fontMetrics().averageCharWidth() * titleCharactersBeside;
    const QBoxLayout::Direction direction = beside >= wanted ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_header->direction() != direction)
        m_header->setDirection(direction);
}

NoteEditor::~NoteEditor()
{
    stopDictation();
}

// Can run twice for one editor, once when it is closed and again from the destructor, and also
// when nothing is being recorded. finishRecording() is called in all these cases.
void NoteEditor::stopDictation()
{
    if (m_runs)
        m_runs->finishRecording(m_note->id);
}

void NoteEditor::typed(const QString& text)
{
    // Text equal to the stored content is no change, so it must not give the note a new stamp.
    if (text == m_note->content)
        return;
    m_note->content = text;
    touch();
    // The new length can put the kept selection out of range, so the buttons are checked again.
    updateSelectionControls();
}

// The editor keeps no flag of its own: touch() hands the note over, and RecordWrites knows whether
// it has been written.
bool NoteEditor::hasUnsavedTyping() const
{
    return !RecordWrites::written(*m_note);
}

void NoteEditor::refresh()
{
    // QLineEdit::setText moves the cursor to the end and clears the field's undo history, so a
    // title that already matches is left alone.
    if (m_title->text() != m_note->title)
        m_title->setText(m_note->title);
    if (m_text->text() != m_note->content) {
        // The selection was made in the text that is being replaced.
        m_selection.reset();
        m_text->setText(m_note->content);
    }
    // These run after the texts are replaced, because the selection may just have been reset and
    // the undo button depends on the note's stored earlier text.
    updateFavoriteLook();
    updateSelectionControls();
    if (m_dictation)
        m_dictation->refresh();
    updateMessage();
}

// Guards every use of the range against content that changed after the selection was made. For a
// content of 10 units, a selection at 8 with length 3 would end at 11 and is refused; one with
// length 2 ends at 10 and is accepted. Positions count UTF-16 units, as QString does.
std::optional<TextRange> NoteEditor::validSelection() const
{
    if (!m_selection || m_selection->length <= 0 || m_selection->location < 0
        || m_selection->end() > m_note->content.size())
        return std::nullopt;
    return m_selection;
}

QString NoteEditor::toggledMarkers(const QString& selected, const QString& prefix, const QString& suffix)
{
    // With "**" on both sides, "**word**" becomes "word" and "word" becomes "**word**". The count
    // keeps the two markers from overlapping: "***" starts and ends with "**" but has 3 characters
    // where 4 are needed, so it is wrapped and not cut.
    if (selected.startsWith(prefix) && selected.endsWith(suffix)
        && graphemeCount(selected) >= graphemeCount(prefix) + graphemeCount(suffix))
        return selected.mid(prefix.size(), selected.size() - prefix.size() - suffix.size());
    return prefix + selected + suffix;
}

// Does nothing without a valid selection. The range is applied to the note's content, the same
// text it was checked against.
void NoteEditor::wrapSelection(const QString& prefix, const QString& suffix)
{
    const auto range = validSelection();
    if (!range)
        return;
    QString content = m_note->content;
    content.replace(range->location, range->length,
                    toggledMarkers(content.mid(range->location, range->length), prefix, suffix));
    m_note->content = content;
    // The old range no longer fits the changed text, so it is dropped before the view gets the new
    // content.
    m_selection.reset();
    m_text->setText(content);
    m_text->setSelection(std::nullopt);
    // Text set by code does not come back through typed(), so the change has to be stamped here.
    touch();
    updateSelectionControls();
}

// Changes nothing here: the note's id, the range and the instruction go out with the request. It
// does nothing without `ai` or a valid selection.
void NoteEditor::transformSelection(const QString& instruction)
{
    const auto range = validSelection();
    if (!m_ai || !range)
        return;
    // The request belongs to the long-lived requests object, not to this editor.
    startDetached(m_ai->transformSelection(m_note->id, range->location, range->length, instruction));
}

void NoteEditor::undoTransform()
{
    // Nothing to undo when the note already holds the old text: the AI text stays kept.
    if (!m_note->contentBeforeTransform || m_note->content == *m_note->contentBeforeTransform || m_undoConfirmation)
        return;
    // The content is still exactly what was kept as the AI text, so no edit of the user's would be
    // lost and no question is needed. If the AI wrote "B" and the user made it "C", the two differ
    // and the confirmation opens.
    if (m_note->contentAfterTransform == m_note->content) {
        restoreBeforeTransform();
        return;
    }
    // The pointer turns null if the editor is destroyed, and the answer then does nothing.
    // m_undoConfirmation does the same for the dialog, which is how a second click is ignored
    // while it is open.
    QPointer<NoteEditor> self(this);
    m_undoConfirmation =
        DestructiveConfirmation::open(this, tr("Annuler la transformation IA ?"),
                                      tr("Tu as modifié la note depuis la transformation IA. Revenir au "
                                         "texte d'avant remplacera aussi ces changements."),
                                      tr("Revenir au texte d'avant"), [self] {
                                          if (self)
                                              self->restoreBeforeTransform();
                                      });
}

void NoteEditor::restoreBeforeTransform()
{
    // Checked again because the note can change while the confirmation is open.
    if (!m_note->contentBeforeTransform || m_note->content == *m_note->contentBeforeTransform)
        return;
    // The current text must be kept before it is overwritten. Starting from "A", with "C" now in
    // the note, this leaves "A" as the content and "C" in contentAfterTransform.
    // contentBeforeTransform stays set, so the undo button remains visible, but it has no effect
    // until the content differs from "A" again.
    m_note->contentAfterTransform = m_note->content;
    m_note->content = *m_note->contentBeforeTransform;
    m_selection.reset();
    m_text->setText(m_note->content);
    touch();
    updateSelectionControls();
}

QString NoteEditor::shareText(const QString& title, const QString& content)
{
    return title.isEmpty() ? content : title + QStringLiteral("\n\n") + content;
}

void NoteEditor::copyToClipboard()
{
    QGuiApplication::clipboard()->setText(shareText(m_note->title, m_note->content));
}

void NoteEditor::saveAs()
{
    QString name = m_note->displayTitle();
    // A slash would be taken as a folder separator, so a title "a/b" suggests "a-b.txt".
    name.replace(QLatin1Char('/'), QLatin1Char('-'));
    // Taken before the dialog opens: edits made while the user picks a file are not in the saved
    // text.
    const QString text = shareText(m_note->title, m_note->content);
    FileDialogs::ask(this,
                     {FileChooser::Purpose::saveFile,
                      tr("Enregistrer sous…"),
                      tr("Texte (*.txt)"),
                      {},
                      name + QStringLiteral(".txt")},
                     [this, text](const QString& path) {
                         // No path was chosen, so nothing is written and no error is shown.
                         if (path.isEmpty())
                             return;
                         // The watcher belongs to the editor. If the editor closes first, the
                         // failure message is not shown, but the write goes on because its task
                         // holds only copies of the path and the text.
                         auto* watcher = new QFutureWatcher<bool>(this);
                         // Connected before the future is set, so that a write that ends at once
                         // is still reported.
                         connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
                             // Deleted later, not directly, because this runs inside the watcher's
                             // own signal.
                             watcher->deleteLater();
                             if (watcher->result())
                                 return;
                             auto* failed =
                                 new QMessageBox(QMessageBox::Warning, tr("Enregistrer sous…"),
                                                 tr("Impossible d'enregistrer le fichier."), QMessageBox::Ok, this);
                             failed->setAttribute(Qt::WA_DeleteOnClose);
                             failed->open();
                         });
                         // The note's words: written off the main thread, readable by the user only.
                         watcher->setFuture(QtConcurrent::run(&workerPool(), [path, text] {
                             // QSaveFile writes to a temporary file and puts it in place on
                             // commit(), so a failed write leaves an existing file as it was. An
                             // error in write() is remembered and makes commit() return false,
                             // which is why only commit() is checked.
                             QSaveFile file(path);
                             if (!file.open(QIODevice::WriteOnly))
                                 return false;
                             // Set while the file is still empty, before any of the note's text
                             // goes into it.
                             file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
                             file.write(text.toUtf8());
                             return file.commit();
                         }));
                     });
}

NoteAssistantPanel* NoteEditor::assistant() const
{
    // Null again once the window is closed: it deletes itself on close and the QPointer follows.
    return m_assistant;
}

void NoteEditor::openAssistant()
{
    if (!m_ai)
        return;
    // One assistant for each editor: asking again brings the open one to the front.
    if (m_assistant) {
        m_assistant->raise();
        return;
    }
    m_assistant = new NoteAssistantPanel(m_note, *m_ai, m_context, this);
    m_assistant->setAttribute(Qt::WA_DeleteOnClose);
    m_assistant->open();
}

void NoteEditor::toggleFavorite()
{
    m_note->isFavorite = !m_note->isFavorite;
    updateFavoriteLook();
    touch();
}

// Callers change the note first, as the save takes its present values. The stamp comes before the
// save so that it is saved with the change, and the signal comes last, when the save has been
// handed over.
void NoteEditor::touch()
{
    markEdited(*m_note);
    // Every key saves: only the note's changes, handed to the journal of the user's writes, which
    // writes them off this thread, so that a key in a long note does not wait for the whole note
    // to be written, nor for whatever holds the store.
    (void)m_context.saveTyped(m_note);
    Q_EMIT stamped();
}

void NoteEditor::confirmDelete()
{
    // A second click while the question is open must not open another.
    if (m_confirmation)
        return;
    QPointer<NoteEditor> self(this);
    // The editor removes nothing itself: on confirmation the owner's callback does the work. The
    // callback may be empty, and the editor may be gone by then, so both are checked.
    m_confirmation =
        DestructiveConfirmation::open(this, tr("Supprimer cette note ?"),
                                      tr("La suppression se propage à tes autres appareils."), tr("Supprimer"), [self] {
                                          if (self && self->m_onDelete)
                                              self->m_onDelete();
                                      });
}

void NoteEditor::updateFavoriteLook()
{
    const bool on = m_note->isFavorite;
    m_favorite->setIcon(on ? QIcon(SymbolIcons::glyph(QStringLiteral("star.fill"), QColor(0xF5, 0xC2, 0x11), 36))
                           : SymbolIcons::icon(QStringLiteral("star")));
}

// Without `runs` a default state stands in, so the same lines serve both cases.
void NoteEditor::updateMessage()
{
    const NoteRuns::State state = m_runs ? m_runs->state(m_note->id) : NoteRuns::State();
    m_message->setText(state.message.value_or(QString()));
    m_message->setVisible(state.message.has_value());
    // The bottom margin shrinks from 8 to 2 when the settings button follows, so that the two read
    // as one block.
    m_message->setContentsMargins(12, 0, 12, state.messageIsMicPermission ? 2 : 8);
    m_microphoneSettings->setVisible(state.message && state.messageIsMicPermission);
}

// Run after whatever may change the selection, the content, the kept earlier text or the run's
// state, since the buttons depend on all four.
void NoteEditor::updateSelectionControls()
{
    const bool enabled = validSelection().has_value();
    m_format->setEnabled(enabled);
    // The actions are disabled as well as the button, because their shortcuts belong to the editor
    // and would otherwise still fire without a selection.
    for (QAction* action : m_format->menu()->actions())
        action->setEnabled(enabled);
    // Asked relative to the editor: isVisible() would be false for every child while the editor
    // itself is not on screen, and the comparison would be wrong.
    if (m_undo->isVisibleTo(this) != m_note->contentBeforeTransform.has_value()) {
        m_undo->setVisible(m_note->contentBeforeTransform.has_value());
        // One more button beside the title, or one fewer.
        placeTitle();
    }
    if (m_transform) {
        const bool transforming = m_runs && m_runs->state(m_note->id).isTransforming;
        m_transform->setTransforming(transforming);
        // A run that is rewriting turns the button off even with a valid selection, so a second
        // request cannot be started from it meanwhile.
        m_transform->setEnabled(enabled && !transforming);
    }
}

} // namespace tirn
