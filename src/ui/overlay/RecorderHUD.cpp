/*
 * Decides where the overlay window goes and brings it there. show makes the window if needed,
 * reads the style from the settings, sets size and shape, finds a screen, moves the window and
 * raises it last, so that it comes up in its final place. As style and screen are read at each
 * show, a changed setting takes effect at the next one. The placement sums are static and work on
 * plain rectangles, so they need no window.
 */
#include "ui/overlay/RecorderHUD.h"

#include "base/SettingsSuite.h"
#include "ui/overlay/RecorderHUDPanel.h"
#include "ui/overlay/RecorderHUDView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace tirn {

RecorderHUD& RecorderHUD::shared()
{
    static RecorderHUD* instance = new RecorderHUD; // lives for the whole run
    return *instance;
}

QString RecorderHUD::rawValue(Style style)
{
    return style == Style::notch ? QStringLiteral("notch") : QStringLiteral("bottom");
}

bool RecorderHUD::isNotchStyle()
{
    // Any other stored text, including none, means the bottom style.
    return SettingsSuite::standard().string(QString::fromLatin1(styleKey)) == QLatin1String("notch");
}

QSize RecorderHUD::contentSize(Style style)
{
    return style == Style::notch ? QSize(284, 42) : QSize(240, 54);
}

QPoint RecorderHUD::frameOrigin(Style style, const QRect& screenGeometry, const QRect& availableGeometry)
{
    const QSize size = contentSize(style);
    if (style == Style::notch) {
        // Hangs from the top edge of the whole screen, 2 points below it.
        const double midX = screenGeometry.x() + screenGeometry.width() / 2.0;
        // On a 1920 x 1080 screen at (0, 0) this gives x = 960 - 142 = 818 and y = 2.
        return {int(midX - size.width() / 2.0), screenGeometry.y() + 2};
    }
    // Its lower edge 84 points above the bottom of the area panels and docks leave free.
    const double midX = availableGeometry.x() + availableGeometry.width() / 2.0;
    // Taken as y + height because QRect::bottom() is one less. With a usable area of 1920 x 1040
    // at (0, 0), the corner is x = 960 - 120 = 840 and y = 1040 - 84 - 54 = 902.
    const int bottom = availableGeometry.y() + availableGeometry.height();
    return {int(midX - size.width() / 2.0), bottom - 84 - size.height()};
}

int RecorderHUD::screenHolding(const QList<QRect>& screens, const QRect& window)
{
    int best = -1;
    qint64 bestArea = 0;
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const QRect common = screens[i].intersected(window);
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        // Strictly greater, so the earlier screen wins a tie and a window outside all the screens
        // leaves -1.
        if (area > bestArea) {
            best = int(i);
            bestArea = area;
        }
    }
    return best;
}

QScreen* RecorderHUD::workScreen(const std::optional<QRect>& activeWindowFrame)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (activeWindowFrame) {
        // Qt keeps a scaled screen's corner where the display has it and divides its size.
        QList<QRect> native;
        // The window's frame is in native pixels, so the sizes are scaled back up before
        // comparing: 1280 x 720 at a ratio of 1.5 becomes 1920 x 1080. The list keeps the order of
        // screens, which lets the index found in one serve for the other.
        for (const QScreen* screen : screens) {
            const QRect logical = screen->geometry();
            native.append(QRect(logical.topLeft(), logical.size() * screen->devicePixelRatio()));
        }
        if (const int index = screenHolding(native, *activeWindowFrame); index >= 0)
            return screens[index];
    }
    if (QScreen* pointer = QGuiApplication::screenAt(QCursor::pos()))
        return pointer;
    return QGuiApplication::primaryScreen();
}

RecorderHUDView* RecorderHUD::view() const
{
    return m_panel ? m_panel->view() : nullptr;
}

void RecorderHUD::makePanel(const std::function<void(RecorderHUDView&)>& bind)
{
    if (!m_panel)
        m_panel = new RecorderHUDPanel;
    // A window made for an announcement is bound at its first showing.
    if (bind && !m_bound) {
        // Set before the call, so that a call back into show or announce from bind does not bind
        // the view twice.
        m_bound = true;
        bind(*m_panel->view());
    }
}

void RecorderHUD::show(const std::function<void(RecorderHUDView&)>& bind, const std::optional<QRect>& activeWindowFrame)
{
    makePanel(bind);
    const Style style = currentStyle();
    m_panel->setPlacement(contentSize(style), style == Style::notch);
    // Without any screen the window stays where it is and is still raised.
    if (QScreen* screen = workScreen(activeWindowFrame))
        m_panel->move(frameOrigin(style, screen->geometry(), screen->availableGeometry()));
    m_panel->orderFront();
}

void RecorderHUD::hide()
{
    if (m_panel)
        m_panel->orderOut();
}

void RecorderHUD::announce(const QString& text, const std::function<void(RecorderHUDView&)>& bind)
{
    makePanel(bind);
    m_panel->view()->announce(text);
}

} // namespace tirn
