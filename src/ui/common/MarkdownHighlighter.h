#pragma once

#include "ui/common/MarkdownStyler.h"

#include <QColor>
#include <QFont>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

namespace tirn {

// Lays the styles of MarkdownStyler over the document as display formats only: the document's
// own text and formats, and so its undo history, stay those of the plain source.
class MarkdownHighlighter : public QSyntaxHighlighter {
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
    void setBodyFont(const QFont& font) { m_bodyFont = font; }
    void setColors(const Colors& colors) { m_colors = colors; }

    // The display format of one styled character.
    QTextCharFormat format(const MarkdownCharStyle& style) const;
    // Markup is hidden by a font this small, with its letters drawn over one another, in the
    // clear colour.
    static constexpr double hiddenPointSize = 1;

protected:
    void highlightBlock(const QString& text) override;

private:
    double bodyPointSize() const;

    bool m_stylesMarkdown = true;
    bool m_focused = false;
    MarkdownSelection m_selection;
    QFont m_bodyFont;
    Colors m_colors;
};

} // namespace tirn
