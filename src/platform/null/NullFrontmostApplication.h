/*
 * Plays the desktop's part from plain fields: setters fill them, and the overridden queries hand
 * them back without consulting a window system. The front application, its window frame, the
 * running list and the tab address are independent, so changing one leaves the others as they
 * were. No locking is done here.
 */
#pragma once

#include "platform/FrontmostApplication.h"

#include <QHash>

namespace tirn {

// Tests and sessions without a display: the front application is whatever was last set.
class NullFrontmostApplication : public FrontmostApplication {
    Q_OBJECT
public:
    using FrontmostApplication::FrontmostApplication;

    std::optional<RunningApplication> frontmostApplication() const override { return m_front; }
    std::optional<QRect> activeWindowFrame() const override { return m_frame; }
    QCoro::Task<QList<RunningApplication>> runningApplications() override;
    QString displayName(const QString& bundleIdentifier) const override;
    // Unlike `displayName`, this gives an empty string for an unknown identifier instead of the
    // identifier.
    QString iconName(const QString& bundleIdentifier) const override { return m_icons.value(bundleIdentifier); }
    QCoro::Task<std::optional<QString>> frontTabAddress(RunningApplication browser) override;

    // Puts the application in front and announces it, as a window manager would.
    void activate(const RunningApplication& application);
    // Changes the front application silently; use `activate` when listeners must receive the
    // `activated` signal. An empty optional means nothing is in front.
    void setFront(std::optional<RunningApplication> application) { m_front = std::move(application); }
    void setActiveWindowFrame(std::optional<QRect> frame) { m_frame = frame; }
    void setRunning(QList<RunningApplication> applications) { m_running = std::move(applications); }
    void setName(const QString& bundleIdentifier, const QString& name) { m_names.insert(bundleIdentifier, name); }
    void setIcon(const QString& bundleIdentifier, const QString& icon) { m_icons.insert(bundleIdentifier, icon); }
    // The same address is returned whichever browser is asked about, until it is replaced.
    void setTabAddress(std::optional<QString> address) { m_tabAddress = std::move(address); }
    int tabAddressRequests() const { return m_tabAddressRequests; }

private:
    std::optional<RunningApplication> m_front;
    std::optional<QRect> m_frame;
    QList<RunningApplication> m_running;
    QHash<QString, QString> m_names;
    QHash<QString, QString> m_icons;
    std::optional<QString> m_tabAddress;
    int m_tabAddressRequests = 0;
};

} // namespace tirn
