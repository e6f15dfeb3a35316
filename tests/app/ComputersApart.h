#pragma once

// Two computers on one sync folder whose clocks are set apart: each program may run under
// `faketime`, and what one holds is carried to the other as the user's computers carry it, by
// the mirror on its own on the synced store, by the document sync's passes on the older store
// (one each time a program's window takes the focus back from another program's).
#include "TwoComputers.h"

#include <QProcess>

#include <array>
#include <functional>
#include <optional>
#include <ostream>

namespace tirn::test {

// The program run with its clock moved by `offset` (faketime's form: "+5m", "-2d") from this
// machine's, its timers left alone.
inline QStringList clockMovedBy(const char* offset)
{
    return {QStringLiteral("faketime"), QStringLiteral("-m"), QStringLiteral("--exclude-monotonic"),
            QStringLiteral("-f"), QString::fromLatin1(offset)};
}

// Another program's window on a display (a terminal), for the program's window to take the
// focus back from, as it does when the user comes back to it.
class TerminalWindow {
public:
    explicit TerminalWindow(const PrivateDisplay& display) : m_display(display)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display.name());
        m_terminal.setProcessEnvironment(environment);
        m_terminal.start(QStringLiteral("xterm"), {QStringLiteral("-title"), QStringLiteral("terminal")});
    }
    ~TerminalWindow()
    {
        m_terminal.kill();
        m_terminal.waitForFinished(5000);
    }
    // The focus to the terminal, then back to `window`.
    bool comeBackTo(const QString& window)
    {
        using namespace std::chrono_literals;
        if (m_window.isEmpty()) {
            const auto found = m_display.xdotool({QStringLiteral("search"), QStringLiteral("--sync"),
                                                  QStringLiteral("--name"), QStringLiteral("^terminal$")});
            if (!found || found->isEmpty())
                return false;
            m_window = found->split(QLatin1Char('\n')).constFirst();
        }
        if (!m_display.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_window}))
            return false;
        spinFor(scaled(500ms));
        const bool back =
            m_display.xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window}).has_value();
        spinFor(scaled(300ms));
        return back;
    }

private:
    const PrivateDisplay& m_display;
    QProcess m_terminal;
    QString m_window;
};

// The store form and the two computers' clocks: the first one's version is then typed on by the
// second one, whose clock is behind it.
struct ClocksApart {
    const char* name;
    TwoComputers::Form form;
    const char* firstClock; // faketime's offset, "" for this machine's clock
    qint64 firstClockMs;
    const char* secondClock;
    qint64 secondClockMs;
};

inline void PrintTo(const ClocksApart& c, std::ostream* os)
{
    *os << c.name;
}

// Five minutes fast, two days behind, on both store forms.
inline const std::array<ClocksApart, 4>& clocksApartCases()
{
    static constexpr qint64 fiveMinutesMs = 5 * 60 * 1000LL;
    static constexpr qint64 twoDaysMs = 2 * 24 * 3600 * 1000LL;
    static const std::array<ClocksApart, 4> cases = {{
        {"FiveMinutesFastSyncedStore", TwoComputers::Form::syncedStore, "+5m", fiveMinutesMs, "", 0},
        {"TwoDaysBehindSyncedStore", TwoComputers::Form::syncedStore, "", 0, "-2d", -twoDaysMs},
        {"FiveMinutesFastOlderStore", TwoComputers::Form::olderStore, "+5m", fiveMinutesMs, "", 0},
        {"TwoDaysBehindOlderStore", TwoComputers::Form::olderStore, "", 0, "-2d", -twoDaysMs},
    }};
    return cases;
}

// The two computers of one case, their programs run through faketime as it says.
class ComputersApart {
public:
    explicit ComputersApart(const ClocksApart& clocks)
        : m_computers(clocks.form), m_byDocument(clocks.form == TwoComputers::Form::olderStore)
    {
        if (*clocks.firstClock)
            m_computers.runFirstThrough(clockMovedBy(clocks.firstClock));
        if (*clocks.secondClock)
            m_computers.runSecondThrough(clockMovedBy(clocks.secondClock));
    }

    TwoComputers& computers() { return m_computers; }

    // Both programs started with `environment` set.
    bool start(const QList<QPair<QString, QString>>& environment = {})
    {
        if (!m_computers.start(environment))
            return false;
        if (m_byDocument) {
            m_firstTerminal.emplace(m_computers.firstDisplay());
            m_secondTerminal.emplace(m_computers.secondDisplay());
        }
        return true;
    }

    // Whether what one computer holds reaches the other (`toSecond`: from the first), `holds`
    // telling when it has: on the older store, each computer runs a pass, the sender first, a few
    // times until it has.
    bool carry(bool toSecond, const std::function<bool()>& holds)
    {
        using namespace std::chrono_literals;
        if (!m_byDocument)
            return spinUntil(holds, 60s);
        TerminalWindow& from = toSecond ? *m_firstTerminal : *m_secondTerminal;
        TerminalWindow& to = toSecond ? *m_secondTerminal : *m_firstTerminal;
        const QString& fromWindow = toSecond ? m_computers.firstWindow() : m_computers.secondWindow();
        const QString& toWindow = toSecond ? m_computers.secondWindow() : m_computers.firstWindow();
        for (int pass = 0; pass < 6; ++pass) {
            if (!from.comeBackTo(fromWindow))
                return false;
            spinFor(scaled(1500ms));
            if (!to.comeBackTo(toWindow))
                return false;
            if (spinUntil(holds, 10s))
                return true;
        }
        return false;
    }

private:
    TwoComputers m_computers;
    bool m_byDocument;
    std::optional<TerminalWindow> m_firstTerminal, m_secondTerminal;
};

} // namespace tirn::test
