#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace tirn {

// A prompt preset as published for the family's keyboard.
struct SharedPromptPreset {
    QString id;
    QString name;
    QString prompt;
    std::optional<QString> icon;
    std::optional<QString> emoji;
    std::optional<QString> iconForegroundColorRaw;
    std::optional<QString> iconBackgroundColorRaw;

    QJsonObject toJson() const;
    bool operator==(const SharedPromptPreset&) const = default;
};

} // namespace tirn
