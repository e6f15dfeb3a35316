#pragma once

#include "platform/FileChooser.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

namespace tirn::test {

// The desktop's chooser as a test plays it: it keeps each question and gives the answer the
// test sets, at once, or only when the test calls `answer`.
class FakeFileChooser : public FileChooser {
public:
    void ask(const Question& question, QObject* context, std::function<void(const Answer&)> answered) override
    {
        questions.append(question);
        m_context = context;
        m_answered = std::move(answered);
        if (next)
            QTimer::singleShot(0, context, [this, given = *next] { answer(given); });
    }

    void answer(const Answer& given)
    {
        if (m_context && m_answered)
            std::exchange(m_answered, {})(given);
    }

    // The answer every question gets at once; none: the test answers.
    std::optional<Answer> next;
    QList<Question> questions;

private:
    QPointer<QObject> m_context;
    std::function<void(const Answer&)> m_answered;
};

} // namespace tirn::test
