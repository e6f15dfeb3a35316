/*
 * Learns from past dictations: it picks those not yet analysed, describes them to a language model
 * as JSON and turns the reply into suggestions. `analyze` runs the whole course. The on-device
 * model returns typed values, which `suggestionsFrom` converts, while a cloud model returns text,
 * which `parseSuggestions` must decode; both end in the same suggestion objects. The new
 * suggestions then go into the store, and the cases are stamped and charged their share of the
 * cost. That stamp is what `chooseCases` looks at, so it decides whether a dictation is ever sent
 * again.
 */
#include "ai/LearningAnalyzer.h"

#include "ai/ChatMessage.h"
#include "ai/LanguageModelClient.h"
#include "ai/OnDeviceGeneration.h"
#include "base/Clock.h"
#include "base/Localization.h"
#include "base/Observable.h"
#include "base/PrefersFrench.h"
#include "base/StrictUtf8.h"
#include "base/TextCounting.h"
#include "model/DictionaryEntry.h"
#include "model/LearningSuggestion.h"
#include "model/PromptPreset.h"
#include "model/Transcription.h"
#include "model/store/ModelContext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace tirn {

namespace {

// Strictly greater, as a sort's comparison must never rank an element before its equal. Records
// with the same time keep their incoming order through the stable sort.
bool newerFirst(const std::shared_ptr<Transcription>& a, const std::shared_ptr<Transcription>& b)
{
    return a->createdAt > b->createdAt;
}

// An optional key: absent or null gives nothing; a value of another type fails the reply.
bool optionalString(const QJsonObject& o, const char* key, std::optional<QString>& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

// The list is built aside and handed over only when every item is a string: ["a", 3] fails and
// leaves `out` untouched. An empty array gives an empty list, which differs from an absent key.
bool optionalStrings(const QJsonObject& o, const char* key, std::optional<QStringList>& out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isArray())
        return false;
    QStringList list;
    for (const QJsonValue& item : v.toArray()) {
        if (!item.isString())
            return false;
        list << item.toString();
    }
    out = list;
    return true;
}

// One item of a cloud reply before its meaning is judged. The plain strings are required keys; the
// optional ones may be absent or null, since each kind of suggestion uses only some of them.
struct SuggestionDTO {
    QString kind, title, rationale;
    std::optional<QString> term, replacement, ruleText, promptText;
    std::optional<QStringList> pronunciations, scopes;
};

// All or nothing: a single item of the wrong shape rejects the whole reply. An empty "suggestions"
// array is a valid reply and gives an empty vector, and `analyze` relies on that difference when
// it decides whether to mark the cases as analysed.
std::optional<std::vector<SuggestionDTO>> decodeEnvelope(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()
        || !doc.object().value(QStringLiteral("suggestions")).isArray())
        return std::nullopt;
    std::vector<SuggestionDTO> items;
    for (const QJsonValue& v : doc.object().value(QStringLiteral("suggestions")).toArray()) {
        if (!v.isObject())
            return std::nullopt;
        const QJsonObject o = v.toObject();
        SuggestionDTO dto;
        // Walks the three required keys through pointers to members. Each must be present as a
        // string, so null fails the reply, while an empty string passes and is dealt with in
        // `makeSuggestion`.
        for (auto [key, field] : {std::pair{"kind", &SuggestionDTO::kind}, std::pair{"title", &SuggestionDTO::title},
                                  std::pair{"rationale", &SuggestionDTO::rationale}}) {
            const QJsonValue required = o.value(QLatin1String(key));
            if (!required.isString())
                return std::nullopt;
            dto.*field = required.toString();
        }
        if (!optionalString(o, "term", dto.term) || !optionalString(o, "replacement", dto.replacement)
            || !optionalString(o, "ruleText", dto.ruleText) || !optionalString(o, "promptText", dto.promptText)
            || !optionalStrings(o, "pronunciations", dto.pronunciations) || !optionalStrings(o, "scopes", dto.scopes))
            return std::nullopt;
        items.push_back(std::move(dto));
    }
    return items;
}

