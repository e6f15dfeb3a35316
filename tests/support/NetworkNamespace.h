#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace tirn::test {

// A network namespace of the test's own (iproute2, as root): its loopback, and one link with
// an address but, until `addDefaultRoute`, no default route, as on a machine that has lost its
// way out. The route it adds goes to a documentation address on a link whose far end lies in
// the same namespace, so nothing ever leaves it. Removed with everything in it at destruction.
class NetworkNamespace {
public:
    NetworkNamespace();
    ~NetworkNamespace();
    NetworkNamespace(const NetworkNamespace&) = delete;
    NetworkNamespace& operator=(const NetworkNamespace&) = delete;

    // False where namespaces cannot be made (not root, no iproute2, a sandbox): `problem` says why.
    bool isReady() const { return m_ready; }
    const QString& problem() const { return m_problem; }
    const QString& name() const { return m_name; }

    bool addDefaultRoute();
    bool removeDefaultRoute();

    // Runs `work` on a thread that has entered the namespace: the sockets it opens, and the
    // threads it starts, belong to the namespace. Returns once `work` has.
    bool runInside(const std::function<void()>& work) const;
    // The start of a command line that runs the program that follows it inside the namespace.
    QStringList launcher() const;

private:
    bool ip(const QStringList& arguments, QString* error = nullptr) const;

    QString m_name;
    bool m_created = false;
    bool m_ready = false;
    QString m_problem;
};

} // namespace tirn::test
