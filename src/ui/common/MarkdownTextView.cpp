#include "ui/common/MarkdownTextView.h"

#include "base/Observable.h"
#include "dictation/MarkdownClipboard.h"
#include "ui/common/MarkdownHighlighter.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

namespace tirn {

namespace {

// Gives the text an inset inside its scroll area (12 points wide, 10 high) without touching
// the document, so that the inset never enters the undo history. A plain-text editor: a
// keystroke lays out again only the edited line, where a rich-text editor would also move
// every line below it, which makes typing in a long note slow. Before each paint it has the
// lines it is about to show styled, which a long text gets a slice at a time otherwise.
class InsetTextEdit : public QPlainTextEdit {
public:
    explicit InsetTextEdit(QWidget* parent) : QPlainTextEdit(parent) { setViewportMargins(12, 10, 12, 10); }
    void setHighlighter(MarkdownHighlighter* highlighter) { m_highlighter = highlighter; }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        if (m_highlighter) {
            // Every line is at least one body line high: no more lines than this are on screen.
            const int lines = viewport()->height() / std::max(1, fontMetrics().lineSpacing()) + 2;
            m_highlighter->ensureStyled(firstVisibleBlock(), lines);
        }
        QPlainTextEdit::paintEvent(event);
    }

private:
    QPointer<MarkdownHighlighter> m_highlighter;
};

// The first `length` (or so) characters of `text` from `from`, ending after a line break when
// one is near, never inside a surrogate pair.
qsizetype loadPieceEnd(const QString& text, qsizetype from, qsizetype length)
{
    qsizetype end = std::min(text.size(), from + length);
    if (end == text.size())
        return end;
    const qsizetype lineEnd = text.lastIndexOf(QLatin1Char('\n'), end - 1);
    if (lineEnd >= from + length / 2)
        return lineEnd + 1;
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return end;
}

QFont bodyFont()
{
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

bool isInsideSurrogatePair(const QString& text, qsizetype position)
{
    return position > 0 && position < text.size() && text.at(position - 1).isHighSurrogate()
        && text.at(position).isLowSurrogate();
}

class ProgrammaticUpdate {
public:
    explicit ProgrammaticUpdate(bool& flag) : m_flag(flag), m_previous(flag) { m_flag = true; }
    ~ProgrammaticUpdate() { m_flag = m_previous; }

private:
    bool& m_flag;
    bool m_previous;
};

} // namespace

MarkdownTextView::MarkdownTextView(QWidget* parent) : QWidget(parent)
{
    ProgrammaticUpdate guard(m_isProgrammaticUpdate);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* editor = new InsetTextEdit(this);
    m_editor = editor;
    layout->addWidget(m_editor);
    setFocusProxy(m_editor);

    m_editor->setUndoRedoEnabled(true);
    m_editor->setFont(bodyFont());
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->document()->setDocumentMargin(0);
    m_editor->installEventFilter(this);

    m_highlighter = new MarkdownHighlighter(m_editor->document());
    editor->setHighlighter(m_highlighter);
    m_highlighter->setBodyFont(bodyFont());
    updateColors();

    connect(m_editor->document(), &QTextDocument::contentsChange, this, &MarkdownTextView::onDocumentChange);
    connect(m_editor, &QPlainTextEdit::textChanged, this, &MarkdownTextView::onContentsChanged);
    connect(m_editor, &QPlainTextEdit::cursorPositionChanged, this, &MarkdownTextView::onSelectionMoved);
    connect(m_editor, &QPlainTextEdit::selectionChanged, this, &MarkdownTextView::onSelectionMoved);
    m_loading.setInterval(0);
    connect(&m_loading, &QTimer::timeout, this, &MarkdownTextView::loadNextPiece);
    applyStyling();
}

MarkdownTextView::~MarkdownTextView() = default;

bool MarkdownTextView::stylingSettingEnabled()
{
    return MarkdownClipboard::isStylingEnabled();
}

void MarkdownTextView::updateColors()
{
    const QPalette palette = m_editor->palette();
    MarkdownHighlighter::Colors colors;
    colors.label = palette.color(QPalette::Text);
    colors.dimmedMarkup = colors.label;
    colors.dimmedMarkup.setAlphaF(0.26);
    colors.listMarker = palette.color(QPalette::Highlight);
    m_highlighter->setColors(colors);
    QPalette transparentBase = palette;
    transparentBase.setColor(QPalette::Base, Qt::transparent);
    m_editor->setPalette(transparentBase);
}

void MarkdownTextView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_highlighter) {
        updateColors();
        applyStyling();
    }
}

