/*
 * Both kinds of request run the same steps: the call is recorded, a pending failure is spent if
 * there is one, and otherwise the oldest queued reply of that kind is taken.
 */
#include "support/FakeOnDeviceLanguageModel.h"

namespace tirn {

QCoro::Task<Expected<QString, OnDeviceModelError>> FakeOnDeviceLanguageModel::respond(
    QString instructions, QString prompt, std::optional<int> maxResponseTokens)
{
    m_calls.append({instructions, prompt, maxResponseTokens, {}});
    // Cleared as it is returned, so it fails one call; a queued reply stays for the next.
    if (m_failure) {
        auto e = std::move(*m_failure);
        m_failure.reset();
        co_return unexpected(std::move(e));
    }
    QString text;
    // With nothing queued, the call succeeds with an empty QString.
    if (!m_texts.empty()) {
        text = std::move(m_texts.front());
        m_texts.pop_front();
    }
    co_return text;
}

QCoro::Task<Expected<QJsonValue, OnDeviceModelError>> FakeOnDeviceLanguageModel::generate(
    std::optional<QString> instructions, QString prompt, QJsonObject schema)
{
    m_calls.append({instructions, prompt, std::nullopt, schema});
    if (m_failure) {
        auto e = std::move(*m_failure);
        m_failure.reset();
        co_return unexpected(std::move(e));
    }
    QJsonValue content;
    // With nothing queued, the call succeeds with a null QJsonValue.
    if (!m_contents.empty()) {
        content = std::move(m_contents.front());
        m_contents.pop_front();
    }
    co_return content;
}

} // namespace tirn
