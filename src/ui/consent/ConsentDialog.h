#pragma once

#include "platform/ConsentPrompter.h"

#include <QList>
#include <QMessageBox>

#include <chrono>

class QPushButton;

namespace tirn {

class AccessibleAnnouncer;

// The question asked before dictations first go to an outside vendor: a plain alert with
// the question, what is sent and to whom, and its buttons in the question's order. It opens
// above every window but leaves the keyboard focus where it is, since the user is usually
// typing in another program when a dictation needs it; its default button is the second
// one ("Refuser"), so that no key meant for that program can grant anything. One dialog puts
// every question of the run in turn (each showing arms its buttons anew): a window destroyed
// after each answer would leave screen readers reading a window that is gone. As it comes up
// the question is also said to screen readers, the user being in another window.
class ConsentDialog : public QMessageBox {
    Q_OBJECT
public:
    // The buttons stay inert this long after the question opens, so that a click or a key
    // meant for the program the user was in cannot answer it.
    static constexpr std::chrono::milliseconds armingDelay{500};

    static constexpr int informativeTextWidth = 400;

    explicit ConsentDialog(const ConsentQuestion& question, QWidget* parent = nullptr);

    // Puts another question in the same window (while it is hidden).
    void setQuestion(const ConsentQuestion& question);
    // Shows the question above the other windows, without the focus, and says it.
    void present();

    // The question's buttons, in its order.
    const QList<QPushButton*>& answerButtons() const { return m_buttons; }
    // The index of the button that closed the question since it was last presented, -1 when it
    // was closed otherwise.
    int answer() const { return m_answer; }
    bool isArmed() const;

private:
    void arm();
    void setButtons(const QStringList& labels);
    // The button that declines, the default one; null for a question with one button.
    QPushButton* safeButton() const;

    QList<QPushButton*> m_buttons;
    int m_answer = -1;
    // Each showing's arming; a later showing makes an earlier one's moot.
    int m_showing = 0;
    AccessibleAnnouncer* m_announcer = nullptr;
};

} // namespace tirn
