#pragma once

#include "platform/KeyboardInjector.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>

struct _XDisplay;

namespace tirn {

// Keystrokes through the XTEST extension, on a display connection of its own. Characters the
// keyboard map lacks are typed on spare key codes lent to them for a moment; the loan is
// returned a little later, once the receiving program has had time to read the new map.
class X11KeyboardInjector : public KeyboardInjector {
public:
    // An empty name means $DISPLAY.
    explicit X11KeyboardInjector(QByteArray displayName = {});
    ~X11KeyboardInjector() override;

    bool isTrusted() override;
    FocusedWindow focusedWindow() override;
    bool pressPaste(PasteKeystroke keystroke) override;
    bool pressReturn() override;
    bool pressBackspace() override;
    bool typeText(const QString& text) override;
    qint64 keyDownCount() const override { return m_keyDowns; }
    bool modifiersHeld() override;

private:
    bool open();
    bool tapKeycode(unsigned int keycode, bool ctrl, bool shift);
    bool tapKeysym(unsigned long keysym, bool ctrl = false, bool shift = false);
    // A key code that yields the keysym, lending a spare one when the map has none.
    unsigned int lendKeycode(unsigned long keysym);
    void scheduleReturnOfLoans();
    void returnLoans();
    bool syncAndCheck();

    QByteArray m_displayName;
    _XDisplay* m_display = nullptr;
    bool m_opened = false;
    bool m_hasXTest = false;
    QList<unsigned int> m_spareKeycodes;
    QHash<unsigned long, unsigned int> m_loans; // keysym -> lent key code
    QObject m_timerContext;
    quint64 m_loanGeneration = 0;
    qint64 m_keyDowns = 0;
};

} // namespace tirn
