#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace tirn::test {

// A Secret Service of this test's own: gnome-keyring on a private D-Bus that nothing else
// uses, so tests running side by side cannot meet, and that a test may stop. The process's
// session bus is pointed at it: start it before anything talks to the Secret Service.
class PrivateKeyring {
public:
    PrivateKeyring();
    ~PrivateKeyring();

    bool start();
    // Ends the keyring daemon; the bus stays, with no Secret Service on it.
    void stopKeyring();

    // Runs `secret-tool` against this keyring, with `input` on its standard input.
    QByteArray secretTool(const QStringList& arguments, const QByteArray& input = {}) const;
    // Runs a program with this keyring's session bus.
    QProcessEnvironment environment() const;

private:
    QString m_dir;
    QString m_address;
    std::unique_ptr<QProcess> m_bus;
    std::unique_ptr<QProcess> m_keyring;
};

} // namespace tirn::test
