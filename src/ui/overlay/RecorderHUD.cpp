#include "ui/overlay/RecorderHUD.h"

#include "base/SettingsSuite.h"
#include "ui/overlay/RecorderHUDPanel.h"
#include "ui/overlay/RecorderHUDView.h"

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
        return {int(midX - size.width() / 2.0), screenGeometry.y() + 2};
    }
    // Its lower edge 84 points above the bottom of the area panels and docks leave free.
    const double midX = availableGeometry.x() + availableGeometry.width() / 2.0;
    const int bottom = availableGeometry.y() + availableGeometry.height();
    return {int(midX - size.width() / 2.0), bottom - 84 - size.height()};
}

RecorderHUDView* RecorderHUD::view() const
{
    return m_panel ? m_panel->view() : nullptr;
}

void RecorderHUD::show(const std::function<void(RecorderHUDView&)>& bind)
{
    if (!m_panel) {
        m_panel = new RecorderHUDPanel;
        if (bind)
            bind(*m_panel->view());
    }
    const Style style = currentStyle();
    m_panel->setPlacement(contentSize(style), style == Style::notch);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        m_panel->move(frameOrigin(style, screen->geometry(), screen->availableGeometry()));
    m_panel->orderFront();
}

void RecorderHUD::hide()
{
    if (m_panel)
        m_panel->orderOut();
}

} // namespace tirn
