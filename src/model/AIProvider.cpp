/*
 * Answers fixed questions about the language-model vendors from constant tables: the order they
 * are listed in, the text each is stored as, its label, its default model and the models offered
 * for it. A separate table turns model identifiers into labels. The vendor switches have no
 * default case, so a compiler that warns about unhandled enumerators points at each place a new
 * vendor must be added. The lists and the label table are function-local statics, built on first
 * use and handed out or searched without copying.
 */
#include "model/AIProvider.h"

#include "base/Localization.h"

#include <QHash>

namespace tirn {

namespace ai_provider {

const std::array<AIProvider, 5>& allCases()
{
    // A vendor added to the enum but not here could still be written by rawValue, yet fromRawValue
    // would not recognise it. The count 5 is part of the return type, so a longer list means
    // changing the header too.
    static const std::array<AIProvider, 5> all = {AIProvider::claude, AIProvider::openai, AIProvider::gemini,
                                                  AIProvider::groq, AIProvider::appleIntelligence};
    return all;
}

// These strings are what fromRawValue matches, so rewording one makes text stored under the old
// spelling unreadable as a vendor.
QString rawValue(AIProvider p)
{
    switch (p) {
    case AIProvider::claude:
        return QStringLiteral("claude");
    case AIProvider::openai:
        return QStringLiteral("openai");
    case AIProvider::gemini:
        return QStringLiteral("gemini");
    case AIProvider::groq:
        return QStringLiteral("groq");
    case AIProvider::appleIntelligence:
        return QStringLiteral("appleIntelligence");
    }
    // Reached only with a value outside the enumerators, such as an integer cast to the enum; the
    // result is a null string.
    return {};
}

std::optional<AIProvider> fromRawValue(const QString& raw)
{
    // Searching through rawValue keeps a single table for both directions. No listed vendor has an
    // empty raw value, so an empty string gives nullopt.
    for (AIProvider p : allCases())
        if (rawValue(p) == raw)
            return p;
    return std::nullopt;
}

// A label for people, not a key: gemini gives "Google", which fromRawValue does not accept.
QString displayName(AIProvider p)
{
    switch (p) {
    case AIProvider::claude:
        return QStringLiteral("Anthropic");
    case AIProvider::openai:
        return QStringLiteral("OpenAI");
    case AIProvider::gemini:
        return QStringLiteral("Google");
    case AIProvider::groq:
        return QStringLiteral("Groq");
    case AIProvider::appleIntelligence:
        return QStringLiteral("Apple Intelligence");
    }
    return {};
}

// Each identifier returned here also stands in the list models() gives for that vendor, though not
// necessarily first: claude-haiku-4-5 closes its list. Keep the two in step when a model is
// withdrawn.
QString defaultModel(AIProvider p)
{
    switch (p) {
    case AIProvider::claude:
        return QStringLiteral("claude-haiku-4-5");
    case AIProvider::openai:
        return QStringLiteral("gpt-5.4-mini");
    case AIProvider::gemini:
        return QStringLiteral("gemini-2.5-flash");
    case AIProvider::groq:
        return QStringLiteral("openai/gpt-oss-20b");
    case AIProvider::appleIntelligence:
        return QStringLiteral("apple-on-device");
    }
    return {};
}

// The reference points at a static list, so callers may keep it without copying. The first call
// builds the lists of all five vendors, whichever one is asked for.
const QStringList& models(AIProvider p)
{
    static const QStringList claude = {"claude-fable-5",  "claude-opus-5",     "claude-opus-4-8", "claude-opus-4-7",
                                       "claude-sonnet-5", "claude-sonnet-4-6", "claude-haiku-4-5"};
    static const QStringList openai = {"gpt-5.6-sol", "gpt-5.6-terra", "gpt-5.6-luna", "gpt-5.5",
                                       "gpt-5.5-pro", "gpt-5.4",       "gpt-5.4-mini", "gpt-5.4-nano",
                                       "gpt-5",       "gpt-5-mini",    "gpt-5-nano"};
    static const QStringList gemini = {"gemini-3.6-flash",      "gemini-3.1-pro-preview", "gemini-3.5-flash",
                                       "gemini-3.5-flash-lite", "gemini-2.5-pro",         "gemini-2.5-flash",
                                       "gemini-2.5-flash-lite", "gemma-4-31b-it",         "gemma-4-26b-a4b-it"};
    static const QStringList groq = {"openai/gpt-oss-120b", "openai/gpt-oss-20b", "qwen/qwen3.6-27b"};
    static const QStringList apple = {"apple-on-device"};
    switch (p) {
    case AIProvider::claude:
        return claude;
    case AIProvider::openai:
        return openai;
    case AIProvider::gemini:
        return gemini;
    case AIProvider::groq:
        return groq;
    case AIProvider::appleIntelligence:
        return apple;
    }
    // The return type is a reference, so a value outside the enumerators needs an existing list to
    // refer to; it gets the on-device one.
    return apple;
}

} // namespace ai_provider

QString modelDisplayName(const QString& identifier)
{
    // The suffix is kept as a tag rather than as text because the table is built once, while L()
    // then runs at each call that needs it.
    enum Suffix { None, Older, Retired };
    struct Label {
        const char* text;
        Suffix suffix;
    };
    // Covers more than models() offers: gpt-4o or gemini-2.0-flash stand in no list there but
    // still get a readable label when an identifier kept from earlier comes in. A model added to
    // models() without an entry here would show its bare identifier.
    static const QHash<QString, Label> table = {
        {"claude-fable-5", {"Claude Fable 5", None}},
        {"claude-opus-5", {"Claude Opus 5", None}},
        {"claude-opus-4-8", {"Claude Opus 4.8", None}},
        {"claude-opus-4-7", {"Claude Opus 4.7", None}},
        {"claude-sonnet-5", {"Claude Sonnet 5", None}},
        {"claude-sonnet-4-6", {"Claude Sonnet 4.6", None}},
        {"claude-haiku-4-5", {"Claude Haiku 4.5", None}},
        {"gpt-5.6-sol", {"GPT-5.6 Sol", None}},
        {"gpt-5.6-terra", {"GPT-5.6 Terra", None}},
        {"gpt-5.6-luna", {"GPT-5.6 Luna", None}},
        {"gpt-5.5", {"GPT-5.5", None}},
        {"gpt-5.5-pro", {"GPT-5.5 Pro", None}},
        {"gpt-5.4", {"GPT-5.4", None}},
        {"gpt-5.4-mini", {"GPT-5.4 mini", None}},
        {"gpt-5.4-nano", {"GPT-5.4 nano", None}},
        {"gpt-5", {"GPT-5 ", Older}},
        {"gpt-5-mini", {"GPT-5 mini ", Older}},
        {"gpt-5-nano", {"GPT-5 nano ", Older}},
        {"gpt-4.1", {"GPT-4.1 ", Older}},
        {"gpt-4o", {"GPT-4o ", Older}},
        {"gpt-4o-mini", {"GPT-4o mini ", Older}},
        {"gemini-3.1-pro-preview", {"Gemini 3.1 Pro", None}},
        {"gemini-3.6-flash", {"Gemini 3.6 Flash", None}},
        {"gemini-3.5-flash", {"Gemini 3.5 Flash", None}},
        {"gemini-3.5-flash-lite", {"Gemini 3.5 Flash Lite", None}},
        {"gemini-3.1-flash-lite", {"Gemini 3.1 Flash Lite ", Older}},
        {"gemma-4-31b-it", {"Gemma 4 31B", None}},
        {"gemma-4-26b-a4b-it", {"Gemma 4 26B (MoE)", None}},
        {"gemini-2.5-pro", {"Gemini 2.5 Pro", None}},
        {"gemini-2.5-flash", {"Gemini 2.5 Flash", None}},
        {"gemini-2.5-flash-lite", {"Gemini 2.5 Flash Lite", None}},
        {"gemini-2.0-flash", {"Gemini 2.0 Flash ", Retired}},
        {"gemini-2.0-flash-lite", {"Gemini 2.0 Flash Lite ", Retired}},
        {"openai/gpt-oss-120b", {"GPT-OSS 120B", None}},
        {"openai/gpt-oss-20b", {"GPT-OSS 20B", None}},
        {"qwen/qwen3.6-27b", {"Qwen3.6 27B", None}},
        {"apple-on-device", {"Apple Intelligence", None}},
    };
    const auto it = table.constFind(identifier);
    if (it == table.constEnd())
        return identifier;
    // Entries tagged Older or Retired end in a space, to which the suffix is joined: "gpt-5" gives
    // "GPT-5 " followed by L("(ancien)").
    QString label = QString::fromUtf8(it->text);
    if (it->suffix == Older)
        label += L("(ancien)");
    else if (it->suffix == Retired)
        label += L("(retiré)");
    return label;
}

} // namespace tirn
