#pragma once

#include "platform/ConsentPrompter.h"

#include <QList>

#include <qcoro/qcorotimer.h>

namespace tirn::test {

// Answers every consent question with a fixed button (0 = "Autoriser", 1 = "Refuser",
// -1 = closed otherwise) after one turn of the event loop, or after the time a user takes to
// answer, and keeps the questions asked.
class FakeConsentPrompter : public ConsentPrompter {
public:
    explicit FakeConsentPrompter(int answer) : m_answer(answer) {}
    QCoro::Task<int> ask(ConsentQuestion question) override
    {
        m_questions.append(question);
        const std::chrono::milliseconds thinking = m_thinking;
        co_await QCoro::sleepFor(thinking); // a modal question never answers in place
        co_return m_answer;
    }
    void setAnswer(int answer) { m_answer = answer; }
    void setThinkingTime(std::chrono::milliseconds thinking) { m_thinking = thinking; }
    const QList<ConsentQuestion>& questions() const { return m_questions; }

private:
    int m_answer;
    std::chrono::milliseconds m_thinking{0};
    QList<ConsentQuestion> m_questions;
};

} // namespace tirn::test
