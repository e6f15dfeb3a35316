// The exchange document's coding: what a reader accepts and rejects, and what a writer gives.
#include "JsonKeyOrder.h"
#include "backup/BackupJsonWriter.h"
#include "backup/BackupValueForms.h"
#include "backup/DataBackup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

// Upper case, the form the writer gives. The round-trip test lowers it in one entry and checks
// that upper case comes back, so the constant needs letters as well as digits. The entries of the
// minimal document share it, so a repeated identifier is not a reason for refusal.
const QString kID = QStringLiteral("6F1C2B3A-4D5E-4F60-8172-93A4B5C6D7E8");
// Has the writer's exact form, three fraction digits and Z, and a fraction other than zero, so a
// reader that dropped the milliseconds would be noticed.
const QString kDate = QStringLiteral("2025-03-05T09:41:07.250Z");

// Builds an object from a literal list. The order of the pairs does not matter, since QJsonObject
// sorts its keys itself; a key given twice keeps its last value.
QJsonObject obj(std::initializer_list<QPair<QString, QJsonValue>> members)
{
    QJsonObject o;
    for (const auto& m : members)
        o.insert(m.first, m.second);
    return o;
}

// A document with one entry of every kind, each holding only its required members.
QJsonObject minimalDocument()
{
    // Built anew at each call, so a test can damage its copy without touching another. "stats",
    // "widgetLayouts" and "widgetLayoutsUpdatedAt" are left out, being optional; the other
    // optional lists are present so that the members of their entries get read too.
    QJsonObject d;
    d[QStringLiteral("schema")] = 1;
    d[QStringLiteral("app")] = QStringLiteral("Tirn");
    d[QStringLiteral("exportedAt")] = kDate;
    d[QStringLiteral("prompts")] = QJsonArray{obj(
        {{"id", kID}, {"name", "P"}, {"prompt", "x"}, {"createdAt", kDate}, {"sortOrder", 2}, {"isPinned", false}})};
    // The negative sortOrder and the empty promptTemplate are deliberate edge values: the document
    // has to decode with both.
    d[QStringLiteral("modes")] = QJsonArray{obj({{"id", kID},
                                                 {"name", "M"},
                                                 {"icon", "waveform"},
                                                 {"transcriptionProviderRaw", "groq"},
                                                 {"transcriptionModel", "w"},
                                                 {"enableAIEnhancement", true},
                                                 {"aiProviderRaw", "claude"},
                                                 {"aiModel", "h"},
                                                 {"promptTemplate", ""},
                                                 {"language", "fr"},
                                                 {"trimSilence", false},
                                                 {"liveTranscription", false},
                                                 {"sortOrder", -3},
                                                 {"createdAt", kDate}})};
    d[QStringLiteral("notes")] = QJsonArray{obj({{"id", kID},
                                                 {"title", "T"},
                                                 {"content", "C"},
                                                 {"isFavorite", false},
                                                 {"createdAt", kDate},
                                                 {"updatedAt", kDate}})};
    // A usageCount of -1 is valid here and must come back as -1, while a negative "words" in a
    // stats bucket is refused: the range belongs to the field, not to integers as a whole.
    d[QStringLiteral("dictionary")] = QJsonArray{obj({{"id", kID},
                                                      {"term", "Tirn"},
                                                      {"pronunciationsRaw", ""},
                                                      {"scopesRaw", 3},
                                                      {"isPinned", false},
                                                      {"usageCount", -1},
                                                      {"createdAt", kDate}})};
    // The duration is written as the whole number 2 although the field holds a double, so a reader
    // must take a JSON number without a fraction there.
    d[QStringLiteral("transcriptions")] = QJsonArray{obj({{"id", kID},
                                                          {"text", "bonjour"},
                                                          {"createdAt", kDate},
                                                          {"duration", 2},
                                                          {"modeName", ""},
                                                          {"transcriptionProvider", "groq"},
                                                          {"transcriptionModel", "w"},
                                                          {"enhancedByAI", false},
                                                          {"isCloudStarred", false}})};
    d[QStringLiteral("learning")] = QJsonArray{obj({{"id", kID},
                                                    {"createdAt", kDate},
                                                    {"kindRaw", "newEntry"},
                                                    {"title", "t"},
                                                    {"rationale", "r"},
                                                    {"suggestedScopesRaw", 0},
                                                    {"statusRaw", "pending"}})};
    // A cost of 1e-5 is small enough for a writer to choose exponent form, which then has to
    // survive reading back.
    d[QStringLiteral("usage")] = QJsonArray{obj({{"id", kID},
                                                 {"date", kDate},
                                                 {"providerRaw", "groq"},
                                                 {"model", "w"},
                                                 {"kindRaw", "transcription"},
                                                 {"inputTokens", 0},
                                                 {"outputTokens", 0},
                                                 {"audioSeconds", 1.5},
                                                 {"costUSD", 1e-5}})};
    // The type is carried as plain text: a word such as "autre" is kept as it stands and does not
    // make the reader refuse the entry.
    d[QStringLiteral("tombstones")] = QJsonArray{obj({{"recordID", kID}, {"typeRaw", "autre"}, {"deletedAt", kDate}})};
    d[QStringLiteral("transformStats")] =
        QJsonArray{obj({{"id", kID}, {"fixCount", 1}, {"wordCount", 9}, {"source", "s"}, {"createdAt", kDate}})};
    d[QStringLiteral("statsBuckets")] = QJsonArray{obj({{"id", kID},
                                                        {"year", 2024},
                                                        {"month", 6},
                                                        {"count", 1},
                                                        {"words", 2},
                                                        {"characters", 3},
                                                        {"durationSeconds", 4},
                                                        {"aiFixCount", 0},
                                                        {"enhancedCount", 0},
                                                        {"offlineCount", 0},
                                                        {"sentToComputersCount", 0},
                                                        {"longestWords", 2},
                                                        {"updatedAt", kDate}})};
    // byModelJSON travels as Base64. Its bytes here are the text "not json", which shows that the
    // reader checks the Base64 form and leaves the content unparsed.
    d[QStringLiteral("usageBuckets")] = QJsonArray{obj({{"id", kID},
                                                        {"year", 2024},
                                                        {"month", 6},
                                                        {"day", 1},
                                                        {"callCount", 1},
                                                        {"inputTokens", 0},
                                                        {"outputTokens", 0},
                                                        {"audioSeconds", 0},
                                                        {"costUSD", 0},
                                                        {"byModelJSON", "bm90IGpzb24="},
                                                        {"updatedAt", kDate}})};
    return d;
}

