#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace tirn {

// One turn of a conversation with a language model. Any role other than "assistant" is the
// user's turn for the vendors that only know those two.
struct ChatMessage {
    QString role;
    QString content;

    static ChatMessage user(QString content) { return {QStringLiteral("user"), std::move(content)}; }
    static ChatMessage assistant(QString content) { return {QStringLiteral("assistant"), std::move(content)}; }
    bool isAssistant() const { return role == QLatin1String("assistant"); }

    QJsonObject toJson() const;
    // Both keys must be texts.
    static std::optional<ChatMessage> fromJson(const QJsonObject& object);

    bool operator==(const ChatMessage&) const = default;
};

} // namespace tirn
