#pragma once

#include <QLabel>

namespace tirn {

// A label for a text of any length (a name given by the user, a phone or a vendor) that must
// not push the controls beside it away: it shows the text on at most `maxLines` lines and
// ends what does not fit with "…" (or, with `Qt::ElideMiddle` on one line, keeps both ends),
// asks the layout for no more width than a few characters, and shows the whole text in its
// tool tip and to a context menu's copy. `text()` stays the whole text, which is what screen
// readers read. Plain text only.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    ElidedLabel(const QString& text, int maxLines, Qt::TextElideMode mode, QWidget* parent = nullptr);

    // The lines drawn at the label's width.
    QStringList shownLines() const;
    // Whether some of the text does not show.
    bool isElided() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_maxLines > 1; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The lines the text takes at `width`, the last one elided when it would need more.
    QStringList linesAt(int width, bool* elided = nullptr) const;
    int textWidth() const;

    int m_maxLines;
    Qt::TextElideMode m_mode;
};

} // namespace tirn
