#pragma once

#include "platform/FrontmostApplication.h"

#include <QByteArray>

#include <memory>
#include <mutex>

namespace tirn {

class ApplicationEntries;
class BrowserTabAddress;
class X11EventThread;
class X11EventWorker;

// The application of the active window (_NET_ACTIVE_WINDOW, kept up to date by the window
// manager) and where that window lies, followed on a display connection read off the main
// thread.
class X11FrontmostApplication : public FrontmostApplication {
    Q_OBJECT
public:
    // An empty name means $DISPLAY.
    explicit X11FrontmostApplication(QByteArray displayName = {}, QObject* parent = nullptr);
    // Names, icons and tab addresses come from these (they must outlive this object); the
    // constructor above reads the desktop files and the accessibility bus.
    X11FrontmostApplication(const ApplicationEntries& entries, const BrowserTabAddress& browser,
                            QByteArray displayName = {}, QObject* parent = nullptr);
    ~X11FrontmostApplication() override;

    std::optional<RunningApplication> frontmostApplication() const override;
    std::optional<QRect> activeWindowFrame() const override;
    std::optional<quint64> activeWindow() const override;
    void giveFocusTo(quint64 window) override;
    QCoro::Task<QList<RunningApplication>> runningApplications() override;
    QString displayName(const QString& bundleIdentifier) const override;
    QString iconName(const QString& bundleIdentifier) const override;
    QCoro::Task<std::optional<QString>> frontTabAddress(RunningApplication browser) override;

    // Builds the application from a window's WM_CLASS parts and process id.
    static RunningApplication applicationFor(const QString& instance, const QString& windowClass, qint64 processID);

private:
    void frontChanged(const std::optional<tirn::RunningApplication>& application);

    const ApplicationEntries& m_entries;
    const BrowserTabAddress& m_browser;
    QByteArray m_displayName;
    mutable std::mutex m_mutex;
    std::optional<RunningApplication> m_front;
    std::optional<QRect> m_frame;
    std::optional<quint64> m_window;
    // Lives on the display thread, as long as `m_thread`.
    X11EventWorker* m_worker = nullptr;
    std::unique_ptr<X11EventThread> m_thread;
};

} // namespace tirn