QByteArray bytes(const QJsonObject& o)
{
    // toJson() without an argument indents, so the reader is fed text with layout; the densest
    // form has its own test.
    return QJsonDocument(o).toJson();
}

// Changes the member `key` of the first entry of `list` (null QJsonValue::Undefined removes it).
void setEntryMember(QJsonObject& d, const QString& list, const QString& key, const QJsonValue& v)
{
    // toArray() and toObject() give copies, so a change reaches the document only through the two
    // assignments at the end. The list must exist and hold an entry, because index 0 is used
    // without a check.
    QJsonArray a = d[list].toArray();
    QJsonObject e = a[0].toObject();
    // Only Undefined removes the member. A JSON null goes to the other branch and is stored as
    // null, which lets tests tell a missing member from one that is present but null.
    if (v.isUndefined())
        e.remove(key);
    else
        e[key] = v;
    a[0] = e;
    d[list] = a;
}

// One way to break the minimal document and the error it must give. The path is written as list,
// index in brackets, then member, as in "notes[0].updatedAt". A null description means that the
// text is not compared.
struct Rejected {
    const char* name;
    std::function<void(QJsonObject&)> change;
    const char* path;
    BackupCodingError::Kind kind;
    const char* description; // exact, when given
};

TEST(BackupDocument, ReaderRejectsTheWholeDocumentNamingTheFailingMember)
{
    using K = BackupCodingError::Kind;
    // Some lambdas below capture this by reference, so it has to be declared before the table and
    // outlive it.
    const QJsonValue gone = QJsonValue(QJsonValue::Undefined);
    // The kinds divide as follows: keyNotFound for an absent member, valueNotFound for a required
    // one that is null, typeMismatch for the wrong JSON type, dataCorrupted for the right type
    // with unusable content. A date given as a number is thus a typeMismatch, and a date string
    // without a time is dataCorrupted.
    const std::vector<Rejected> cases{
        {"no usage", [](QJsonObject& d) { d.remove(QStringLiteral("usage")); }, "usage", K::keyNotFound, nullptr},
        {"prompts null", [](QJsonObject& d) { d[QStringLiteral("prompts")] = QJsonValue(); }, "prompts",
         K::valueNotFound, nullptr},
        {"note without updatedAt",
         [&](QJsonObject& d) { setEntryMember(d, QStringLiteral("notes"), QStringLiteral("updatedAt"), gone); },
         "notes[0].updatedAt", K::keyNotFound, nullptr},
        {"calendar date alone",
         [](QJsonObject& d) {
             setEntryMember(d, QStringLiteral("prompts"), QStringLiteral("createdAt"), QStringLiteral("2025-03-05"));
         },
         "prompts[0].createdAt", K::dataCorrupted, "Date ISO 8601 invalide : 2025-03-05"},
        {"numeric date",
         [](QJsonObject& d) { setEntryMember(d, QStringLiteral("usage"), QStringLiteral("date"), 1741167667); },
         "usage[0].date", K::typeMismatch, nullptr},
        {"braced UUID",
         [](QJsonObject& d) {
             // QUuid::fromString takes the braced form as well, so a reader relying on it alone
             // would let this through; the form has to be checked separately.
             setEntryMember(d, QStringLiteral("modes"), QStringLiteral("id"),
                            QLatin1Char('{') + kID + QLatin1Char('}'));
         },
         "modes[0].id", K::dataCorrupted, nullptr},
        {"fractional sortOrder",
         [](QJsonObject& d) { setEntryMember(d, QStringLiteral("prompts"), QStringLiteral("sortOrder"), 1.5); },
         "prompts[0].sortOrder", K::dataCorrupted, nullptr},
        {"Base64 without padding",
         [](QJsonObject& d) {
             // The valid text has 12 characters; without its "=" 11 remain, which is not a
             // multiple of four.
             setEntryMember(d, QStringLiteral("usageBuckets"), QStringLiteral("byModelJSON"),
                            QStringLiteral("bm90IGpzb24"));
         },
         "usageBuckets[0].byModelJSON", K::dataCorrupted, nullptr},
        {"Base64 with a foreign letter",
         [](QJsonObject& d) {
             // Still 12 characters with correct padding, so only the "*" can cause the refusal. A
             // lenient decoder that skips foreign letters would fail this case.
             setEntryMember(d, QStringLiteral("usageBuckets"), QStringLiteral("byModelJSON"),
                            QStringLiteral("bm90*GpzbA=="));
         },
         "usageBuckets[0].byModelJSON", K::dataCorrupted, nullptr},
        {"learning without suggestedScopesRaw",
         [&](QJsonObject& d) {
             // The minimal document holds 0 here, a valid value, so an absent member must be
             // reported and not quietly read as 0.
             setEntryMember(d, QStringLiteral("learning"), QStringLiteral("suggestedScopesRaw"), gone);
         },
         "learning[0].suggestedScopesRaw", K::keyNotFound, nullptr},
        {"bucket without updatedAt",
         [&](QJsonObject& d) { setEntryMember(d, QStringLiteral("statsBuckets"), QStringLiteral("updatedAt"), gone); },
         "statsBuckets[0].updatedAt", K::keyNotFound, nullptr},
        {"boolean as number",
         [](QJsonObject& d) { setEntryMember(d, QStringLiteral("notes"), QStringLiteral("isFavorite"), 0); },
         "notes[0].isFavorite", K::typeMismatch, "Type inattendu : booléen attendu"},
        {"stats member missing",
         [](QJsonObject& d) {
             // Several members of stats are missing at once. The path names totalWords, so the
             // order in which the reader looks for members is part of what this case fixes.
             d[QStringLiteral("stats")] = obj({{"totalCount", 1}});
         },
         "stats.totalWords", K::keyNotFound, nullptr},
        {"date with two fraction digits",
         [](QJsonObject& d) { d[QStringLiteral("exportedAt")] = QStringLiteral("2025-03-05T09:41:07.25Z"); },
         "exportedAt", K::dataCorrupted, "Date ISO 8601 invalide : 2025-03-05T09:41:07.25Z"},
        {"widget layout of numbers",
         [](QJsonObject& d) {
             // The path goes on into the inner array: the key "small", then the index of the
             // element that is not a string.
             d[QStringLiteral("widgetLayouts")] = obj({{"small", QJsonArray{1}}});
         },
         "widgetLayouts.small[0]", K::typeMismatch, nullptr},
    };
    // The undamaged document must decode first; otherwise a refusal below could come from the base
    // and not from the change.
    ASSERT_TRUE(DataBackup::decode(bytes(minimalDocument())));
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one change from adding to the next, which could move
        // the error to another member.
        QJsonObject d = minimalDocument();
        c.change(d);
        const auto decoded = DataBackup::decode(bytes(d));
        // error() may be read only when there is no value, so this check has to stop the test. The
        // comparisons after it use EXPECT, so one wrong case does not hide the following ones.
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error().codingPath, QString::fromLatin1(c.path)) << c.name;
        EXPECT_EQ(decoded.error().kind, c.kind) << c.name;
        if (c.description) {
            EXPECT_EQ(decoded.error().description, QString::fromUtf8(c.description)) << c.name;
        }
    }
    // The first text does not parse at all; the second is valid JSON, but its root is an array and
    // not an object.
    EXPECT_FALSE(DataBackup::decode("not json"));
    EXPECT_FALSE(DataBackup::decode("[1, 2]"));
}

