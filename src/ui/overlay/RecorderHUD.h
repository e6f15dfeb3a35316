#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QScreen;

namespace tirn {

class RecorderHUDPanel;
class RecorderHUDView;

// Owns the one recording overlay of the run. `show` creates its window the first time and,
// at every call, sizes it for the chosen placement, puts it back in its place on the screen
// the user works on and brings it above the other windows without taking the focus. The
// window is never replaced.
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
    // The screen the user works on: the one that holds the most of the window that has the
    // keyboard (its frame in the display's own pixels), else the pointer's, else the primary
    // screen. None only when there is no screen at all.
    static QScreen* workScreen(const std::optional<QRect>& activeWindowFrame);
    // Of screens with these geometries, the index of the one that holds the most of `window`;
    // -1 when none holds any of it.
    static int screenHolding(const QList<QRect>& screens, const QRect& window);

    // Empty until the first `show`, then the same window for the rest of the run.
    RecorderHUDPanel* panel() const { return m_panel; }
    RecorderHUDView* view() const;

    // Creates the window on the first call (handing its content to `bind` once, the first time
    // one is given), then sizes, places and raises it, on the screen of `activeWindowFrame` (see
    // `workScreen`).
    void show(const std::function<void(RecorderHUDView&)>& bind = {},
              const std::optional<QRect>& activeWindowFrame = std::nullopt);
    // Takes the window off screen when it exists.
    void hide();
    // Says `text` to screen readers through the window's content, made (and bound) the first
    // time without being shown when it was never shown.
    void announce(const QString& text, const std::function<void(RecorderHUDView&)>& bind = {});

private:
    RecorderHUD() = default;
    void makePanel(const std::function<void(RecorderHUDView&)>& bind);
    RecorderHUDPanel* m_panel = nullptr;
    bool m_bound = false;
};

} // namespace tirn
