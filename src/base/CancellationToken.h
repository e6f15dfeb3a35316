#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

namespace tirn {

class CancellationNotifier : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void cancelled();
};

// Lets the owner of long work stop it. Copies share one state; a default token is never
// cancelled unless someone cancels it.
class CancellationToken {
public:
    CancellationToken();
    void cancel() const;
    bool isCancelled() const;
    // Calls `fn` in `context`'s thread when the token is cancelled (at once if it already is).
    QMetaObject::Connection onCancel(QObject* context, std::function<void()> fn) const;

private:
    struct State {
        std::atomic<bool> cancelled{false};
        CancellationNotifier notifier;
    };
    std::shared_ptr<State> d;
};

} // namespace tirn