TEST(BackupDocument, ReaderAcceptsTheAllowedVariations)
{
    // Optional members missing.
    const auto minimal = DataBackup::decode(bytes(minimalDocument()));
    ASSERT_TRUE(minimal);
    // An absent optional member must read as no value, not as a default such as false, 0 or an
    // empty date.
    EXPECT_FALSE(minimal->prompts[0].updatedAt.has_value());
    EXPECT_FALSE(minimal->modes[0].sendsDictionaryBias.has_value());
    EXPECT_FALSE(minimal->transcriptions[0].wasMadeOffline.has_value());
    EXPECT_FALSE(minimal->statsBuckets->at(0).fallbackCount.has_value());
    EXPECT_EQ(minimal->tombstones->at(0).typeRaw, QStringLiteral("autre"));
    EXPECT_EQ(minimal->dictionary[0].usageCount, -1);
    EXPECT_EQ(minimal->usageBuckets->at(0).byModelJSON, std::optional<QByteArray>("not json"));

    QJsonObject withoutOptionals = minimalDocument();
    // These five can go without an error, whereas removing "usage" is refused in the test above.
    // The required lists stay in place.
    for (const char* key : {"stats", "tombstones", "transformStats", "statsBuckets", "usageBuckets"})
        withoutOptionals.remove(QString::fromLatin1(key));
    const auto bare = DataBackup::decode(bytes(withoutOptionals));
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->stats || bare->tombstones || bare->transformStats || bare->statsBuckets || bare->usageBuckets
                 || bare->widgetLayouts || bare->widgetLayoutsUpdatedAt);

    // The same members as null, an unknown member, schema 2, a lower-case identifier and the
    // two other date forms.
    QJsonObject d = minimalDocument();
    // For an optional member null means the same as absent. For a required one such as "prompts"
    // it is an error, as the rejection table shows.
    for (const char* key : {"stats", "tombstones", "transformStats", "statsBuckets", "usageBuckets", "widgetLayouts",
                            "widgetLayoutsUpdatedAt"})
        d[QString::fromLatin1(key)] = QJsonValue();
    // A higher schema number and another app name do not stop the reading; the number is kept as
    // read and not brought back to 1.
    d[QStringLiteral("schema")] = 2;
    d[QStringLiteral("app")] = QStringLiteral("Autre");
    d[QStringLiteral("futureMember")] = QStringLiteral("?");
    setEntryMember(d, QStringLiteral("prompts"), QStringLiteral("updatedAt"), QJsonValue());
    setEntryMember(d, QStringLiteral("prompts"), QStringLiteral("unknown"), 42);
    setEntryMember(d, QStringLiteral("notes"), QStringLiteral("id"), kID.toLower());
    setEntryMember(d, QStringLiteral("notes"), QStringLiteral("createdAt"), QStringLiteral("2025-03-05T09:41:07Z"));
    // 11:41:07.250 at +02:00 is 09:41:07.250 in UTC, the instant expected below.
    setEntryMember(d, QStringLiteral("notes"), QStringLiteral("updatedAt"),
                   QStringLiteral("2025-03-05T11:41:07.250+02:00"));
    const auto varied = DataBackup::decode(bytes(d));
    // The streamed message is evaluated only when the assertion fails, so error() is not called on
    // a result that holds a value.
    ASSERT_TRUE(varied) << varied.error().localizedDescription().toStdString();
    EXPECT_EQ(varied->schema, 2);
    EXPECT_FALSE(varied->stats || varied->tombstones || varied->widgetLayouts || varied->widgetLayoutsUpdatedAt);
    EXPECT_FALSE(varied->prompts[0].updatedAt.has_value());
    EXPECT_EQ(varied->notes[0].id, QUuid::fromString(kID));
    // The form without a fraction reads as zero milliseconds, which the writer later spells out as
    // ".000".
    EXPECT_EQ(varied->notes[0].createdAt, QDateTime(QDate(2025, 3, 5), QTime(9, 41, 7), Qt::UTC));
    EXPECT_EQ(varied->notes[0].updatedAt, QDateTime(QDate(2025, 3, 5), QTime(9, 41, 7, 250), Qt::UTC));

    // Written again: upper case, milliseconds and Z; nulls and unknown members are gone.
    const auto again = DataBackup::encode(*varied);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->contains(kID.toUtf8()));
    EXPECT_FALSE(again->contains(kID.toLower().toUtf8()));
    EXPECT_TRUE(again->contains("\"createdAt\": \"2025-03-05T09:41:07.000Z\""));
    // A plain substring search over the whole text. It works because no key or string of the
    // minimal document contains "null" or "unknown"; adding one that does would break these
    // checks.
    EXPECT_FALSE(again->contains("null"));
    EXPECT_FALSE(again->contains("unknown"));
    EXPECT_FALSE(again->contains("futureMember"));
}

