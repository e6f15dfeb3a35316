#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QPlainTextEdit;

namespace tirn {

class MarkdownHighlighter;
struct MarkdownSelection;

// A stretch of the edited text, in QString positions of the Markdown source.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;
    qsizetype end() const { return location + length; }
    bool operator==(const TextRange&) const = default;
};

// The Markdown note editor: shows the source with headings, emphasis, strikethrough and list
// markers styled, hiding the markup except where the caret or the selection touches it. The
// text it edits and hands back is always the plain source, exactly as typed.
//
// The owner drives it like a pair of bindings: setText()/setSelection() put its values in,
// textEdited()/selectionChanged() report every change the user makes. Changes the view makes
// itself are never reported back.
class MarkdownTextView : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownTextView(QWidget* parent = nullptr);
    ~MarkdownTextView() override;

    // The Markdown source shown. Replacing it keeps the caret where it was (or at the new end)
    // and clears a reported selection shortly afterwards.
    QString text() const { return m_source; }
    void setText(const QString& text);

    // The selected range; absent while only a caret shows. A range reaching past the text is
    // ignored.
    std::optional<TextRange> selection() const { return m_selection; }
    void setSelection(const std::optional<TextRange>& selection);

    // Off: the source shows plainly, every markup character visible.
    bool stylesMarkdown() const { return m_stylesMarkdown; }
    void setStylesMarkdown(bool on);

    QPlainTextEdit* textEdit() const { return m_editor; }

    // The setting "markdownStylingEnabled" (standard settings, true when absent).
    static bool stylingSettingEnabled();

Q_SIGNALS:
    void textEdited(const QString& text);
    void selectionChanged(const std::optional<TextRange>& selection);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void onContentsChanged();
    void onSelectionMoved();
    void onDocumentChange(int position, int removed, int added);
    void applyStyling();
    // Restyles the lines of the former and of the new selection.
    void restyleSelection();
    void restyleLines(qsizetype from, qsizetype to, const MarkdownSelection& former, bool formerFocused);
    QString documentSource() const;
    std::optional<TextRange> editorSelection() const;
    void updateColors();

    QPlainTextEdit* m_editor = nullptr;
    MarkdownHighlighter* m_highlighter = nullptr;
    QString m_source;
    // The document's text with plain line breaks, kept up to date change by change.
    mutable QString m_documentText;
    mutable bool m_documentTextStale = true;
    std::optional<TextRange> m_selection;
    bool m_stylesMarkdown = true;
    bool m_isProgrammaticUpdate = false;
    qsizetype m_styledFrom = 0; // the selection the last pass styled around
    qsizetype m_styledTo = 0;
};

} // namespace tirn
