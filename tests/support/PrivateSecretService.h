#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tirn::test {

// A Secret Service of the test's own: a private session bus that activates nothing (so no
// keyring starts behind the test's back) with an unlocked gnome-keyring on it, in folders of
// the test's own. The process's session bus becomes this one: make it before anything in
// the process has used the bus. Other tests' keys never meet this test's.
class PrivateSecretService {
public:
    PrivateSecretService();
    ~PrivateSecretService();
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    // True once an item could be stored and read back.
    bool isReady() const { return m_ready; }
    // Ends the keyring: from now on the bus has no Secret Service.
    void stopKeyring();
    // Runs secret-tool on this bus; its standard output.
    QByteArray secretTool(const QStringList& arguments, const QByteArray& input = {}) const;

private:
    QString m_dir;
    QProcess m_bus;
    QProcess m_keyring;
    bool m_ready = false;
};

} // namespace tirn::test
