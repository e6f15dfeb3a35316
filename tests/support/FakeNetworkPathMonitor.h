#pragma once

#include "platform/NetworkPathMonitor.h"

namespace tirn {

// A network the test drives: `report` changes the current path and, once started, calls the
// handler as the system would.
class FakeNetworkPathMonitor : public NetworkPathMonitor {
public:
    explicit FakeNetworkPathMonitor(NetworkPath initial = satisfiedPath()) : m_current(initial) {}

    void start(Handler handler) override
    {
        ++m_starts;
        m_handler = std::move(handler);
        if (m_reportOnStart)
            m_handler(m_current);
    }
    NetworkPath currentPath() const override { return m_current; }

    void report(const NetworkPath& path)
    {
        m_current = path;
        if (m_handler)
            m_handler(path);
    }
    // The current path changes but no report has reached the handler yet.
    void setCurrentWithoutReport(const NetworkPath& path) { m_current = path; }
    void setReportOnStart(bool report) { m_reportOnStart = report; }
    int starts() const { return m_starts; }

    static NetworkPath satisfiedPath()
    {
        NetworkPath p;
        p.status = NetworkPath::Status::satisfied;
        p.usesWiredEthernet = true;
        return p;
    }
    static NetworkPath unsatisfiedPath()
    {
        NetworkPath p;
        p.status = NetworkPath::Status::unsatisfied;
        return p;
    }

private:
    NetworkPath m_current;
    Handler m_handler;
    bool m_reportOnStart = true;
    int m_starts = 0;
};

} // namespace tirn
