/*
 * Describes a list of suggestions to the on-device model as a schema and reads the generated JSON
 * back into structures. One table of names, member pointers and descriptions drives both
 * directions, so a field added there is requested, required and parsed alike. Reading is all or
 * nothing: a single malformed item fails the whole list.
 */
#include "ai/GenSuggestionList.h"

#include <QJsonArray>

namespace tirn {

namespace {

// Links a JSON key to the member that receives its value. The pointer to member lets one loop fill
// every field without a branch per key.
struct Property {
    const char* name;
    QString GenSuggestion::*field;
    const char* description;
};

// The order here sets the order of the required list and decides which missing field is reported
// first.
const std::array<Property, 6>& properties()
{
    static const std::array<Property, 6> list = {{
        {"kind", &GenSuggestion::kind,
         "\"newEntry\" for a vocabulary term to add, or \"styleRule\" for a writing-style rule."},
        {"title", &GenSuggestion::title, "Short title for the suggestion."},
        {"rationale", &GenSuggestion::rationale, "Why this is suggested (one sentence)."},
        {"term", &GenSuggestion::term, "The vocabulary term (only for newEntry; empty string otherwise)."},
        {"replacement", &GenSuggestion::replacement,
         "Preferred spelling / replacement (only for newEntry; empty otherwise)."},
        {"ruleText", &GenSuggestion::ruleText, "The style-rule text (only for styleRule; empty string otherwise)."},
    }};
    return list;
}

} // namespace

QJsonObject GenSuggestionList::generationSchema()
{
    QJsonObject props;
    QJsonArray required;
    for (const Property& p : properties()) {
        props.insert(QLatin1String(p.name),
                     QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                                 {QStringLiteral("description"), QString::fromUtf8(p.description)}});
        // Every field is required, even those that apply to one kind of suggestion; the
        // descriptions ask for an empty string where a field does not apply.
        required.append(QLatin1String(p.name));
    }
    const QJsonObject suggestion{{QStringLiteral("type"), QStringLiteral("object")},
                                 {QStringLiteral("properties"), props},
                                 {QStringLiteral("required"), required}};
    return {{QStringLiteral("type"), QStringLiteral("object")},
            {QStringLiteral("properties"),
             QJsonObject{{QStringLiteral("suggestions"),
                          QJsonObject{{QStringLiteral("type"), QStringLiteral("array")},
                                      {QStringLiteral("items"), suggestion}}}}},
            {QStringLiteral("required"), QJsonArray{QStringLiteral("suggestions")}}};
}

Expected<GenSuggestionList, QString> GenSuggestionList::fromGeneratedContent(const QJsonValue& content)
{
    const QJsonValue list = content.toObject().value(QStringLiteral("suggestions"));
    // An empty array passes and gives an empty list; a missing key or another type is an error.
    if (!content.isObject() || !list.isArray())
        return unexpected(QStringLiteral("Missing suggestions for GenSuggestionList"));
    GenSuggestionList out;
    for (const QJsonValue& item : list.toArray()) {
        GenSuggestion s;
        for (const Property& p : properties()) {
            const QJsonValue v = item.toObject().value(QLatin1String(p.name));
            // An empty string is accepted, while null or a number is not. An item that is not an
            // object fails on the first table row, so it is reported as a missing "kind".
            if (!item.isObject() || !v.isString())
                return unexpected(QStringLiteral("Missing %1 for GenSuggestion").arg(QLatin1String(p.name)));
            // Writes through the member pointer: for the "title" row this is s.title.
            s.*(p.field) = v.toString();
        }
        out.suggestions.append(s);
    }
    return out;
}

} // namespace tirn