// Shared by the cloud and on-device paths so that a rule is stored alike from both: no term, no
// pronunciations, no replacement and no scopes, with the rule text in the last argument.
std::shared_ptr<LearningSuggestion> styleRule(const QString& title, const QString& rationale, const QString& rule)
{
    return std::make_shared<LearningSuggestion>(LearningSuggestion::Kind::styleRule,
                                                title.isEmpty() ? QStringLiteral("Style rule") : title, rationale,
                                                std::nullopt, QStringList(), std::nullopt, 0, rule);
}

// Gives null for an item that is well formed but useless, such as an unknown kind or an entry
// without a term. The caller drops just that item and keeps the others, unlike a decoding failure.
std::shared_ptr<LearningSuggestion> makeSuggestion(const SuggestionDTO& dto)
{
    if (dto.kind == QLatin1String("newEntry")) {
        if (!dto.term || dto.term->isEmpty())
            return nullptr;
        // One bit for each scope: ["transcription", "transformation"] gives 1 | 4 = 5. Case does
        // not matter, a repeated name changes nothing, and an unknown name is passed over.
        // `scopeNames` reads the same bits, so the two must change together.
        qint64 scopes = 0;
        for (const QString& name : dto.scopes.value_or(QStringList())) {
            const QString lower = name.toLower();
            if (lower == QLatin1String("transcription"))
                scopes |= 1;
            else if (lower == QLatin1String("replacement"))
                scopes |= 2;
            else if (lower == QLatin1String("transformation"))
                scopes |= 4;
        }
        return std::make_shared<LearningSuggestion>(
            LearningSuggestion::Kind::newEntry, dto.title.isEmpty() ? *dto.term : dto.title, dto.rationale, dto.term,
            dto.pronunciations.value_or(QStringList()), dto.replacement, scopes, std::nullopt);
    }
    // Both kinds become a style rule; no suggestion of a separate prompt kind is made here.
    if (dto.kind == QLatin1String("styleRule") || dto.kind == QLatin1String("promptAdjustment")) {
        // `promptText` counts only when `ruleText` is absent or null. A `ruleText` that is present
        // but empty does not fall through to it, and the item is dropped.
        const std::optional<QString> rule = dto.ruleText ? dto.ruleText : dto.promptText;
        if (!rule || rule->isEmpty())
            return nullptr;
        return styleRule(dto.title, dto.rationale, *rule);
    }
    return nullptr;
}

// The way back from the bits to the names used in the payload: 6 gives "replacement" and
// "transformation", 0 gives an empty array. Other bits are ignored.
QJsonArray scopeNames(qint64 bits)
{
    QJsonArray names;
    if (bits & 1)
        names.append(QStringLiteral("transcription"));
    if (bits & 2)
        names.append(QStringLiteral("replacement"));
    if (bits & 4)
        names.append(QStringLiteral("transformation"));
    return names;
}

} // namespace

LearningAnalyzer::LearningAnalyzer(LanguageModelClient* claude, QObject* parent) : QObject(parent), m_claude(claude)
{
}

using Self = LearningAnalyzer;
void Self::setAnalyzing(bool value)
{
    setIfChanged(this, m_isAnalyzing, value, &Self::isAnalyzingChanged);
}
void Self::setLastError(const std::optional<QString>& value)
{
    setIfChanged(this, m_lastError, value, &Self::lastErrorChanged);
}

// Edited dictations come before all unedited ones, whatever their dates, because a hand edit shows
// directly what the user wanted. Age decides only within each group.
std::vector<std::shared_ptr<Transcription>> LearningAnalyzer::chooseCases(
    const std::vector<std::shared_ptr<Transcription>>& dictations, int limit)
{
    std::vector<std::shared_ptr<Transcription>> edited, unedited;
    for (const auto& t : dictations) {
        // Passes over null pointers, dictations already analysed, purged ones and those still
        // waiting in the offline queue.
        if (!t || t->analyzedAt || t->purgedAt || t->isOfflinePending())
            continue;
        (t->hasUserEdit() ? edited : unedited).push_back(t);
    }
    std::stable_sort(edited.begin(), edited.end(), newerFirst);
    std::stable_sort(unedited.begin(), unedited.end(), newerFirst);
    // With two edited and four unedited dictations and a limit of 3, the result is both edited
    // ones and the newest unedited one.
    edited.insert(edited.end(), unedited.begin(), unedited.end());
    // A negative limit counts as 0 and gives no cases. The size is compared first because `resize`
    // would otherwise fill a short list up with null pointers.
    if (qsizetype(edited.size()) > std::max(limit, 0))
        edited.resize(size_t(std::max(limit, 0)));
    return edited;
}