void MarkdownTextView::onDocumentChange(int position, int removed, int added)
{
    // The changed stretch alone is copied: a keystroke in a long note costs what the
    // keystroke changed, not the length of the note. A change of formats alone comes here
    // too, with the same text.
    if (m_documentTextStale)
        return;
    const QTextDocument* doc = m_editor->document();
    const qsizetype length = doc->characterCount() - 1; // without the final block's end
    const qsizetype oldLength = m_documentText.size();
    const qsizetype from = position;
    const qsizetype oldEnd = std::min<qsizetype>(from + removed, oldLength);
    const qsizetype newEnd = std::min<qsizetype>(from + added, length);
    if (from < 0 || from > oldEnd || from > newEnd || oldLength - (oldEnd - from) + (newEnd - from) != length) {
        m_documentTextStale = true;
        return;
    }
    QTextCursor piece(m_editor->document());
    piece.setPosition(int(from));
    piece.setPosition(int(newEnd), QTextCursor::KeepAnchor);
    QString text = piece.selectedText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    if (oldEnd - from == text.size() && QStringView(m_documentText).sliced(from, text.size()) == text)
        return;
    m_documentText.replace(from, oldEnd - from, text);
}

QString MarkdownTextView::documentSource() const
{
    if (m_documentTextStale) {
        // The raw text separates blocks with paragraph separators and keeps every other
        // character as typed (toPlainText() would turn no-break spaces into blanks).
        m_documentText = m_editor->document()->toRawText();
        m_documentText.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        m_documentTextStale = false;
    }
    return m_documentText;
}

void MarkdownTextView::setText(const QString& text)
{
    if (text == m_source)
        return;
    // A text still coming in goes in whole first: what the user typed meanwhile is in it.
    finishLoading();
    if (text == m_source)
        return;
    if (!m_source.isEmpty() && text.startsWith(m_source)) {
        // Text added at the end (a dictation's result) leaves the caret and the selection
        // where the user put them.
        ProgrammaticUpdate guard(m_isProgrammaticUpdate);
        const QTextCursor user = m_editor->textCursor();
        const int anchor = user.anchor();
        const int position = user.position();
        const qsizetype from = m_source.size();
        m_source = text;
        putIn(from);
        QTextCursor restored = m_editor->textCursor();
        restored.setPosition(anchor);
        restored.setPosition(position, QTextCursor::KeepAnchor);
        m_editor->setTextCursor(restored);
        // The highlighter styled the added lines as they came in.
        restyleSelection();
        return;
    }
    {
        ProgrammaticUpdate guard(m_isProgrammaticUpdate);
        const int caret = m_editor->textCursor().selectionStart();
        m_source = text;
        // A long text comes in a piece at a time, so that opening it never holds the window.
        const qsizetype first = loadPieceEnd(text, 0, firstLoadPiece);
        m_editor->setPlainText(first == text.size() ? text : text.left(first));
        QTextCursor cursor = m_editor->textCursor();
        cursor.setPosition(std::min(caret, m_editor->document()->characterCount() - 1));
        m_editor->setTextCursor(cursor);
        // The highlighter styled every line as the text came in; the lines of the former
        // and of the new caret are styled again for where the caret now is.
        restyleSelection();
        if (first < text.size())
            startLoading(first);
    }
    if (m_selection) {
        // Cleared after this call has returned, never inside it, so that an owner writing its
        // own state does not get called back in the middle of that write.
        QPointer<MarkdownTextView> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self || !self->m_selection)
                return;
            self->m_selection.reset();
            Q_EMIT self->selectionChanged(std::nullopt);
        });
    }
}

