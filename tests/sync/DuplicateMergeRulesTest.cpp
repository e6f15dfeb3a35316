// How one copy of a record is folded into the copy that stays.
#include "model/CloudDedupable.h"
#include "model/DeletionTombstone.h"
#include "model/DictionaryEntry.h"
#include "model/LearningSuggestion.h"
#include "model/Note.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "sync/DuplicateMerge.h"

#include <functional>
#include <memory>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

const QDateTime ten = QDateTime::fromString(QStringLiteral("2025-03-01T10:00:00Z"), Qt::ISODate);
const QDateTime eleven = ten.addSecs(3600);

// The salt is set by hand because it decides which copy stays; a random one would make the keeper
// change from run to run.
std::shared_ptr<Note> noteWithSalt(const char* salt)
{
    auto note = std::make_shared<Note>();
    note->dedupSalt = QUuid::fromString(QLatin1String(salt));
    return note;
}

struct RuleCase {
    const char* name;
    std::function<void()> check;
};

// Each rule builds its own records inside its function, so no case sees what another has merged.
const std::vector<RuleCase> ruleCases = {
    {"a digit in the salt beats a letter",
     [] {
         // The lower salt stays, and '9' sorts before 'a' in text as in hexadecimal. The winner is
         // put second so that simply keeping the first row would fail.
         std::vector<std::shared_ptr<Note>> group{noteWithSalt("a0000000-0000-0000-0000-000000000000"),
                                                  noteWithSalt("90000000-0000-0000-0000-000000000000")};
         EXPECT_EQ(dedupKeeperIndex(group), 1);
     }},
    {"equal salts keep the row fetched first",
     [] {
         // Parsing into a QUuid drops the case of the letters, so these two are equal and the
         // lower index is kept.
         std::vector<std::shared_ptr<Note>> group{noteWithSalt("0a000000-0000-0000-0000-000000000000"),
                                                  noteWithSalt("0A000000-0000-0000-0000-000000000000")};
         EXPECT_EQ(dedupKeeperIndex(group), 0);
     }},
    {"modes with equal stamps do not change",
     [] {
         // The duplicate must be strictly later to be copied. At equal stamps nothing crosses
         // over, not even the name of the editing device, which would otherwise no longer match
         // the content.
         TranscriptionMode keeper, duplicate;
         keeper.name = QStringLiteral("Mail");
         duplicate.name = QStringLiteral("Courriel");
         keeper.updatedAt = duplicate.updatedAt = ten;
         duplicate.lastEditedDeviceID = QStringLiteral("B");
         DuplicateMerge::mergeMode(keeper, duplicate);
         EXPECT_EQ(keeper.name, QStringLiteral("Mail"));
         EXPECT_EQ(keeper.lastEditedDeviceID, QString());
     }},
    {"a newer mode keeps the keeper's stored rewrite provider, model and template",
     [] {
         // The provider, model and template stay the keeper's even though the duplicate is an hour
         // newer; the other fields set here follow the newer copy.
         TranscriptionMode keeper, duplicate;
         keeper.updatedAt = ten;
         duplicate.updatedAt = eleven;
         keeper.aiProviderRaw = QStringLiteral("claude");
         keeper.aiModel = QStringLiteral("haiku");
         keeper.promptTemplate = QStringLiteral("garde");
         duplicate.aiProviderRaw = QStringLiteral("openai");
         duplicate.aiModel = QStringLiteral("gpt");
         duplicate.promptTemplate = QStringLiteral("autre");
         // Absent values are copied like any other: the empty name replaces the keeper's, and the
         // missing emoji clears "x".
         duplicate.name = QString();
         duplicate.emoji = std::nullopt;
         keeper.emoji = QStringLiteral("x");
         duplicate.nemotronChunkMs = 560;
         duplicate.sortOrder = 4;
         duplicate.lastEditedDeviceName = QStringLiteral("Portable");
         DuplicateMerge::mergeMode(keeper, duplicate);
         EXPECT_EQ(keeper.aiProviderRaw, QStringLiteral("claude"));
         EXPECT_EQ(keeper.aiModel, QStringLiteral("haiku"));
         EXPECT_EQ(keeper.promptTemplate, QStringLiteral("garde"));
         EXPECT_EQ(keeper.name, QString()); // modes have no blank guard
         EXPECT_FALSE(keeper.emoji.has_value());
         EXPECT_EQ(keeper.nemotronChunkMs, 560);
         EXPECT_EQ(keeper.sortOrder, 4);
         EXPECT_EQ(keeper.updatedAt, eleven);
         EXPECT_EQ(keeper.lastEditedDeviceName, QStringLiteral("Portable"));
     }},
    {"a newer blank note leaves a one-letter title alone",
     [] {
         // A newer note with nothing in it is refused as a whole, so the keeper's date stays at
         // ten too. Taking the date alone would make the old title look like a newer edit.
         Note keeper, duplicate;
         keeper.title = QStringLiteral("A");
         keeper.updatedAt = ten;
         duplicate.updatedAt = eleven;
         DuplicateMerge::mergeNote(keeper, duplicate);
         EXPECT_EQ(keeper.title, QStringLiteral("A"));
         EXPECT_EQ(keeper.updatedAt, ten);
         // The guard protects content only. When the keeper is blank as well there is nothing to
         // lose, so the newer copy's favourite mark and date are taken.
         Note emptyKeeper;
         emptyKeeper.updatedAt = ten;
         duplicate.isFavorite = true;
         DuplicateMerge::mergeNote(emptyKeeper, duplicate);
         EXPECT_TRUE(emptyKeeper.isFavorite);
         EXPECT_EQ(emptyKeeper.updatedAt, eleven);
     }},
    {"a newer note titled with one space is not blank",
     [] {
         // Blank means an empty string, with no trimming: a single space is something the user
         // typed, so it replaces "Titre".
         Note keeper, duplicate;
         keeper.title = QStringLiteral("Titre");
         keeper.updatedAt = ten;
         duplicate.title = QStringLiteral(" ");
         duplicate.updatedAt = eleven;
         DuplicateMerge::mergeNote(keeper, duplicate);
         EXPECT_EQ(keeper.title, QStringLiteral(" "));
     }},
    {"dictionary usage takes the larger count only from a newer duplicate",
     [] {
         // The date is looked at before the count. The older copy's 9 is ignored although it is
         // larger than 7; the newer copy brings its term, but its 3 gives way to the keeper's 7,
         // so a count never falls in a merge.
         DictionaryEntry keeper, newer, older;
         keeper.term = QStringLiteral("Tirn");
         keeper.usageCount = 7;
         keeper.updatedAt = eleven;
         newer.term = QStringLiteral("Tirne");
         newer.usageCount = 3;
         newer.updatedAt = eleven.addSecs(60);
         older.term = QStringLiteral("Vieux");
         older.usageCount = 9;
         older.updatedAt = ten;
         // The older copy goes first, while the keeper still has its first term and date, so the
         // checks after it show that nothing was touched.
         DuplicateMerge::mergeDictionary(keeper, older);
         EXPECT_EQ(keeper.usageCount, 7);
         EXPECT_EQ(keeper.term, QStringLiteral("Tirn"));
         DuplicateMerge::mergeDictionary(keeper, newer);
         EXPECT_EQ(keeper.usageCount, 7);
         EXPECT_EQ(keeper.term, QStringLiteral("Tirne"));
     }},
    {"a dictation with text A meeting an edited copy ends with B, and a fix count of 0 stays",
     [] {
         // Here gaps are filled instead of dates being compared. The duplicate's user edit brings
         // its text along, B over A, and the missing word count and audio are filled in. A fix
         // count of 0 is a value and not a gap, so 4 does not replace it. The two flags stay true
         // when either copy has them set.
         Transcription keeper, duplicate;
         keeper.text = QStringLiteral("A");
         keeper.aiFixCount = 0;
         keeper.isCloudStarred = true;
         duplicate.text = QStringLiteral("B");
         duplicate.userEditedText = QStringLiteral("B");
         duplicate.aiFixCount = 4;
         duplicate.storedWordCount = 12;
         duplicate.audioData = QByteArray("son");
         duplicate.wasSentToComputers = true;
         DuplicateMerge::mergeTranscription(keeper, duplicate);
         EXPECT_EQ(keeper.text, QStringLiteral("B"));
         EXPECT_EQ(keeper.userEditedText, QStringLiteral("B"));
         EXPECT_EQ(keeper.aiFixCount, 0);
         EXPECT_EQ(keeper.storedWordCount, 12);
         EXPECT_EQ(keeper.audioData, QByteArray("son"));
         EXPECT_TRUE(keeper.isCloudStarred);
         EXPECT_TRUE(keeper.wasSentToComputers);
     }},
    {"a purged dictation takes its words back and loses its purge date",
     [] {
         // The purge date has to go when the words come back, or the record would hold text while
         // still being marked as purged.
         Transcription keeper, duplicate;
         keeper.purgedAt = ten;
         duplicate.text = QStringLiteral("mots");
         duplicate.rawWhisperText = QStringLiteral("brut");
         DuplicateMerge::mergeTranscription(keeper, duplicate);
         EXPECT_EQ(keeper.text, QStringLiteral("mots"));
         EXPECT_EQ(keeper.rawWhisperText, QStringLiteral("brut"));
         EXPECT_FALSE(keeper.purgedAt.has_value());
     }},
    {"two tombstones keep the later date",
     [] {
         // Each order is tried, since the keeper may hold either date and the result must not
         // depend on which row stayed.
         DeletionTombstone early, late;
         early.deletedAt = ten;
         late.deletedAt = eleven;
         DeletionTombstone keeper = early;
         DuplicateMerge::mergeTombstone(keeper, late);
         EXPECT_EQ(keeper.deletedAt, eleven);
         keeper = late;
         DuplicateMerge::mergeTombstone(keeper, early);
         EXPECT_EQ(keeper.deletedAt, eleven);
     }},
    {"two counts of one deletion written far ahead keep the earlier count and the written date",
     [] {
         // The shared written date marks these as one deletion, so the usual rule of the later
         // date is turned round: ten stays against eleven, and against the copy whose only date is
         // 2099.
         const QDateTime written(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC);
         DeletionTombstone early, late, asWritten;
         early.deletedAt = ten;
         early.writtenAt = written;
         late.deletedAt = eleven;
         late.writtenAt = written;
         asWritten.deletedAt = written;
         // Each of the two others is merged with `early` both as keeper and as duplicate. The
         // keeper is a fresh copy each time, as a merge changes it.
         for (const DeletionTombstone* other : {&late, &asWritten}) {
             DeletionTombstone keeper = *other;
             DuplicateMerge::mergeTombstone(keeper, early);
             EXPECT_EQ(keeper.deletedAt, ten);
             EXPECT_EQ(keeper.writtenAt, std::optional<QDateTime>(written));
             keeper = early;
             DuplicateMerge::mergeTombstone(keeper, *other);
             EXPECT_EQ(keeper.deletedAt, ten);
             EXPECT_EQ(keeper.writtenAt, std::optional<QDateTime>(written));
         }
     }},
    {"pending meeting accepted ends accepted; a decision is never changed",
     [] {
         // A suggestion still undecided takes the decided copy's state as a whole, its absent
         // preset included, so the random preset id set on the keeper is cleared.
         LearningSuggestion keeper, accepted, rejected;
         accepted.statusRaw = QStringLiteral("accepted");
         accepted.reviewedAt = eleven;
         keeper.appliedToPresetID = QUuid::createUuid();
         rejected.statusRaw = QStringLiteral("rejected");
         DuplicateMerge::mergeLearning(keeper, accepted);
         EXPECT_EQ(keeper.statusRaw, QStringLiteral("accepted"));
         EXPECT_EQ(keeper.reviewedAt, eleven);
         EXPECT_FALSE(keeper.appliedToPresetID.has_value());
         // The keeper is accepted by now, from the merge above, so the rejected copy arrives too
         // late to change it.
         DuplicateMerge::mergeLearning(keeper, rejected);
         EXPECT_EQ(keeper.statusRaw, QStringLiteral("accepted"));
     }},
};

} // namespace

TEST(DuplicateMergeRules, Cases)
{
    for (const auto& c : ruleCases) {
        // The cases share one test, so the trace puts the name of the case in each failure
        // message. A failed EXPECT does not stop the loop, and the remaining rules are still
        // checked.
        SCOPED_TRACE(c.name);
        c.check();
    }
}
