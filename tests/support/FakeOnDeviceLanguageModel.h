/*
 * Lets a test script a model's replies and inspect what was asked of it. Text and JSON replies
 * wait in separate first-in, first-out queues, while one pending error serves both kinds of call
 * and goes before either queue. Both kinds of call are logged in one list, in the order they came,
 * failed ones included.
 */
#pragma once

#include "platform/OnDeviceLanguageModel.h"

#include <QList>

#include <deque>

namespace tirn {

// A scripted on-device model for tests: answers from a queue and remembers every call.
class FakeOnDeviceLanguageModel : public OnDeviceLanguageModel {
public:
    struct Call {
        std::optional<QString> instructions;
        QString prompt;
        // Nullopt for `generate`, which takes no limit.
        std::optional<int> maxResponseTokens;
        QJsonObject schema; // empty for `respond`
    };

    OnDeviceAvailability availability() const override { return m_availability; }
    QCoro::Task<Expected<QString, OnDeviceModelError>> respond(QString instructions, QString prompt,
                                                               std::optional<int> maxResponseTokens) override;
    QCoro::Task<Expected<QJsonValue, OnDeviceModelError>> generate(std::optional<QString> instructions, QString prompt,
                                                                   QJsonObject schema) override;

    void setAvailability(OnDeviceAvailability a) { m_availability = a; }
    void enqueueText(QString text) { m_texts.push_back(std::move(text)); }
    void enqueueContent(QJsonValue content) { m_contents.push_back(std::move(content)); }
    // The next call, of either kind, fails with this error.
    void failNext(OnDeviceModelError error) { m_failure = std::move(error); }
    // Refers to the live list, which later calls extend; copy it to compare two moments.
    const QList<Call>& calls() const { return m_calls; }

private:
    OnDeviceAvailability m_availability = OnDeviceAvailability::available;
    std::deque<QString> m_texts;
    std::deque<QJsonValue> m_contents;
    // One error at most: a second `failNext` before the next call replaces the first.
    std::optional<OnDeviceModelError> m_failure;
    QList<Call> m_calls;
};

} // namespace tirn
