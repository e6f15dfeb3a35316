#pragma once

#include "ui/common/MarkdownStyler.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QTextCharFormat>
#include <QTimer>

#include <utility>
#include <vector>

class QTextBlock;
class QTextDocument;

namespace tirn {

// Lays the styles of MarkdownStyler over the document as display formats only: the document's
// own text and formats, and so its undo history, stay those of the plain source. A line is
// styled as soon as an edit touches it; the lines of a long text put in at once (a long note
// opening) are styled a slice at a time on the event loop, and the ones on screen before they
// are painted (`ensureStyled`), so that no styling pass ever holds the window for long.
class MarkdownHighlighter : public QObject {
public:
    struct Colors {
        QColor label;
        QColor dimmedMarkup;
        QColor listMarker;
    };

    explicit MarkdownHighlighter(QTextDocument* document);

    void setStylesMarkdown(bool on) { m_stylesMarkdown = on; }
    void setSelection(const MarkdownSelection& selection) { m_selection = selection; }
    const MarkdownSelection& selection() const { return m_selection; }
    void setFocused(bool focused) { m_focused = focused; }
    bool isFocused() const { return m_focused; }
    void setBodyFont(const QFont& font);
    void setColors(const Colors& colors);

    // The display format of one styled character.
    QTextCharFormat format(const MarkdownCharStyle& style) const;
    // Markup is hidden by a font this small, with its letters drawn over one another, in the
    // clear colour.
    static constexpr double hiddenPointSize = 1;
    // A change that touches at most this many lines is styled within the change.
    static constexpr int linesStyledAtOnce = 400;
    // How long one slice of the styling of a long text may take.
    static constexpr int sliceMs = 4;

    // Styles every line again: at once for a short text, else a slice at a time.
    void rehighlight();
    // Styles one line again now.
    void rehighlightBlock(const QTextBlock& block);
    // Styles now those of the `count` lines from `first` that wait for it (the lines on screen).
    void ensureStyled(const QTextBlock& first, int count);
    // Whether lines wait for their slice.
    bool hasWaitingLines() const { return m_slices.isActive(); }

private:
    void onContentsChange(int position, int removed, int added);
    // Sets the line's formats for the styles as they are now; false when they were already so.
    bool applyStyle(const QTextBlock& block);
    // Styles the waiting lines among blocks [first, last] and marks the changed ones for a new
    // layout; stops early (returning the next block number to look at) once `budgetMs` passed.
    int styleWaiting(int first, int last, int budgetMs = -1);
    void styleSlice();
    bool isStyled(const QTextBlock& block) const;
    double bodyPointSize() const;

    QTextDocument* m_document = nullptr;
    bool m_stylesMarkdown = true;
    bool m_focused = false;
    MarkdownSelection m_selection;
    QFont m_bodyFont;
    Colors m_colors;
    // Kept in each styled block's user state: a line styled before the last rehighlight waits.
    int m_generation = 0;
    bool m_applying = false;
    QTimer m_slices;
    int m_nextWaiting = 0; // the first block number the slices still look at
    mutable std::vector<std::pair<MarkdownCharStyle, QTextCharFormat>> m_formats;
};

} // namespace tirn
