#pragma once

#include <QObject>

namespace tirn {

// The application-wide rule for masked fields (a QLineEdit whose echo mode is not Normal: the
// API keys, the key backup's passwords): no character of their text reaches assistive
// technology. Qt's own events give each character typed, and the whole text the field is
// filled with, to every client of the accessibility bus, whatever the echo mode; this rule
// passes them on with the field's masks in place of the characters (nothing at all for a field
// that echoes nothing), and has every masked field read through `MaskedFieldAccessible`.
// Installed once on the application, it holds for every screen. Main thread.
class MaskedFieldGuard : public QObject {
    Q_OBJECT
public:
    // Installs the rule on the running application; a second call does nothing.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit MaskedFieldGuard(QObject* parent);
};

} // namespace tirn
