#pragma once

#include "platform/ConsentPrompter.h"

#include <QList>
#include <QMessageBox>

#include <chrono>

class QPushButton;

namespace tirn {

// The question asked before dictations first go to an outside vendor: a plain alert with
// the question, what is sent and to whom, and its buttons in the question's order. It opens
// above every window but leaves the keyboard focus where it is, since the user is usually
// typing in another program when a dictation needs it; its default button is the second
// one ("Refuser"), so that no key meant for that program can grant anything.
class ConsentDialog : public QMessageBox {
    Q_OBJECT
public:
    // The buttons stay inert this long after the question opens, so that a click or a key
    // meant for the program the user was in cannot answer it.
    static constexpr std::chrono::milliseconds armingDelay{500};

    static constexpr int informativeTextWidth = 400;

    explicit ConsentDialog(const ConsentQuestion& question, QWidget* parent = nullptr);

    // Shows the question above the other windows, without the focus.
    void present();

    // The question's buttons, in its order.
    const QList<QPushButton*>& answerButtons() const { return m_buttons; }
    // The index of the button that closed the question, -1 when it was closed otherwise.
    int answer() const;
    bool isArmed() const;

private:
    void arm();
    // The button that declines, the default one; null for a question with one button.
    QPushButton* safeButton() const;

    QList<QPushButton*> m_buttons;
};

} // namespace tirn
