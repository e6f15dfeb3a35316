#pragma once

#include <QList>
#include <QObject>
#include <QVariant>

namespace tirn::test {

// Keeps the arguments of each emission of a signal.
template <typename Sender, typename... Args>
class SignalRecorder {
public:
    SignalRecorder(Sender* sender, void (Sender::*signal)(Args...))
    {
        QObject::connect(sender, signal, &m_context,
                         [this](Args... args) { calls.append(QVariantList{QVariant::fromValue(args)...}); });
    }
    qsizetype count() const { return calls.size(); }
    QList<QVariantList> calls;

private:
    QObject m_context;
};

} // namespace tirn::test