void MarkdownTextView::putIn(qsizetype from)
{
    const qsizetype end = loadPieceEnd(m_source, from, loadPiece);
    if (end < m_source.size()) {
        startLoading(from);
        return;
    }
    QTextCursor at(m_editor->document());
    at.movePosition(QTextCursor::End);
    at.insertText(m_source.mid(from));
}

void MarkdownTextView::startLoading(qsizetype from)
{
    m_loadedUpTo = from;
    m_editedWhileLoading = false;
    // The pieces are not steps the user could undo; what the user types meanwhile is kept.
    m_editor->document()->setUndoRedoEnabled(false);
    m_loading.start();
}

void MarkdownTextView::loadNextPiece()
{
    ProgrammaticUpdate guard(m_isProgrammaticUpdate);
    const qsizetype end = loadPieceEnd(m_source, m_loadedUpTo, loadPiece);
    QTextCursor at(m_editor->document());
    at.movePosition(QTextCursor::End);
    at.insertText(m_source.mid(m_loadedUpTo, end - m_loadedUpTo));
    m_loadedUpTo = end;
    if (m_loadedUpTo >= m_source.size())
        endLoading();
}

void MarkdownTextView::finishLoading()
{
    if (!m_loading.isActive())
        return;
    ProgrammaticUpdate guard(m_isProgrammaticUpdate);
    QTextCursor at(m_editor->document());
    at.movePosition(QTextCursor::End);
    at.insertText(m_source.mid(m_loadedUpTo));
    m_loadedUpTo = m_source.size();
    endLoading();
}

void MarkdownTextView::endLoading()
{
    m_loading.stop();
    m_editor->document()->setUndoRedoEnabled(true);
    // The keys typed while the text came in are handed back now, with the whole text.
    if (std::exchange(m_editedWhileLoading, false))
        setIfChanged(this, m_source, documentSource(), &MarkdownTextView::textEdited);
}

void MarkdownTextView::setSelection(const std::optional<TextRange>& selection)
{
    m_selection = selection;
    if (!selection || selection->location < 0 || selection->length < 0 || selection->end() > m_source.size())
        return;
    const qsizetype documentEnd = m_editor->document()->characterCount() - 1;
    if (selection->end() > documentEnd || editorSelection() == selection)
        return;
    ProgrammaticUpdate guard(m_isProgrammaticUpdate);
    QTextCursor cursor = m_editor->textCursor();
    cursor.setPosition(int(selection->location));
    cursor.setPosition(int(selection->end()), QTextCursor::KeepAnchor);
    m_editor->setTextCursor(cursor);
    restyleSelection();
}

void MarkdownTextView::setStylesMarkdown(bool on)
{
    if (on == m_stylesMarkdown)
        return;
    m_stylesMarkdown = on;
    ProgrammaticUpdate guard(m_isProgrammaticUpdate);
    applyStyling();
}

std::optional<TextRange> MarkdownTextView::editorSelection() const
{
    const QTextCursor cursor = m_editor->textCursor();
    const qsizetype start = cursor.selectionStart(), end = cursor.selectionEnd();
    if (end <= start)
        return std::nullopt;
    return TextRange{start, end - start};
}

void MarkdownTextView::onContentsChanged()
{
    if (m_isProgrammaticUpdate)
        return;
    if (m_loading.isActive()) {
        // The document holds only part of the text yet: the edit is handed back once it is whole.
        m_editedWhileLoading = true;
        return;
    }
    const QString source = documentSource();
    if (!setIfChanged(this, m_source, source, &MarkdownTextView::textEdited))
        return;
    // The highlighter has already restyled the edited lines; the caret's lines may change too.
    ProgrammaticUpdate guard(m_isProgrammaticUpdate);
    restyleSelection();
}