// A tombstone counted from another date than its deleter wrote carries that date as "writtenAt";
// one without it reads as before, and a member a later version adds is passed over.
TEST(BackupDocument, ATombstoneCarriesTheDateItsDeleterWroteWhenItCountsFromAnother)
{
    const QDateTime written(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC);
    QJsonObject d = minimalDocument();
    // Replaces the single tombstone with two that share recordID and type. Both must come back, in
    // order: decoding does not merge duplicates.
    d[QStringLiteral("tombstones")] = QJsonArray{
        obj({{"recordID", kID}, {"typeRaw", "note"}, {"deletedAt", kDate}, {"writtenAt", "2099-01-01T00:00:00.000Z"}}),
        obj({{"recordID", kID}, {"typeRaw", "note"}, {"deletedAt", kDate}, {"laterMember", 7}})};
    const auto read = DataBackup::decode(bytes(d));
    ASSERT_TRUE(read) << read.error().localizedDescription().toStdString();
    ASSERT_EQ(read->tombstones->size(), 2u);
    EXPECT_EQ(read->tombstones->at(0).writtenAt, std::optional<QDateTime>(written));
    EXPECT_FALSE(read->tombstones->at(1).writtenAt.has_value());
    EXPECT_FALSE(DataBackup::decode(bytes(minimalDocument()))->tombstones->at(0).writtenAt.has_value());

    const auto again = DataBackup::encode(*read);
    ASSERT_TRUE(again);
    // Exactly one occurrence: the tombstone without the date leaves the member out instead of
    // writing null or repeating deletedAt.
    EXPECT_EQ(QByteArray(*again).count("\"writtenAt\": \"2099-01-01T00:00:00.000Z\""), 1);
    EXPECT_FALSE(again->contains("laterMember"));
}

