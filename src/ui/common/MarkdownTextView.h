#pragma once

#include <QString>
#include <QTimer>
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
    // and clears a reported selection shortly afterwards. A long text goes into the editor a
    // piece at a time on the event loop: what the user types meanwhile is handed back once it
    // is whole.
    QString text() const { return m_source; }
    void setText(const QString& text);
    // Whether a long text is still going into the editor.
    bool isLoading() const { return m_loading.isActive(); }
    // The size of the first piece of a long text, and of the pieces after it (QString units).
    static constexpr qsizetype firstLoadPiece = 64 * 1024;
    static constexpr qsizetype loadPiece = 96 * 1024;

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
    // Puts m_source from `from` on at the end of the document, a piece at a time when long.
    void putIn(qsizetype from);
    void startLoading(qsizetype from);
    void loadNextPiece();
    // Puts the rest in at once (the text is replaced meanwhile).
    void finishLoading();
    void endLoading();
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
    QTimer m_loading;
    qsizetype m_loadedUpTo = 0; // of m_source, while it comes in
    bool m_editedWhileLoading = false;
};

} // namespace tirn