// The text is cut first and masked afterwards, so `textLimit` applies to the text as dictated, and
// the markers can make the result slightly longer or shorter.
QString LearningAnalyzer::prepareCaseText(const QString& text, bool scrub)
{
    QString out = text_counting::prefix(text, textLimit);
    if (scrub) {
        // Takes runs of four digits or more: "room 204" stays, "5551234" becomes "[NUM]". With
        // Unicode properties on, digits of other scripts count too, as do accented letters in the
        // address pattern below. Both patterns are static, so they are built once.
        static const QRegularExpression number(QStringLiteral("\\d{4,}"),
                                               QRegularExpression::UseUnicodePropertiesOption);
        static const QRegularExpression email(QStringLiteral("[\\w.\\-]+@[\\w.\\-]+"),
                                              QRegularExpression::UseUnicodePropertiesOption);
        out.replace(number, QStringLiteral("[NUM]"));
        out.replace(email, QStringLiteral("[EMAIL]"));
    }
    return out;
}

// Builds the data set that the system prompt describes; its key names must match the ones
// mentioned there. `scrub` acts on the prompt texts and the case texts, while dictionary terms,
// pronunciations, prompt names and mode names go in as they are.
QByteArray LearningAnalyzer::payload(const std::vector<std::shared_ptr<Transcription>>& cases,
                                     const std::vector<std::shared_ptr<DictionaryEntry>>& dictionary,
                                     const std::vector<std::shared_ptr<PromptPreset>>& prompts, bool scrub)
{
    QJsonArray dictionaryJSON;
    for (const auto& e : dictionary)
        dictionaryJSON.append(
            QJsonObject{{QStringLiteral("term"), e->term},
                        {QStringLiteral("pronunciations"), QJsonArray::fromStringList(e->pronunciations())},
                        {QStringLiteral("scopes"), scopeNames(e->scopesRaw)},
                        {QStringLiteral("isPinned"), e->isPinned}});
    QJsonArray promptsJSON;
    for (const auto& p : prompts)
        promptsJSON.append(QJsonObject{{QStringLiteral("name"), p->name},
                                       {QStringLiteral("prompt"), prepareCaseText(p->prompt, scrub)}});
    QJsonArray casesJSON;
    for (const auto& t : cases) {
        const bool edited = t->hasUserEdit();
        // A stage that was not recorded borrows the text of the stage before it: without
        // replacements, "afterReplace" repeats the raw text, and without raw text both show the
        // final text. A missing AI output becomes an empty string instead, so the model can tell
        // that no rewrite took place.
        QJsonObject c{{QStringLiteral("raw"), prepareCaseText(t->rawWhisperText.value_or(t->text), scrub)},
                      {QStringLiteral("afterReplace"),
                       prepareCaseText(t->afterReplacementsText.value_or(t->rawWhisperText.value_or(t->text)), scrub)},
                      {QStringLiteral("aiOutput"), prepareCaseText(t->aiText().value_or(QString()), scrub)},
                      {QStringLiteral("edited"), edited},
                      {QStringLiteral("modeName"), t->modeName}};
        // The key exists only for edited cases, as the system prompt promises.
        if (edited)
            c.insert(QStringLiteral("userEdit"), prepareCaseText(t->userEditedText.value_or(t->text), scrub));
        casesJSON.append(c);
    }
    const QJsonObject root{{QStringLiteral("existingDictionary"), dictionaryJSON},
                           {QStringLiteral("existingPrompts"), promptsJSON},
                           {QStringLiteral("cases"), casesJSON}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// If the bytes are not valid UTF-8, the model gets an empty object in their place, so the message
// still holds well-formed JSON.
QString LearningAnalyzer::userMessage(const QByteArray& payloadJSON)
{
    const QString json = strict_utf8::decode(payloadJSON).value_or(QStringLiteral("{}"));
    return QStringLiteral("Analyze this dataset and return suggestions per the format in the system prompt.\n\n")
        + json;
}

// A contract with the decoder as much as an instruction. Renaming "title" here alone would make
// `decodeEnvelope` reject every reply, and renaming "ruleText" would make `makeSuggestion` drop
// every rule. Limits stated in the text, such as three style rules at most, are requests to the
// model; the decoder does not count.
const QString& LearningAnalyzer::systemPrompt()
{
    static const QString text =
        QStringList{
            QStringLiteral("You are a dictation pipeline tuning assistant. The user runs a voice → Whisper → "
                           "deterministic find-replace → optional AI rewrite pipeline. You receive:"),
            QStringLiteral("  • the user's existing dictionary (canonical terms, pronunciations,     scopes)"),
            QStringLiteral("  • the user's existing rewrite PROMPTS (`existingPrompts`): the     instructions they "
                           "ALREADY give the rewrite model."),
            QStringLiteral("  • N cases, each containing: raw Whisper text, text after find-replace,     text after AI "
                           "rewrite, the user's final hand-edit (when `edited` is     true), and the mode used."),
            QString(),
            QStringLiteral(
                "Your PRIMARY output is style rules: durable, reusable writing instructions that will be injected into "
                "the AI rewrite system prompt for every future dictation. Learn the user's voice: tone, formality, "
                "punctuation habits, formatting (lists, paragraphs), greetings/sign-offs, language quirks, how they "
                "want filler words / hesitations / self-corrections handled."),
            QStringLiteral("  • Edited cases are ground truth: whatever the user changed by hand is a     strong "
                           "signal of a preference the pipeline keeps missing."),
            QStringLiteral("  • Unedited cases still teach you the user's topics, vocabulary and     natural style — "
                           "derive rules that help the rewrite preserve and     polish that style."),
            QString(),
            QStringLiteral("Use `newEntry` ONLY for genuine vocabulary: proper nouns, jargon, brand names that Whisper "
                           "mishears. Vocabulary is NOT style — never encode a style preference as a dictionary entry, "
                           "and never suggest a find-replace for something a style rule expresses better."),
            QString(),
            QStringLiteral("Output STRICT JSON with this exact shape:"),
            QStringLiteral("{"),
            QStringLiteral("  \"suggestions\": ["),
            QStringLiteral("    {"),
            QStringLiteral("      \"kind\": \"styleRule\","),
            QStringLiteral("      \"title\": \"Short label\","),
            QStringLiteral("      \"rationale\": \"Why this helps, citing the cases (e.g. case 3, 7).\","),
            QStringLiteral(
                "      \"ruleText\": \"One concise imperative instruction for the rewrite model, in English.\""),
            QStringLiteral("    },"),
            QStringLiteral("    {"),
            QStringLiteral("      \"kind\": \"newEntry\","),
            QStringLiteral("      \"title\": \"Short label\","),
            QStringLiteral("      \"rationale\": \"Why this helps, citing the cases.\","),
            QStringLiteral("      \"term\": \"Canonical spelling\","),
            QStringLiteral("      \"pronunciations\": [\"heard variant\", \"...\"],"),
            QStringLiteral("      \"replacement\": null,"),
            QStringLiteral("      \"scopes\": [\"transcription\", \"transformation\"]"),
            QStringLiteral("    }"),
            QStringLiteral("  ]"),
            QStringLiteral("}"),
            QString(),
            QStringLiteral("Rules:"),
            QStringLiteral("  • `ruleText` must be self-contained, specific and actionable (e.g.     \"End emails with "
                           "'Merci, Marc' unless the user dictates another     sign-off.\"), in English, one rule per "
                           "suggestion, max 3 styleRule     suggestions per analysis — only the clearest patterns."),
            QStringLiteral("  • PRESERVE ALL ACCENTS AND DIACRITICS exactly as they appear in the     cases (é è ê à "
                           "ç…). Never strip or ASCII-fold accents in any field,     especially `term`, "
                           "`pronunciations` and `replacement` — the user     dictates in Canadian French."),
            QStringLiteral("  • Use scopes from {transcription, replacement, transformation}."),
            QStringLiteral("  • Only use `replacement` when the same wrong form recurs literally."),
            QStringLiteral("  • Skip suggestions that duplicate an existing dictionary entry."),
            QStringLiteral("  • Do NOT propose a styleRule whose effect an `existingPrompts` entry     ALREADY "
                           "requests — the user would see you suggesting something already     in their prompt. Only "
                           "propose rules that add something genuinely     missing from every existing prompt."),
            QStringLiteral("  • If there is nothing useful to suggest, return {\"suggestions\": []}."),
            QStringLiteral("  • Output JSON only, no markdown fences, no commentary before or after."),
        }
            .join(QLatin1Char('\n'));
    return text;
}

// Has to follow the system prompt, since it overrides the "in English" note "above" it. It starts
// with a blank line so that it stands as a paragraph of its own.
const QString& LearningAnalyzer::frenchSuffix()
{
    static const QString text = QStringLiteral("\n\nLanguage: write ALL fields the user reads — `title`, `rationale` "
                                               "AND `ruleText` — in natural Canadian French. "
                                               "This OVERRIDES any \"in English\" note above: the rewrite model "
                                               "follows French instructions perfectly and the user "
                                               "reads the rule in the app. Still spell proper nouns, brand names and "
                                               "the `term` / `pronunciations` / `replacement` "
                                               "fields exactly as dictated, keeping every accent.");
    return text;
}

// Null means the reply could not be read; an empty vector means it was read and held nothing
// usable. Callers must keep the two apart.
std::optional<std::vector<std::shared_ptr<LearningSuggestion>>> LearningAnalyzer::parseSuggestions(const QString& reply)
{
    // Taking everything from the first "{" to the last "}" strips Markdown fences and remarks
    // around the JSON. A reply cut off in the middle may still contain a "}" from a finished item,
    // but the array then stays open and the JSON parser rejects it.
    const qsizetype open = reply.indexOf(QLatin1Char('{'));
    const qsizetype close = reply.lastIndexOf(QLatin1Char('}'));
    if (open < 0 || close < 0 || close < open)
        return std::nullopt;
    const auto items = decodeEnvelope(reply.mid(open, close - open + 1).toUtf8());
    if (!items)
        return std::nullopt;
    std::vector<std::shared_ptr<LearningSuggestion>> out;
    for (const SuggestionDTO& dto : *items)
        if (auto s = makeSuggestion(dto))
            out.push_back(std::move(s));
    return out;
}

// The counterpart of `makeSuggestion` for the on-device model. Its fields are plain strings, so an
// empty one stands for an absent value and is turned into "none" where the suggestion has an
// optional field.
std::vector<std::shared_ptr<LearningSuggestion>> LearningAnalyzer::suggestionsFrom(const GenSuggestionList& list)
{
    std::vector<std::shared_ptr<LearningSuggestion>> out;
    for (const GenSuggestion& g : list.suggestions) {
        if (g.kind == QLatin1String("newEntry")) {
            if (g.term.isEmpty())
                continue;
            // Pronunciations stay empty and the scopes are fixed at 5, which is transcription (1)
            // plus transformation (4), the pair shown in the system prompt's example.
            out.push_back(std::make_shared<LearningSuggestion>(
                LearningSuggestion::Kind::newEntry, g.title.isEmpty() ? g.term : g.title, g.rationale, g.term,
                QStringList(), g.replacement.isEmpty() ? std::nullopt : std::optional<QString>(g.replacement), 5,
                std::nullopt));
        } else if (g.kind == QLatin1String("styleRule") || g.kind == QLatin1String("promptAdjustment")) {
            if (!g.ruleText.isEmpty())
                out.push_back(styleRule(g.title, g.rationale, g.ruleText));
        }
    }
    return out;
}

// Gives the number of suggestions, or 0 without asking any model when no dictation qualifies. The
// lists are taken by value because they must survive the wait for the model. `context` may be
// null, in which case nothing is stored, but a given one is used after the wait and must live
// until the task ends.
QCoro::Task<Expected<int, Failure>> LearningAnalyzer::analyze(std::vector<std::shared_ptr<Transcription>> dictations,
                                                              AIProvider provider, QString model,
                                                              std::vector<std::shared_ptr<DictionaryEntry>> dictionary,
                                                              std::vector<std::shared_ptr<PromptPreset>> prompts,
                                                              int limit, bool scrub, ModelContext* context)
{
    // The analyzer may be deleted while the model works. The task then still finishes its work on
    // the dictations and only leaves out the state updates.
    QPointer<LearningAnalyzer> self(this);
    setAnalyzing(true);
    setLastError(std::nullopt);

    // Chosen once, before the wait: exactly the cases that were sent are stamped and charged
    // later. The shared pointers keep them alive until then.
    const std::vector<std::shared_ptr<Transcription>> cases = chooseCases(dictations, limit);
    if (cases.empty()) {
        setAnalyzing(false);
        co_return 0;
    }
    const QString message = userMessage(payload(cases, dictionary, prompts, scrub));
    // A copy, because the shared prompt text must not grow by the suffix with each run.
    QString system = systemPrompt();
    if (prefersFrench())
        system += frenchSuffix();

    std::vector<std::shared_ptr<LearningSuggestion>> suggestions;
    std::optional<double> cost;
    std::optional<Failure> failure;
    // A reply cut at the token limit reads as nothing; stamping the cases then would keep their
    // corrections away from every later analysis, so only a decoded reply marks them analysed.
    bool decoded = true;
    if (provider == AIProvider::appleIntelligence) {
        auto generated = co_await generateOnDevice<GenSuggestionList>(message, system);
        if (generated)
            suggestions = suggestionsFrom(*generated);
        else
            failure = generated.error();
    } else {
        // Without a client there is nobody to send the request, so the run ends as cancelled.
        QPointer<LanguageModelClient> client = m_claude;
        if (!client) {
            failure = Failure::cancelled();
        } else {
            const QList<ChatMessage> turns = {ChatMessage::user(message)};
            auto reply = co_await client->send(turns, model, system, maxTokens, provider);
            if (reply) {
                // Read straight after the reply, since the client empties this value when its next
                // call starts. The client is checked again because it may have gone during the
                // wait. The on-device path sets no cost.
                cost = client ? client->lastCostUSD() : std::nullopt;
                auto parsed = parseSuggestions(*reply);
                decoded = parsed.has_value();
                if (parsed)
                    suggestions = std::move(*parsed);
            } else {
                failure = reply.error();
            }
        }
    }
    // Leaves before any stamp is set, so the same dictations qualify again at the next run.
    if (failure) {
        if (self) {
            self->setLastError(failure->localizedDescription());
            self->setAnalyzing(false);
        }
        co_return unexpected(*failure);
    }

    if (context)
        for (const auto& s : suggestions)
            context->insert(s);
    const QDateTime now = Clock::now();
    // A call of 0.03 dollars over 6 cases gives 0.005 each. An unknown or zero cost gives no
    // share, so a dictation without a cost keeps none instead of showing 0.
    const std::optional<double> share =
        cost && *cost > 0 ? std::optional<double>(*cost / double(cases.size())) : std::nullopt;
    for (const auto& t : cases) {
        if (decoded)
            t->analyzedAt = now;
        // Added to what the dictation has already cost: 0.002 becomes 0.007 with a share of 0.005.
        // This holds for an unreadable reply too, since that call was paid for as well.
        if (share)
            t->aiCostUSD = t->aiCostUSD.value_or(0) + *share;
    }
    // One save covers the new suggestions, the stamps and the costs. It comes before the exit for
    // an unreadable reply so that the costs are kept in that case too.
    if (context)
        (void)context->save();
    if (!decoded) {
        const Failure unreadable(APIError::decodingFailed());
        // The error is set before the flag falls, here and at the other exits, so whoever reacts
        // to the end of the analysis already finds the message in place.
        if (self) {
            self->setLastError(unreadable.localizedDescription());
            self->setAnalyzing(false);
        }
        co_return unexpected(unreadable);
    }
    if (self) {
        // A readable reply without usable suggestions counts as success: the caller gets 0, the
        // cases stay marked as analysed, and the message only explains why nothing appeared.
        if (suggestions.empty())
            self->setLastError(L("The analyzer returned no actionable suggestions."));
        self->setAnalyzing(false);
    }
    co_return int(suggestions.size());
}

} // namespace tirn