TEST(BackupDocument, WriterSortsEveryObjectAndRepeatsItselfByteForByte)
{
    auto payload = DataBackup::decode(bytes(minimalDocument()));
    ASSERT_TRUE(payload);
    // 12.5, 38.25 and 0.5 are exact in binary but 0.01 is not. The stats are compared for equality
    // after reading back, so the writer must give enough digits to restore the same double.
    payload->stats = BackupStats{3, 40, 200, 12.5, 7, 38.25, 1, 0.01, 0.5};
    // "b" stands before "a" on purpose: sorting applies to the keys of objects, while the order of
    // an array is content and must survive. The empty list checks that a key without elements is
    // kept.
    payload->widgetLayouts = QMap<QString, QStringList>{
        {QStringLiteral("small"), {QStringLiteral("b"), QStringLiteral("a")}}, {QStringLiteral("large"), {}}};
    // Mixes what needs an escape in JSON (quote, backslash, line break, tab, other control
    // characters) with what may stand as it is: DEL, accented letters, an emoji made of two UTF-16
    // units, and U+2028.
    payload->transcriptions[0].text = QStringLiteral("ligne\n\"citée\" \\ \t\u0001\u001f\u007f é € 😀 \u2028");
    // A lone surrogate has no UTF-8 form, so the writer has to replace it; it is expected back as
    // U+FFFD with the "x" after it intact.
    payload->notes[0].content = QString(QChar(0xD800)) + QStringLiteral("x"); // half a pair
    const auto first = DataBackup::encode(*payload);
    const auto second = DataBackup::encode(*payload);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(test::firstUnsortedKey(*first), QString());
    // Fixes the layout too: two spaces of indent, one space after the colon, and "app" first
    // although minimalDocument() sets "schema" before it.
    EXPECT_TRUE(first->startsWith("{\n  \"app\": \"Tirn\",\n  \"dictionary\": ["));
    // Any JSON parser reads it back to the same content.
    const auto decoded = DataBackup::decode(*first);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->transcriptions[0].text, payload->transcriptions[0].text);
    EXPECT_EQ(decoded->notes[0].content, QString(QChar(0xFFFD)) + QStringLiteral("x"));
    EXPECT_EQ(decoded->stats, payload->stats);
    EXPECT_EQ(decoded->widgetLayouts, payload->widgetLayouts);
    // The lone surrogate was already replaced in the first writing, so decoding and encoding again
    // must change nothing more.
    EXPECT_EQ(*DataBackup::encode(*decoded), *first);

    // Empty lists are written, as empty arrays.
    BackupPayload empty;
    // Only these two members are set, so the lists keep their initial empty state. Time zero gives
    // the date a known text, 1970-01-01T00:00:00.000Z.
    empty.app = QStringLiteral("Tirn");
    empty.exportedAt = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    const auto none = DataBackup::encode(empty);
    ASSERT_TRUE(none);
    // Just the seven required lists. The optional ones are unset in this payload and so are not
    // expected as empty arrays.
    for (const char* key : {"prompts", "modes", "notes", "dictionary", "transcriptions", "learning", "usage"})
        EXPECT_TRUE(none->contains(QByteArray("\"") + key + "\": []")) << key;
    EXPECT_TRUE(none->contains("\"exportedAt\": \"1970-01-01T00:00:00.000Z\""));
}

