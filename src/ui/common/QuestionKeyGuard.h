#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <chrono>

class QWidget;

namespace tirn {

// Keeps a question's answer to the keys pressed for it. Until the question has been on screen
// (painted, and the window holding the keyboard) for the time a hand takes to react to it, no
// key reaches it: the keys typed ahead for the screen underneath (a picker's arrows and the
// Return that was to follow) answer nothing. The arrow keys never move its focus either, so
// Return and Space find the safe default where it was put. Tab and a click still reach every
// button. Main thread.
class QuestionKeyGuard : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds reactionTime{500};

    // Guards `question` and every widget it holds now; the guard goes with it.
    static void install(QWidget* question);
    // Whether `question` takes keys now (false for one never guarded).
    static bool takesKeys(const QWidget* question);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit QuestionKeyGuard(QWidget* question);
    bool onScreenLongEnough();

    QPointer<QWidget> m_question;
    bool m_painted = false;
    // Runs from the first moment the question was painted and held the keyboard.
    QElapsedTimer m_onScreen;
};

} // namespace tirn
