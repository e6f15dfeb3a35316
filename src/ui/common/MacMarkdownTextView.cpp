#include "ui/common/MacMarkdownTextView.h"

#include "base/Observable.h"
#include "dictation/MarkdownClipboard.h"
#include "ui/common/MarkdownHighlighter.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace tirn {

namespace {

// Gives the text an inset inside its scroll area (12 points wide, 10 high) without touching
// the document, so that the inset never enters the undo history.
class InsetTextEdit : public QTextEdit {
public:
    explicit InsetTextEdit(QWidget* parent) : QTextEdit(parent) { setViewportMargins(12, 10, 12, 10); }
};

QFont bodyFont() { return QFontDatabase::systemFont(QFontDatabase::GeneralFont); }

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

MacMarkdownTextView::MacMarkdownTextView(QWidget* parent) : QWidget(parent)
{
    ProgrammaticUpdate guard(m_isProgrammaticUpdate);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_editor = new InsetTextEdit(this);
    layout->addWidget(m_editor);
    setFocusProxy(m_editor);

    m_editor->setAcceptRichText(false);
    m_editor->setUndoRedoEnabled(true);
    m_editor->setFont(bodyFont());
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->viewport()->setAutoFillBackground(false);
    m_editor->document()->setDocumentMargin(0);
    m_editor->installEventFilter(this);

    m_highlighter = new MarkdownHighlighter(m_editor->document());
    m_highlighter->setBodyFont(bodyFont());
    updateColors();

    connect(m_editor, &QTextEdit::textChanged, this, &MacMarkdownTextView::onContentsChanged);
    connect(m_editor, &QTextEdit::cursorPositionChanged, this, &MacMarkdownTextView::onSelectionMoved);
    connect(m_editor, &QTextEdit::selectionChanged, this, &MacMarkdownTextView::onSelectionMoved);
    applyStyling();
}

MacMarkdownTextView::~MacMarkdownTextView() = default;

bool MacMarkdownTextView::stylingSettingEnabled() { return MarkdownClipboard::isStylingEnabled(); }

void MacMarkdownTextView::updateColors()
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

void MacMarkdownTextView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && m_highlighter) {
        updateColors();
        applyStyling();
    }
}

QString MacMarkdownTextView::documentSource() const
{
    // Block by block rather than toPlainText(), which would turn no-break spaces into blanks.
    QString out;
    const QTextDocument* doc = m_editor->document();
    out.reserve(doc->characterCount());
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block != doc->begin())
            out += QLatin1Char('\n');
        out += block.text();
    }
    return out;
}

void MacMarkdownTextView::setText(const QString& text)
{
    if (text == m_source)
        return;
    if (!m_source.isEmpty() && text.startsWith(m_source)) {
        // Text added at the end (a dictation's result) leaves the caret and the selection
        // where the user put them.
        ProgrammaticUpdate guard(m_isProgrammaticUpdate);
        const QTextCursor user = m_editor->textCursor();
        const int anchor = user.anchor();
        const int position = user.position();
        QTextCursor end(m_editor->document());
        end.movePosition(QTextCursor::End);
        end.insertText(text.mid(m_source.size()));
        m_source = text;
        QTextCursor restored = m_editor->textCursor();
        restored.setPosition(anchor);
        restored.setPosition(position, QTextCursor::KeepAnchor);
        m_editor->setTextCursor(restored);
        applyStyling();
        return;
    }
    {
        ProgrammaticUpdate guard(m_isProgrammaticUpdate);
        const int caret = m_editor->textCursor().selectionStart();
        m_source = text;
        m_editor->setPlainText(text);
        QTextCursor cursor = m_editor->textCursor();
        cursor.setPosition(std::min(caret, m_editor->document()->characterCount() - 1));
        m_editor->setTextCursor(cursor);
        applyStyling();
    }
    if (m_selection) {
        // Cleared after this call has returned, never inside it, so that an owner writing its
        // own state does not get called back in the middle of that write.
        QPointer<MacMarkdownTextView> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self || !self->m_selection)
                return;
            self->m_selection.reset();
            Q_EMIT self->selectionChanged(std::nullopt);
        });
    }
}