// Without its layout a document says the same, byte for byte in its strings, and takes no more
// room than JSON's densest form of it: what another computer wrote densely fits once written back.
TEST(BackupDocument, WithoutItsLayoutTheDocumentSaysTheSameInTheDensestText)
{
    auto payload = DataBackup::decode(bytes(minimalDocument()));
    ASSERT_TRUE(payload);
    payload->stats = BackupStats{3, 40, 200, 12.5, 7, 38.25, 1, 0.01, 0.5};
    // Each text can mislead a scan for layout: spaces inside a string, brackets, colons and commas
    // inside quotes, and a closing backslash. "fin \" is written with two backslashes, so a quote
    // right after them ends the string; a scan that looked only at the byte before would take that
    // quote for an escaped one.
    const QStringList texts = {QStringLiteral("  deux espaces  "), QStringLiteral("fin \\"),
                               QStringLiteral("\"cité\" : { [ , ] }"), QStringLiteral("ligne\n  suite\t é 😀"),
                               QStringLiteral("\\\"\\")};
    payload->transcriptions[0].text = texts.join(QLatin1Char('|'));
    // Joined by "|", the texts mostly sit in the middle of one string. Alone in title and content,
    // they put the backslash and the spaces directly against the closing quote.
    payload->notes[0].title = texts.last();
    payload->notes[0].content = texts.first();
    const auto laidOut = DataBackup::encode(*payload);
    ASSERT_TRUE(laidOut);
    QByteArray dense = *laidOut;
    // removeLayout() works in place, so it gets a copy; the laid-out text is still needed for the
    // comparisons below.
    BackupJsonWriter::removeLayout(dense);
    // A line break inside a string is written as an escape, so a raw one can only be layout. The
    // text "ligne\n  suite" would show a mix-up between the two.
    EXPECT_FALSE(dense.contains('\n'));
    EXPECT_TRUE(dense.startsWith("{\"app\":\"Tirn\",\"dictionary\":["));
    const auto decoded = DataBackup::decode(dense);
    ASSERT_TRUE(decoded) << decoded.error().localizedDescription().toStdString();
    EXPECT_EQ(decoded->transcriptions[0].text, payload->transcriptions[0].text);
    EXPECT_EQ(decoded->notes[0].title, texts.last());
    EXPECT_EQ(decoded->notes[0].content, texts.first());
    EXPECT_EQ(*DataBackup::encode(*decoded), *laidOut);
    // Qt's compact output has no layout either and serves as the measure. It is an upper bound and
    // not an equality, because two writers may spell the same number or character at different
    // lengths.
    EXPECT_LE(dense.size(), QJsonDocument::fromJson(*laidOut).toJson(QJsonDocument::Compact).size());
}

