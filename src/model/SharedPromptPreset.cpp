#include "model/SharedPromptPreset.h"

namespace tirn {

QJsonObject SharedPromptPreset::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), id}, {QStringLiteral("name"), name}, {QStringLiteral("prompt"), prompt}};
    const auto put = [&](const char* k, const std::optional<QString>& v) {
        if (v)
            o.insert(QLatin1String(k), *v);
    };
    put("icon", icon);
    put("emoji", emoji);
    put("iconForegroundColorRaw", iconForegroundColorRaw);
    put("iconBackgroundColorRaw", iconBackgroundColorRaw);
    return o;
}

} // namespace tirn