void MarkdownTextView::onSelectionMoved()
{
    if (m_isProgrammaticUpdate)
        return;
    std::optional<TextRange> range = editorSelection();
    if (range
        && (isInsideSurrogatePair(m_source, range->location) || isInsideSurrogatePair(m_source, range->end())
            || range->end() > m_source.size()))
        range.reset();
    setIfChanged(this, m_selection, range, &MarkdownTextView::selectionChanged);
    ProgrammaticUpdate guard(m_isProgrammaticUpdate);
    restyleSelection();
}

bool MarkdownTextView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            // Focus decides whether the markup at the caret shows; runs after the editor has
            // taken it. Without focus all markup is hidden, so only the selection's lines change.
            QPointer<MarkdownTextView> self(this);
            QTimer::singleShot(0, this, [self] {
                if (!self)
                    return;
                ProgrammaticUpdate guard(self->m_isProgrammaticUpdate);
                self->restyleSelection();
            });
        } else if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
                && (key->modifiers() & Qt::ShiftModifier)) {
                // A soft line break would be a line separator inside one line of the source;
                // the source only knows plain line breaks.
                m_editor->textCursor().insertText(QStringLiteral("\n"));
                m_editor->ensureCursorVisible();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MarkdownTextView::applyStyling()
{
    const QTextCursor cursor = m_editor->textCursor();
    m_styledFrom = cursor.selectionStart();
    m_styledTo = cursor.selectionEnd();
    m_highlighter->setStylesMarkdown(m_stylesMarkdown);
    m_highlighter->setFocused(m_editor->hasFocus());
    m_highlighter->setSelection({m_styledFrom, m_styledTo - m_styledFrom});
    m_highlighter->rehighlight();
    // The lines on screen take their new look before they are painted again.
    m_editor->viewport()->update();
}

void MarkdownTextView::restyleSelection()
{
    // Only the lines the former and the new selection touch can change their look: the lines
    // between two far-apart carets keep theirs (restyling them would lay them all out again).
    const qsizetype formerFrom = m_styledFrom, formerTo = m_styledTo;
    const MarkdownSelection former = m_highlighter->selection();
    const bool formerFocused = m_highlighter->isFocused();
    const QTextCursor cursor = m_editor->textCursor();
    m_styledFrom = cursor.selectionStart();
    m_styledTo = cursor.selectionEnd();
    m_highlighter->setFocused(m_editor->hasFocus());
    m_highlighter->setSelection({m_styledFrom, m_styledTo - m_styledFrom});
    if (!m_stylesMarkdown)
        return;
    if (formerTo < m_styledFrom || m_styledTo < formerFrom) {
        restyleLines(formerFrom, formerTo, former, formerFocused);
        restyleLines(m_styledFrom, m_styledTo, former, formerFocused);
    } else {
        restyleLines(std::min(formerFrom, m_styledFrom), std::max(formerTo, m_styledTo), former, formerFocused);
    }
}

void MarkdownTextView::restyleLines(qsizetype from, qsizetype to, const MarkdownSelection& former, bool formerFocused)
{
    QTextDocument* doc = m_editor->document();
    const int end = doc->characterCount() - 1;
    QTextBlock block = doc->findBlock(std::clamp(int(from), 0, end));
    const QTextBlock last = doc->findBlock(std::clamp(int(to), 0, end));
    while (block.isValid()) {
        // Every line carries the look it has for the former selection. A line whose look the
        // new one leaves as it is keeps its formats: setting them again would lay it out anew.
        const QString line = block.text();
        if (MarkdownStyler::styleLine(line, block.position(), former, formerFocused)
            != MarkdownStyler::styleLine(line, block.position(), m_highlighter->selection(),
                                         m_highlighter->isFocused()))
            m_highlighter->rehighlightBlock(block);
        if (block == last)
            break;
        block = block.next();
    }
}

} // namespace tirn