TEST(BackupDocument, NumberThatIsNotFiniteIsWrittenAsTheNearestFiniteOne)
{
    auto payload = DataBackup::decode(bytes(minimalDocument()));
    ASSERT_TRUE(payload);
    const double largest = std::numeric_limits<double>::max();
    // JSON has no infinity or NaN. The infinities become the largest double with their sign; NaN
    // has no nearest number and becomes 0.
    const struct {
        double bad;
        double written;
    } cases[] = {{std::numeric_limits<double>::infinity(), largest},
                 {-std::numeric_limits<double>::infinity(), -largest},
                 {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cases) {
        auto p = *payload;
        p.transcriptions[0].duration = c.bad;
        // Absent from the minimal document, so this also covers an optional number, next to the
        // required duration.
        p.transcriptions[0].aiCostUSD = c.bad;
        const auto encoded = DataBackup::encode(p);
        ASSERT_TRUE(encoded) << c.bad;
        // Read with Qt's parser and not with DataBackup::decode, which refuses a negative duration
        // or one of 1e300 and so would turn down the two largest values written here.
        const QJsonObject t = QJsonDocument::fromJson(*encoded)
                                  .object()
                                  .value(QStringLiteral("transcriptions"))
                                  .toArray()
                                  .at(0)
                                  .toObject();
        EXPECT_EQ(t.value(QStringLiteral("duration")).toDouble(), c.written);
        EXPECT_EQ(t.value(QStringLiteral("aiCostUSD")).toDouble(), c.written);
    }
}

TEST(BackupDocument, ANumberOutOfItsFieldsRangeIsRefusedWithItsPlace)
{
    // Each field is tried with values its type can hold. 9.2e18 is still below 2^63, about
    // 9.223e18, so it fits a signed 64-bit integer and must be refused by the field's own range,
    // not by an overflow. 12.5 and 250 show that ordinary values pass.
    const struct {
        const char* list;
        const char* key;
        double value;
        bool refused;
    } cases[] = {
        {"usage", "costUSD", 1e308, true},
        {"usage", "costUSD", -0.5, true},
        {"usage", "costUSD", 12.5, false},
        {"usage", "inputTokens", 1e18, true},
        {"transcriptions", "duration", -1, true},
        {"transcriptions", "duration", 1e300, true},
        {"transcriptions", "aiFixCount", 9e18, true},
        {"transcriptions", "storedWordCount", 250, false},
        {"statsBuckets", "words", -2, true},
        {"statsBuckets", "words", 9.2e18, true},
    };
    for (const auto& c : cases) {
        QJsonObject root = QJsonDocument::fromJson(bytes(minimalDocument())).object();
        QJsonArray list = root.value(QLatin1String(c.list)).toArray();
        // list.at(0) needs an entry, so an empty list is passed over. minimalDocument() gives the
        // lists named above one entry each.
        if (list.isEmpty())
            continue;
        QJsonObject first = list.at(0).toObject();
        // insert() replaces a member that is there and adds one that is not, such as
        // storedWordCount, which the minimal document leaves out.
        first.insert(QLatin1String(c.key), c.value);
        list.replace(0, first);
        root.insert(QLatin1String(c.list), list);
        const auto decoded = DataBackup::decode(QJsonDocument(root).toJson());
        // Compares both ways: a value that should be refused but is read fails, and so does a good
        // one that is refused.
        EXPECT_EQ(!decoded, c.refused) << c.list << "." << c.key << "=" << c.value;
        if (!decoded && c.refused) {
            EXPECT_EQ(decoded.error().codingPath,
                      QStringLiteral("%1[0].%2").arg(QLatin1String(c.list), QLatin1String(c.key)));
            // Only the start of the message is fixed, so what follows it may vary without breaking
            // the test.
            EXPECT_TRUE(decoded.error().description.startsWith(QStringLiteral("Valeur hors limites")));
        }
    }
}

TEST(BackupDocument, ValueForms)
{
    // Dates: milliseconds in UTC; the offset form and the plain form read; nothing else.
    const QDateTime t(QDate(1969, 12, 31), QTime(23, 59, 59, 7), Qt::UTC);
    // 993 milliseconds before 1970, so the count since the epoch is negative; rounding towards
    // zero would give the wrong second. The 7 must also be padded to "007".
    EXPECT_EQ(BackupValueForms::formatDate(t), QStringLiteral("1969-12-31T23:59:59.007Z"));
    EXPECT_EQ(BackupValueForms::parseDate(BackupValueForms::formatDate(t)), t);
    // A negative offset is added to reach UTC: 00:30 at -01:30 is 02:00.
    EXPECT_EQ(BackupValueForms::parseDate(QStringLiteral("2025-03-05T00:30:00-01:30")),
              QDateTime(QDate(2025, 3, 5), QTime(2, 0), Qt::UTC));
    // In order: no time, no zone, a space for the T, a day that does not exist, hour 24, four
    // fraction digits, a lower-case z, an offset without its colon, a leading sign, and nothing at
    // all.
    for (const char* bad :
         {"2025-03-05", "2025-03-05T09:41:07", "2025-03-05 09:41:07Z", "2025-02-30T09:41:07Z", "2025-03-05T24:00:00Z",
          "2025-03-05T09:41:07.1234Z", "2025-03-05T09:41:07z", "2025-03-05T09:41:07+0200", "+2025-03-05T09:41:07Z", ""})
        EXPECT_FALSE(BackupValueForms::parseDate(QString::fromLatin1(bad)).has_value()) << bad;
    // Identifiers: exactly the hyphenated form.
    EXPECT_TRUE(BackupValueForms::parseUuid(kID.toLower()).has_value());
    // Braced, one character short of 36, without hyphens, and with a letter that is not
    // hexadecimal.
    for (const QString& bad : {QLatin1Char('{') + kID + QLatin1Char('}'), kID.left(35),
                               QString(kID).remove(QLatin1Char('-')), QString(kID).replace(0, 1, QStringLiteral("G"))})
        EXPECT_FALSE(BackupValueForms::parseUuid(bad).has_value()) << bad.toStdString();
    // Base64: padded standard alphabet only.
    EXPECT_EQ(BackupValueForms::parseBase64(QStringLiteral("QQ==")), std::optional<QByteArray>("A"));
    // Empty text is valid and gives an empty array; no value is kept for text that cannot be
    // decoded.
    EXPECT_EQ(BackupValueForms::parseBase64(QString()), std::optional<QByteArray>(QByteArray()));
    // Covers missing padding, one letter alone, which carries 6 bits and so no whole byte, padding
    // before the end, white space, and the "-" and "_" of the URL alphabet. Decoders often let
    // some of these pass, so the form must be checked strictly.
    for (const char* bad : {"QQ", "QQ=", "Q===", "QQ==QQ==", "Q Q=", "QQ\n==", "-_8=", "QQ=A"})
        EXPECT_FALSE(BackupValueForms::parseBase64(QString::fromLatin1(bad)).has_value()) << bad;
}

} // namespace
