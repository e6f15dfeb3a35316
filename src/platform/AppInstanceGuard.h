#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace tirn {

// One running application per user: a later launch asks the running one to show its main
// window and ends, so two processes never compete for the store, the shortcuts or the tray.
// The meeting point is a socket in the private runtime folder.
class AppInstanceGuard : public QObject {
    Q_OBJECT
public:
    explicit AppInstanceGuard(QString socketPath = defaultSocketPath(), QObject* parent = nullptr);
    ~AppInstanceGuard() override;

    static QString defaultSocketPath();

    // True when another instance answered and was asked to come forward.
    bool handOverToRunningInstance();
    // Starts answering later launches; false when the socket cannot be made.
    bool listen();

Q_SIGNALS:
    void activationRequested();

private:
    QString m_socketPath;
    QLocalServer* m_server = nullptr;
};

} // namespace tirn
