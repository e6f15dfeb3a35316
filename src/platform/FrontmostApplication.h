#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QRect>
#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

// An application with a window on screen.
struct RunningApplication {
    // Its desktop-file id where one matches its window class, else the window class itself;
    // empty when the window names no class.
    QString bundleIdentifier;
    QString name;
    qint64 processID = 0; // 0 when the window does not tell
    bool isOwnProcess = false;

    bool operator==(const RunningApplication&) const = default;
};

// Which application is in front, and word when that changes. Only descriptive window
// properties are read; nothing built from them is ever run. Main thread.
class FrontmostApplication : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The session's layer: the X11 one on an X11 display, else one where nothing is in front.
    static FrontmostApplication& shared();

    // The application in front as last seen; never waits for the display.
    virtual std::optional<RunningApplication> frontmostApplication() const = 0;
    // Where the window that has the keyboard lies, in the display's own pixels (before any
    // scaling of the screens), as last seen; never waits for the display. None when no window
    // has the keyboard or its place is not known.
    virtual std::optional<QRect> activeWindowFrame() const = 0;
    // The window that has the keyboard, as last seen (the display's id for it); never waits for
    // the display. None when no window has it or the layer cannot tell.
    virtual std::optional<quint64> activeWindow() const { return std::nullopt; }
    // Asks the window manager to give the keyboard back to `window` (one `activeWindow` gave),
    // as a task bar does; returns at once, and the change shows in `activeWindow` once made.
    virtual void giveFocusTo(quint64 window) { (void)window; }
    // Applications with an ordinary window, without this one; sorted by name.
    virtual QCoro::Task<QList<RunningApplication>> runningApplications() = 0;
    virtual QString displayName(const QString& bundleIdentifier) const = 0;
    // A freedesktop icon name or an icon file path; empty when there is none.
    virtual QString iconName(const QString& bundleIdentifier) const = 0;
    // The address of the browser's front tab, when the browser exposes it.
    virtual QCoro::Task<std::optional<QString>> frontTabAddress(RunningApplication browser) = 0;

Q_SIGNALS:
    // Another application came to the front.
    void activated(const tirn::RunningApplication& application);
};

} // namespace tirn

Q_DECLARE_METATYPE(tirn::RunningApplication)