void MacMarkdownTextView::setSelection(const std::optional<TextRange>& selection)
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
    applyStyling();
}

void MacMarkdownTextView::setStylesMarkdown(bool on)
{
    if (on == m_stylesMarkdown)
        return;
    m_stylesMarkdown = on;
    ProgrammaticUpdate guard(m_isProgrammaticUpdate);
    applyStyling();
}

std::optional<TextRange> MacMarkdownTextView::editorSelection() const
{
    const QTextCursor cursor = m_editor->textCursor();
    const qsizetype start = cursor.selectionStart(), end = cursor.selectionEnd();
    if (end <= start)
        return std::nullopt;
    return TextRange{start, end - start};
}

void MacMarkdownTextView::onContentsChanged()
{
    if (m_isProgrammaticUpdate)
        return;
    const QString source = documentSource();
    if (!setIfChanged(this, m_source, source, &MacMarkdownTextView::textEdited))
        return;
    // The highlighter has already restyled the edited lines; the caret's lines may change too.
    ProgrammaticUpdate guard(m_isProgrammaticUpdate);
    const QTextCursor cursor = m_editor->textCursor();
    restyleAround(std::min<qsizetype>(cursor.selectionStart(), m_styledFrom),
                  std::max<qsizetype>(cursor.selectionEnd(), m_styledTo));
}

void MacMarkdownTextView::onSelectionMoved()
{
    if (m_isProgrammaticUpdate)
        return;
    std::optional<TextRange> range = editorSelection();
    if (range && (isInsideSurrogatePair(m_source, range->location) || isInsideSurrogatePair(m_source, range->end())
                  || range->end() > m_source.size()))
        range.reset();
    setIfChanged(this, m_selection, range, &MacMarkdownTextView::selectionChanged);
    ProgrammaticUpdate guard(m_isProgrammaticUpdate);
    const QTextCursor cursor = m_editor->textCursor();
    const qsizetype from = cursor.selectionStart(), to = cursor.selectionEnd();
    // Only the lines the old and the new selection touch can change their look.
    restyleAround(std::min(from, m_styledFrom), std::max(to, m_styledTo));
}

bool MacMarkdownTextView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            // Focus decides whether any markup shows at all; runs after the editor has taken it.
            QPointer<MacMarkdownTextView> self(this);
            QTimer::singleShot(0, this, [self] {
                if (!self)
                    return;
                ProgrammaticUpdate guard(self->m_isProgrammaticUpdate);
                self->applyStyling();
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

void MacMarkdownTextView::applyStyling()
{
    const QTextCursor cursor = m_editor->textCursor();
    m_styledFrom = cursor.selectionStart();
    m_styledTo = cursor.selectionEnd();
    m_highlighter->setStylesMarkdown(m_stylesMarkdown);
    m_highlighter->setFocused(m_editor->hasFocus());
    m_highlighter->setSelection({m_styledFrom, m_styledTo - m_styledFrom});
    m_highlighter->rehighlight();
}

void MacMarkdownTextView::restyleAround(qsizetype from, qsizetype to)
{
    const QTextCursor cursor = m_editor->textCursor();
    m_styledFrom = cursor.selectionStart();
    m_styledTo = cursor.selectionEnd();
    m_highlighter->setFocused(m_editor->hasFocus());
    m_highlighter->setSelection({m_styledFrom, m_styledTo - m_styledFrom});
    if (!m_stylesMarkdown)
        return;
    QTextDocument* doc = m_editor->document();
    QTextBlock block = doc->findBlock(int(from));
    const QTextBlock last = doc->findBlock(int(to));
    while (block.isValid()) {
        m_highlighter->rehighlightBlock(block);
        if (block == last)
            break;
        block = block.next();
    }
}

} // namespace tirn
