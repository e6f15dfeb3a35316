/*
 * Checks a dictation record: its defaults, its counts, the texts it keeps from each stage, the
 * purge of its content and the path of its audio file. Most tests build records with make, which
 * fixes what they don't look at. The stage texts tie the tests together, since the spoken text,
 * the counts, the user's edit and the purge all depend on which of them is present. The purge is
 * also followed in the debug log, which must be flushed before it is read.
 */
#include "model/Transcription.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/TextCounting.h"

#include <gtest/gtest.h>

using namespace tirn;

namespace {

// The optional texts come in the order of the stages: as transcribed, after the replacements, from
// the AI. One left out stays without a value, which the record treats differently from a text that
// is there.
Transcription make(const QString& text, std::optional<QString> raw = {}, std::optional<QString> after = {},
                   std::optional<QString> ai = {}, bool enhanced = false)
{
    return Transcription(text, 2.0, QStringLiteral("Normal"), QStringLiteral("groq"),
                         QStringLiteral("whisper-large-v3-turbo"), enhanced, false, raw, after, ai);
}

TEST(Transcription, NewRecordDefaults)
{
    // The odd 123 milliseconds show that the creation date is not rounded to the second.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1765000000123, Qt::UTC);
    Clock::setOverride([now] { return now; });
    Transcription t(QStringLiteral("bonjour"), 3.5, QStringLiteral("Email"), QStringLiteral("openai"),
                    QStringLiteral("gpt-4o-transcribe"), true, true, QStringLiteral("brut"), QStringLiteral("remplacé"),
                    QStringLiteral("ia"), 2, QStringLiteral("work"));
    Clock::clearOverride();
    EXPECT_FALSE(t.id.isNull());
    EXPECT_FALSE(t.dedupSalt.isNull());
    EXPECT_NE(t.id, t.dedupSalt);
    EXPECT_EQ(t.createdAt, now);
    EXPECT_FALSE(t.userEditedText);
    EXPECT_FALSE(t.analyzedAt);
    EXPECT_EQ(t.aiFixCount, 2);
    EXPECT_EQ(t.categoryRaw, QStringLiteral("work"));
    EXPECT_TRUE(t.isCloudStarred);
    EXPECT_FALSE(t.purgedAt || t.storedWordCount || t.audioData || t.audioFileName);
    EXPECT_FALSE(t.wasMadeOffline || t.wasSentToComputers);
    Transcription u;
    EXPECT_NE(u.id, t.id);
    EXPECT_EQ(u.text, QString());
    EXPECT_EQ(u.duration, 0);
}

TEST(Transcription, WordAndCharacterCounts)
{
    // Two code units that count as one character, as the letter and its combining accent form one
    // grapheme.
    const QString eAcute = QStringLiteral("e") + QChar(0x0301);
    // Family: man ZWJ woman ZWJ girl ZWJ boy.
    const QString family = QString::fromUtf8(
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6");
    // Two regional indicators, which together make one flag and so one character.
    const QString flag = QString::fromUtf8("\xF0\x9F\x87\xA8\xF0\x9F\x87\xA6");
    // Words are runs between white space; characters are graphemes, white space included. "  hello
    // world " gives 2 + 5 + 3 + 5 + 1 = 16 characters and 2 words. The family, seven code points
    // joined by zero-width joiners, is one of each. In the row of five words the separators are a
    // no-break space, a line separator, an ideographic space and a next-line character: 21 letters
    // and 4 separators make 25.
    const struct {
        QString text;
        qint64 words;
        qint64 characters;
    } cases[] = {
        {QStringLiteral("  hello   world "), 2, 16},
        {QString(), 0, 0},
        {QStringLiteral(" \n\t "), 0, 4},
        {eAcute, 1, 1},
        {QStringLiteral("caf") + eAcute + QStringLiteral(" noir"), 2, 9},
        {family, 1, 1},
        {family + QStringLiteral(" ") + flag, 2, 3},
        {QStringLiteral("a\r\nb"), 2, 3}, // CR LF is one character
        {QStringLiteral("un") + QChar(0x00A0) + QStringLiteral("deux") + QChar(0x2028) + QStringLiteral("trois")
             + QChar(0x3000) + QStringLiteral("quatre") + QChar(0x0085) + QStringLiteral("cinq"),
         5, 25},
        {QStringLiteral("mot") + QChar(0x200B) + QStringLiteral("collé"), 1, 9}, // zero-width space is not white space
        {QStringLiteral(" ") + QChar(0x0301) + QStringLiteral("x"), 1, 2}, // a space carrying an accent still separates
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_counting::words(c.text), c.words) << c.text.toStdString();
        EXPECT_EQ(text_counting::characters(c.text), c.characters) << c.text.toStdString();
    }
}

TEST(Transcription, SpokenTextAndStoredCounts)
{
    // The counts are those of the spoken text, not of the final one: 2 words, though the text has
    // five.
    auto t = make(QStringLiteral("texte final réécrit par IA"), QStringLiteral("  hello   world "));
    EXPECT_EQ(t.spokenText(), QStringLiteral("  hello   world "));
    EXPECT_EQ(t.wordCount(), 2);
    EXPECT_EQ(t.charCount(), 16);

    // A transcribed text of white space only is passed over, here straight to the final text since
    // there is none after the replacements.
    auto blank = make(QStringLiteral("ok"), QStringLiteral("  \n "));
    EXPECT_EQ(blank.spokenText(), QStringLiteral("ok"));
    EXPECT_EQ(blank.wordCount(), 1);
    EXPECT_EQ(blank.charCount(), 2);

    // Between the two comes the text after the replacements, which is preferred to the final text
    // when the transcribed one is blank.
    auto after = make(QStringLiteral("final"), QStringLiteral(" "), QStringLiteral("après remplacement"));
    EXPECT_EQ(after.spokenText(), QStringLiteral("après remplacement"));

    auto empty = make(QString());
    EXPECT_EQ(empty.wordCount(), 0);
    EXPECT_EQ(empty.charCount(), 0);

    // Stored counts win over counting, and a stored 0 is a value like any other: three words in
    // the text, yet wordCount gives 0.
    auto stored = make(QStringLiteral("des mots ici"));
    stored.storedWordCount = 0;
    stored.storedCharCount = 42;
    EXPECT_EQ(stored.wordCount(), 0);
    EXPECT_EQ(stored.charCount(), 42);
}

// The log may already hold purges of other tests, so callers compare the number before and after
// instead of expecting a fixed one. Lines not yet flushed would be missed.
int purgeLines()
{
    debuglog_testing::flush();
    return readDebugLog().count(QStringLiteral("[PURGE] purgeContent("));
}

TEST(Transcription, PurgeOnceFreezesCountsAndEmptiesContent)
{
    auto t = make(QStringLiteral("texte final"), QStringLiteral("un deux trois"), QStringLiteral("un 2 trois"),
                  QStringLiteral("IA"), true);
    t.userEditedText = QStringLiteral("corrigé");
    t.textBeforeTransform = QStringLiteral("avant");
    t.textAfterTransform = QStringLiteral("après");
    t.textTransformDate = Clock::now();
    t.audioData = QByteArray("audio");
    t.pendingRetryMetaJSON = QStringLiteral("{}");
    t.audioFileName = QStringLiteral("a.m4a");
    t.aiFixCount = 3;
    t.storedWordCount = 99; // replaced by the count of the spoken text
    // Taken before the purge, which empties the texts it is counted from. The spoken text is "un
    // deux trois", 3 words and 13 characters.
    const qint64 chars = text_counting::characters(t.spokenText());
    const QUuid id = t.id;

    const int before = purgeLines();
    t.purgeContent(QStringLiteral("detailPane"), QStringLiteral("HistoryView.cpp"));
    EXPECT_EQ(purgeLines(), before + 1);
    debuglog_testing::flush();
    // The line names the record by its id in capitals without braces, then the source file, then
    // the place, the reverse of the argument order.
    EXPECT_TRUE(readDebugLog().contains(QStringLiteral("purgeContent(%1) depuis HistoryView.cpp → detailPane")
                                            .arg(id.toString(QUuid::WithoutBraces).toUpper())));
    EXPECT_EQ(t.storedWordCount, 3);
    EXPECT_EQ(t.storedCharCount, chars);
    EXPECT_EQ(t.text, QString());
    EXPECT_FALSE(t.rawWhisperText || t.afterReplacementsText || t.aiOutputText || t.userEditedText);
    EXPECT_FALSE(t.textBeforeTransform || t.textAfterTransform || t.textTransformDate);
    EXPECT_FALSE(t.audioData || t.pendingRetryMetaJSON);
    EXPECT_TRUE(t.isPurged());
    // The purge takes the content only: the name of the audio file and the facts about the AI's
    // work stay with the record.
    EXPECT_EQ(t.audioFileName, QStringLiteral("a.m4a"));
    EXPECT_EQ(t.aiFixCount, 3);
    EXPECT_TRUE(t.enhancedByAI);

    const QDateTime purgedAt = *t.purgedAt;
    // A second purge must do nothing: no log line, the same date, and above all no new count,
    // which over the emptied texts would turn the frozen 3 into 0.
    t.purgeContent(QStringLiteral("again"), QStringLiteral("x"));
    EXPECT_EQ(purgeLines(), before + 1);
    EXPECT_EQ(*t.purgedAt, purgedAt);
    EXPECT_EQ(t.wordCount(), 3);

    // A record without stored counts gives the same numbers before the purge, counted from its
    // text, and after it, from the stored values: 2 words and 12 characters.
    auto plain = make(QStringLiteral("  deux mots "));
    const qint64 w = plain.wordCount(), c = plain.charCount();
    plain.purgeContent(QStringLiteral("purgeExpired(context:)"), QStringLiteral("Retention.cpp"));
    EXPECT_EQ(plain.wordCount(), w);
    EXPECT_EQ(plain.charCount(), c);
}

TEST(Transcription, StageTextLayers)
{
    // Stage texts are dropped together or not at all: the transcribed text equals the final one,
    // but the other differs, so both stay.
    auto kept = make(QStringLiteral("final"), QStringLiteral("final"), QStringLiteral("autre"));
    kept.dropRedundantStageTexts();
    EXPECT_EQ(kept.rawWhisperText, QStringLiteral("final"));
    EXPECT_EQ(kept.afterReplacementsText, QStringLiteral("autre"));

    auto same = make(QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"), true);
    same.dropRedundantStageTexts();
    EXPECT_FALSE(same.rawWhisperText || same.afterReplacementsText || same.aiOutputText);

    // Without the AI, both earlier stages are filled from the final text and the AI's stays
    // without a value. Dropping then undoes the filling.
    auto bare = make(QStringLiteral("texte"));
    bare.backfillStageTexts();
    EXPECT_EQ(bare.rawWhisperText, QStringLiteral("texte"));
    EXPECT_EQ(bare.afterReplacementsText, QStringLiteral("texte"));
    EXPECT_FALSE(bare.aiOutputText);
    bare.dropRedundantStageTexts();
    EXPECT_FALSE(bare.rawWhisperText || bare.afterReplacementsText || bare.aiOutputText);

    // With the AI, the final text is the AI's own, so it fills that stage, while the text after
    // the replacements is taken from the transcribed one.
    auto enhanced = make(QStringLiteral("ia"), QStringLiteral("brut"), {}, {}, true);
    enhanced.backfillStageTexts();
    EXPECT_EQ(enhanced.afterReplacementsText, QStringLiteral("brut"));
    EXPECT_EQ(enhanced.aiOutputText, QStringLiteral("ia"));
    EXPECT_EQ(enhanced.aiText(), QStringLiteral("ia"));
    EXPECT_EQ(make(QStringLiteral("t")).aiText(), std::nullopt);
    EXPECT_EQ(make(QStringLiteral("t"), QStringLiteral("r")).originalText(), QStringLiteral("r"));
}

TEST(Transcription, UserEdit)
{
    // An edit counts only if it differs from the text it started from, which for an enhanced
    // record is the AI's. An empty edit is none, but one of two spaces is.
    auto t = make(QStringLiteral("final"), QStringLiteral("brut"), {}, QStringLiteral("ia"), true);
    t.userEditedText = QString();
    EXPECT_FALSE(t.hasUserEdit());
    t.userEditedText = QStringLiteral("ia");
    EXPECT_FALSE(t.hasUserEdit());
    t.userEditedText = QStringLiteral("  ");
    EXPECT_TRUE(t.hasUserEdit());

    // Without the AI the comparison is with the transcribed text, so "final", although equal to
    // the record's text, counts as an edit. With no transcribed text either, the record's own text
    // is compared.
    auto raw = make(QStringLiteral("final"), QStringLiteral("brut"));
    raw.userEditedText = QStringLiteral("brut");
    EXPECT_FALSE(raw.hasUserEdit());
    raw.userEditedText = QStringLiteral("final");
    EXPECT_TRUE(raw.hasUserEdit());
    auto plain = make(QStringLiteral("final"));
    plain.userEditedText = QStringLiteral("final");
    EXPECT_FALSE(plain.hasUserEdit());
}

// A name is joined to the archive folder only if it is a plain file name: separators of either
// kind, "..", control characters and a null character are refused. Two dots are refused even
// inside a name, as in "x..m4a", while spaces and accents are allowed.
TEST(Transcription, AudioFileNameIsOnlyAFileInTheArchive)
{
    Transcription t;
    const QString archive = QStringLiteral("/archive");
    const struct {
        std::optional<QString> name;
        bool usable;
    } cases[] = {
        {QStringLiteral("7C1F0E2A-1111-2222-3333-444455556666.m4a"), true},
        {QStringLiteral("dictée 1.m4a"), true},
        {std::nullopt, false},
        {QString(), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("."), false},
        {QStringLiteral("../secret"), false},
        {QStringLiteral("a/b.m4a"), false},
        {QStringLiteral("/etc/passwd"), false},
        {QStringLiteral("a\\b.m4a"), false},
        {QStringLiteral("x..m4a"), false},
        {QStringLiteral("a\nb.m4a"), false},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false},
    };
    for (const auto& c : cases) {
        t.audioFileName = c.name;
        const auto path = t.audioFilePath(archive);
        // A refused name gives no path at all, the same answer as a record without audio, so
        // callers have one case to handle.
        EXPECT_EQ(path.has_value(), c.usable) << c.name.value_or(QStringLiteral("<nil>")).toStdString();
        if (path) {
            EXPECT_EQ(*path, archive + QLatin1Char('/') + *c.name);
        }
    }
}

} // namespace
