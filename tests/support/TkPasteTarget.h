#pragma once

// Another program's window where a dictation is pasted: a Tk window with one text field that
// has the focus, printing its text at each change.
#include "support/Await.h"
#include "support/PrivateDisplay.h"

#include <QProcess>
#include <QStringList>

#include <optional>

namespace tirn::test {

class TkPasteTarget {
public:
    // On the display named `display` (the session's: $DISPLAY).
    explicit TkPasteTarget(QString display) : m_display(std::move(display)) {}
    explicit TkPasteTarget(const PrivateDisplay& display) : TkPasteTarget(display.name()) {}
    ~TkPasteTarget()
    {
        m_wish.kill();
        m_wish.waitForFinished(5000);
    }
    TkPasteTarget(const TkPasteTarget&) = delete;
    TkPasteTarget& operator=(const TkPasteTarget&) = delete;

    // Starts the window at the first call; true once it is the active one, its field focused.
    bool focus()
    {
        if (m_wish.state() == QProcess::NotRunning) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DISPLAY"), m_display);
            m_wish.setProcessEnvironment(environment);
            m_wish.start(QStringLiteral("wish"));
            if (!m_wish.waitForStarted(10000))
                return false;
            m_wish.write(QStringLiteral(R"(
wm title . "%1"
entry .e -textvariable typed -width 40
pack .e
focus -force .e
trace add variable typed write {apply {args {puts $::typed; flush stdout}}}
)")
                             .arg(m_title)
                             .toUtf8());
        }
        return PrivateDisplay::runOn(m_display, QStringLiteral("xdotool"),
                                     {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                                      QLatin1Char('^') + m_title + QLatin1Char('$'), QStringLiteral("windowactivate"),
                                      QStringLiteral("--sync")})
            .has_value();
    }

    // Waits for its field to hold `text`; what it printed so far.
    bool waitForText(const QByteArray& text, std::chrono::milliseconds limit)
    {
        return spinUntil(
            [&] {
                m_printed += m_wish.readAllStandardOutput();
                return m_printed.contains(text);
            },
            limit);
    }
    const QByteArray& printed() const { return m_printed; }
    qint64 processId() const { return m_wish.processId(); }

private:
    QString m_display;
    // Each window a title of its own: one closed a moment ago may still be on the display.
    QString m_title = QStringLiteral("Cible-%1").arg(++s_windows);
    static inline int s_windows = 0;
    QProcess m_wish;
    QByteArray m_printed;
};

// The largest window on screen of the windows of class `windowClass` on the display named
// `display`: a program's main window rather than its overlay.
inline std::optional<QString> largestWindow(const QString& display, const QString& windowClass)
{
    const auto xdotool = [&](const QStringList& arguments) {
        return PrivateDisplay::runOn(display, QStringLiteral("xdotool"), arguments);
    };
    const std::optional<QString> found =
        xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--class"), windowClass});
    std::optional<QString> largest;
    qint64 largestArea = 0;
    for (const QString& window : found.value_or(QString()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString geometry = xdotool({QStringLiteral("getwindowgeometry"), window}).value_or(QString());
        const QStringList size = geometry.section(QStringLiteral("Geometry: "), 1).trimmed().split(QLatin1Char('x'));
        const qint64 area = size.size() == 2 ? size[0].toLongLong() * size[1].toLongLong() : 0;
        if (area > largestArea) {
            largestArea = area;
            largest = window;
        }
    }
    return largest;
}

inline std::optional<QString> largestWindow(const PrivateDisplay& display, const QString& windowClass)
{
    return largestWindow(display.name(), windowClass);
}

} // namespace tirn::test
