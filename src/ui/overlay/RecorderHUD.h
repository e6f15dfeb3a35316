#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

namespace tirn {

class RecorderHUDPanel;
class RecorderHUDView;

// Owns the one recording overlay of the run. `show` creates its window the first time and,
// at every call, sizes it for the chosen placement, puts it back in its place and brings it
// above the other windows without taking the focus. The window is never replaced.
class RecorderHUD : public QObject {
    Q_OBJECT
public:
    // The placement: a pill above the bottom of the usable screen area, or hanging from the
    // top edge of the screen. Stored as its raw value under "tirn.mac.hudStyle".
    enum class Style { bottom, notch };
    static constexpr const char* styleKey = "tirn.mac.hudStyle";

    static RecorderHUD& shared();

    static QString rawValue(Style style);
    // True exactly when the standard setting holds "notch".
    static bool isNotchStyle();
    static Style currentStyle() { return isNotchStyle() ? Style::notch : Style::bottom; }
    static QSize contentSize(Style style);
    // The window's top-left corner on a screen with that full and usable geometry.
    static QPoint frameOrigin(Style style, const QRect& screenGeometry, const QRect& availableGeometry);

    // Empty until the first `show`, then the same window for the rest of the run.
    RecorderHUDPanel* panel() const { return m_panel; }
    RecorderHUDView* view() const;

    // Creates the window on the first call (handing its content to `bind` once), then sizes,
    // places and raises it.
    void show(const std::function<void(RecorderHUDView&)>& bind = {});
    // Takes the window off screen when it exists.
    void hide();

private:
    RecorderHUD() = default;
    RecorderHUDPanel* m_panel = nullptr;
};

} // namespace tirn
