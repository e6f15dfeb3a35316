#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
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
    // Compact JSON with the members in field order (id, name, prompt, icon, emoji,
    // iconForegroundColorRaw, iconBackgroundColorRaw), absent optionals omitted.
    QByteArray toJsonBytes() const;
    // A compact JSON array of presets in list order; "[]" for none.
    static QByteArray encodeList(const QList<SharedPromptPreset>& presets);
    bool operator==(const SharedPromptPreset&) const = default;
};

} // namespace tirn
