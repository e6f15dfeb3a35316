#pragma once

#include <QHash>
#include <QLabel>

namespace tirn {

// A label whose text wraps at word boundaries, and that remembers the height its text takes at
// each width it was asked about. A layout asks a wrapped label's height for a width several
// times in each pass (its minimum, its preferred), and a long form lays itself out whole again
// for every part added to it: measuring the text each time costs more than the rest of the
// pass. A new text, font, style or margin is measured afresh.
class WrappedLabel : public QLabel {
    Q_OBJECT
public:
    explicit WrappedLabel(const QString& text = {}, QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

protected:
    bool event(QEvent* event) override;

private:
    // The widths remembered at most; a label is asked about a few.
    static constexpr qsizetype rememberedWidths = 8;

    mutable QString m_measuredText;
    mutable bool m_measuredWrap = true;
    mutable QHash<int, int> m_heights;
};

} // namespace tirn
