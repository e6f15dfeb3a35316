// The learning, retention and language blocks of the settings form, over a real store file
// and the real settings files.
#include "base/Clock.h"
#include "base/Localization.h"
#include "base/PrefersFrench.h"
#include "base/SettingsSuite.h"
#include "core/LogUploader.h"
#include "core/SharedDefaults.h"
#include "model/DeletionTombstone.h"
#include "model/Note.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "platform/WidgetCenter.h"
#include "platform/null/NullWidgetCenter.h"
#include "speech/DictationAudioArchive.h"
#include "support/Await.h"
#include "ui/common/DestructiveConfirmation.h"
#include "ui/settings/LanguageSection.h"
#include "ui/settings/LearningSection.h"
#include "ui/settings/RetentionSection.h"
#include "ui/shell/QtTranslations.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Each test builds a section, works its widgets as a user would, then reads the result from
// outside: the shared settings, a second context on the same store, or the bytes of the settings
// file. The retention tests stop the clock at this instant and date their rows back from it, so
// ages in days are exact. Confirmation boxes and purges come some time after a pick, so the tests
// spin the event loop until they show. The language tests adopt a launch language before building
// a section, because the running interface keeps it until it is reset and adopted again.
const QDateTime retentionNow = QDateTime(QDate(2026, 6, 10), QTime(12, 0), Qt::UTC);

// A pick in a closed list, as the user's choice reaches the section.
void pickRow(QComboBox* picker, const QString& text)
{
    const int index = picker->findText(text);
    // A fatal assertion leaves only this helper: a missing row is reported with its text, the
    // picker stays as it was, and the calling test goes on.
    ASSERT_GE(index, 0) << text.toStdString();
    picker->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user, so it
    // is emitted by hand. It also goes out when the index has not moved, which is how a second
    // pick of the same row is tested.
    Q_EMIT picker->activated(index);
}

// The question a period that deletes asks, answered with its destructive button.
void confirmPurge(RetentionSection& section)
{
    QMessageBox* box = nullptr;
    // The condition stores the pointer and tests it in one step; if no box comes within five
    // seconds the helper returns here, before the null pointer is used.
    ASSERT_TRUE(test::spinUntil([&] { return (box = section.confirmation()) != nullptr; }, 5s));
    DestructiveConfirmation::confirmButton(box)->click();
    // Runs the event loop until the section has let go of the box, two seconds at most. The result
    // is not asserted; callers check what the purge did.
    test::spinUntil([&] { return section.confirmation() == nullptr; }, 2s);
}

// Reads the file itself rather than the values held in memory, so two calls can be compared to
// show that a pick rewrote nothing.
QByteArray standardSettingsBytes()
{
    QFile file(SettingsSuite::standard().filePath());
    // The marker keeps a file that cannot be opened distinct from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

} // namespace

TEST(LearningSection, TheStepperMovesByFiveBetweenFiveAndTwoHundredAndTheSwitchesWriteTheSharedSettings)
{
    LearningSection section;
    EXPECT_EQ(section.heading(), QStringLiteral("Apprentissage"));
    EXPECT_TRUE(section.footer().isEmpty());
    EXPECT_TRUE(section.learningSwitch()->isChecked());
    EXPECT_TRUE(section.scrubSwitch()->isChecked());
    QSpinBox* stepper = section.thresholdStepper();
    EXPECT_EQ(stepper->value(), 30);
    // This tests that the optional is empty, not that the number is zero: the 30 on show is a
    // default that has not been stored.
    EXPECT_FALSE(SharedDefaults::integer(SharedDefaultsKey::learningThreshold)) << "showing writes nothing";

    // One step is worth five: 30 + 5 = 35.
    stepper->stepBy(1);
    EXPECT_EQ(SharedDefaults::integer(SharedDefaultsKey::learningThreshold), 35);
    // 35 - 100 × 5 would be -465, so the value stops at the lower bound, and the bound is what
    // gets stored.
    stepper->stepBy(-100);
    EXPECT_EQ(stepper->value(), 5);
    EXPECT_EQ(SharedDefaults::integer(SharedDefaultsKey::learningThreshold), 5);
    // From 5, a hundred steps would reach 505; the value stops at 200.
    stepper->stepBy(100);
    EXPECT_EQ(stepper->value(), 200);
    EXPECT_EQ(SharedDefaults::integer(SharedDefaultsKey::learningThreshold), 200);

    section.learningSwitch()->click();
    section.scrubSwitch()->click();
    // Compared with false rather than negated: an unset optional differs from false, so this also
    // proves that the click wrote a value.
    EXPECT_EQ(SharedDefaults::boolean(SharedDefaultsKey::learningEnabled), false);
    EXPECT_EQ(SharedDefaults::boolean(SharedDefaultsKey::learningPrivacyScrub), false);

    // Changed elsewhere: the switches follow at the next showing, the number does not.
    SharedDefaults::setBoolean(true, SharedDefaultsKey::learningPrivacyScrub);
    SharedDefaults::setInteger(50, SharedDefaultsKey::learningThreshold);
    // The refresh rereads the switches but leaves the stepper at 200 although 50 is now stored.
    // Only a section built afterwards starts from 50.
    section.refresh();
    EXPECT_TRUE(section.scrubSwitch()->isChecked());
    EXPECT_EQ(stepper->value(), 200);
    EXPECT_EQ(LearningSection(nullptr).thresholdStepper()->value(), 50);
}

// Gives each retention test a stopped clock and a store of its own. Sections are built on the
// container's main context, the one the helpers insert into, so objects held by a test are those
// the section works with.
class RetentionSectionTest : public ::testing::Test {
protected:
    std::shared_ptr<ModelContainer> container;

    void SetUp() override
    {
        // Set before any row is made or section built, so that row dates and the purge limit come
        // from the same instant.
        Clock::setOverride([] { return retentionNow; });
        auto opened = ModelStore::makeLegacyContainer();
        ASSERT_TRUE(opened.has_value());
        container = *opened;
    }
    // The override outlives the fixture object unless it is cleared, and later tests would run at
    // the frozen time.
    void TearDown() override { Clock::clearOverride(); }

    ModelContext& context() { return container->mainContext(); }

    // Archives the audio first, then inserts the row. The row is not saved here: a test must save
    // the context before another connection can read it.
    std::shared_ptr<Transcription> dictationWithAudio(const QString& text, qint64 daysAgo)
    {
        auto t = std::make_shared<Transcription>();
        t->text = text;
        t->createdAt = retentionNow.addDays(-daysAgo);
        // Any bytes will do, since the tests only look at whether the archived file exists.
        t->audioData = QByteArray("m4a bytes");
        EXPECT_TRUE(DictationAudioArchive::save(*t).has_value());
        context().insert(t);
        return t;
    }

    // Only updatedAt is moved back, so the age under test is the time since the last edit.
    std::shared_ptr<Note> note(const QString& content, qint64 daysSinceEdit, bool starred)
    {
        auto n = std::make_shared<Note>(QString(), content, starred);
        n->updatedAt = retentionNow.addDays(-daysSinceEdit);
        context().insert(n);
        return n;
    }

    // What another connection to the same file reads.
    template <typename T>
    std::vector<std::shared_ptr<T>> onDisk()
    {
        // A new context on each call, so the rows come from the store and not from objects the
        // main context already holds.
        auto other = container->makeContext();
        auto rows = other->fetch<T>();
        return rows ? *rows : std::vector<std::shared_ptr<T>>{};
    }
};

// The two dictations lie one day either side of the seven-day limit, so only the one of eight days
// may be emptied.
TEST_F(RetentionSectionTest, SevenDaysEmptiesTheOlderDictationAtOnceAndNeverRestoresIt)
{
    auto older = dictationWithAudio(QStringLiteral("huit jours"), 8);
    auto newer = dictationWithAudio(QStringLiteral("six jours"), 6);
    ASSERT_TRUE(context().save().has_value());
    const QDir audio(*DictationAudioArchive::folderURL());
    // The paths are worked out before the purge, because the purge removes the file name from the
    // older dictation.
    const QString olderFile = audio.filePath(*older->audioFileName);
    const QString newerFile = audio.filePath(*newer->audioFileName);
    ASSERT_TRUE(QFile::exists(olderFile) && QFile::exists(newerFile));

    RetentionSection section(&context());
    EXPECT_EQ(section.heading(), QStringLiteral("Suppression automatique"));
    EXPECT_EQ(section.footer(),
              QStringList{QStringLiteral("Les notes marquées d'une étoile sont toujours conservées.")});
    EXPECT_EQ(section.footerStyle(), SettingsSection::FooterStyle::caption);
    QStringList rows;
    for (int i = 0; i < section.dictationPicker()->count(); ++i)
        rows << section.dictationPicker()->itemText(i);
    EXPECT_EQ(rows, (QStringList{"Jamais", "7 jours", "30 jours", "90 jours", "1 an"}));
    EXPECT_EQ(section.dictationPicker()->currentText(), QStringLiteral("Jamais"));

    pickRow(section.dictationPicker(), QStringLiteral("7 jours"));
    confirmPurge(section);
    EXPECT_EQ(SharedDefaults::integer(SharedDefaultsKey::dictationRetentionDays), 7);
    // The purge empties the dictations on a worker, the window answering meanwhile; at its end
    // the window's own objects take the store's content.
    ASSERT_TRUE(test::spinUntil([&] { return older->isPurged(); }));
    // Both rows are still there: a purged dictation keeps its row and loses its text and audio.
    // Rows are matched by id, as the fetch asks for no order.
    for (const auto& t : onDisk<Transcription>()) {
        if (t->id == older->id) {
            EXPECT_TRUE(t->isPurged());
            EXPECT_TRUE(t->text.isEmpty());
            EXPECT_FALSE(t->audioFileName.has_value());
        } else {
            EXPECT_FALSE(t->isPurged());
            EXPECT_EQ(t->text, QStringLiteral("six jours"));
            EXPECT_EQ(t->audioFileName, newer->audioFileName);
        }
    }
    EXPECT_FALSE(QFile::exists(olderFile));
    EXPECT_TRUE(QFile::exists(newerFile));

    // Going back to "Jamais" is stored as 0, with no question to answer.
    pickRow(section.dictationPicker(), QStringLiteral("Jamais"));
    EXPECT_EQ(SharedDefaults::integer(SharedDefaultsKey::dictationRetentionDays), 0);
    // The text must be empty for the older row and for no other, so one comparison covers both
    // rows.
    for (const auto& t : onDisk<Transcription>())
        EXPECT_EQ(t->text.isEmpty(), t->id == older->id) << "nothing comes back";
}

// Of the three notes only the first is both unstarred and older than 30 days: the 400-day one is
// kept by its star, the 10-day one by its age.
TEST_F(RetentionSectionTest, ThirtyDaysDeletesTheStaleUnstarredNoteWithATombstoneAndKeepsStarredOnes)
{
    auto stale = note(QStringLiteral("oubliée"), 45, false);
    note(QStringLiteral("étoilée ancienne"), 400, true);
    note(QStringLiteral("récente"), 10, false);
    ASSERT_TRUE(context().save().has_value());

    RetentionSection section(&context());
    pickRow(section.notePicker(), QStringLiteral("30 jours"));
    confirmPurge(section);

    EXPECT_EQ(SharedDefaults::integer(SharedDefaultsKey::noteRetentionDays), 30);
    // The purge deletes the notes on a worker, the window answering meanwhile.
    ASSERT_TRUE(test::spinUntil([&] { return onDisk<Note>().size() == 2u; }));
    QStringList left;
    for (const auto& n : onDisk<Note>())
        left << n->content;
    // Gives the fetched rows a fixed order. QString compares code units, so "r" (U+0072) comes
    // before "é" (U+00E9) and "récente" is first.
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("récente"), QStringLiteral("étoilée ancienne")}));
    const auto tombstones = onDisk<DeletionTombstone>();
    // One tombstone for one deleted note: it carries the id of the note that went, and the kept
    // notes leave none.
    ASSERT_EQ(tombstones.size(), 1u);
    EXPECT_EQ(tombstones[0]->recordID, stale->id);
    EXPECT_EQ(tombstones[0]->typeRaw, QStringLiteral("note"));
}

// The steps build on each other: 90 days is confirmed first, the shorter periods are then
// cancelled against it, and the last pick is longer than it.
TEST_F(RetentionSectionTest, AShorterPeriodAsksWithWhatItDeletesNowOrLaterAndALongerOneAppliesAtOnce)
{
    note(QStringLiteral("oubliée"), 45, false);
    note(QStringLiteral("oubliée aussi"), 60, false);
    note(QStringLiteral("étoilée ancienne"), 400, true);
    dictationWithAudio(QStringLiteral("huit jours"), 8);
    ASSERT_TRUE(context().save().has_value());
    RetentionSection section(&context());
    // An absent setting reads as 0, the value that "Jamais" stores, so a period never chosen and
    // one switched off compare alike.
    const auto stored = [](SharedDefaultsKey key) { return SharedDefaults::integer(key).value_or(0); };

    // Nothing older than 90 days but the starred note: nothing goes now, but the two others
    // will, without a question, once they are old enough. Asked all the same.
    pickRow(section.notePicker(), QStringLiteral("90 jours"));
    // QPointer turns null when the box is destroyed, so the test can wait for its end without
    // holding a dangling pointer.
    QPointer<QMessageBox> later;
    ASSERT_TRUE(test::spinUntil([&] { return (later = section.confirmation()) != nullptr; }, 5s));
    EXPECT_EQ(later->text(), QStringLiteral("Supprimer les notes après « 90 jours » ?"));
    EXPECT_TRUE(later->informativeText().contains(QStringLiteral("rien n'est supprimé maintenant")))
        << qPrintable(later->informativeText());
    // Cancel is the default button, so pressing Enter by reflex deletes nothing.
    EXPECT_EQ(later->defaultButton(), DestructiveConfirmation::cancelButton(later));
    EXPECT_EQ(stored(SharedDefaultsKey::noteRetentionDays), 0);
    DestructiveConfirmation::confirmButton(later)->click();
    // Waits for both effects, the box gone and the period stored, before counting the notes.
    EXPECT_TRUE(test::spinUntil([&] { return !later && stored(SharedDefaultsKey::noteRetentionDays) == 90; }, 5s));
    EXPECT_EQ(onDisk<Note>().size(), 3u);

    struct Case {
        QComboBox* picker;
        const char* row;
        const char* title;
        SharedDefaultsKey key;
        const char* shownAfter;
    };
    // With 30 days the notes of 45 and 60 days would go, hence two; the starred one is not
    // counted. The dictation of 8 days is past the 7-day limit. After a cancel each list returns
    // to its period in force: 90 days, confirmed above, for notes, and "Jamais" for dictations.
    const Case cases[] = {
        {section.notePicker(), "30 jours", "Supprimer 2 notes ?", SharedDefaultsKey::noteRetentionDays, "90 jours"},
        {section.dictationPicker(), "7 jours", "Effacer le texte d'une dictée ?",
         SharedDefaultsKey::dictationRetentionDays, "Jamais"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // 90 for the notes and 0 for the dictation; the same number must still be stored after the
        // cancel.
        const qint64 before = stored(c.key);
        pickRow(c.picker, QString::fromUtf8(c.row));
        QPointer<QMessageBox> box;
        ASSERT_TRUE(test::spinUntil([&] { return (box = section.confirmation()) != nullptr; }, 5s));
        EXPECT_EQ(box->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(box->defaultButton(), DestructiveConfirmation::cancelButton(box));
        EXPECT_EQ(stored(c.key), before) << "nothing written before the answer";
        DestructiveConfirmation::cancelButton(box)->click();
        EXPECT_TRUE(test::spinUntil([&] { return !box; }, 2s));
        EXPECT_EQ(c.picker->currentText(), QString::fromUtf8(c.shownAfter));
        EXPECT_EQ(stored(c.key), before);
    }
    EXPECT_EQ(onDisk<Note>().size(), 3u);
    EXPECT_TRUE(onDisk<DeletionTombstone>().empty());
    for (const auto& t : onDisk<Transcription>())
        EXPECT_FALSE(t->isPurged());

    // Longer than the period in force: nothing goes that would not have gone, no question.
    pickRow(section.notePicker(), QStringLiteral("1 an"));
    // 365 is above the 90 in force. The value is awaited first, so the missing box is checked once
    // the pick has been applied.
    EXPECT_TRUE(test::spinUntil([&] { return stored(SharedDefaultsKey::noteRetentionDays) == 365; }, 5s));
    EXPECT_EQ(section.confirmation(), nullptr);
    EXPECT_EQ(onDisk<Note>().size(), 3u);
}

// Installs a widget centre that counts reloads and adopts a launch language for each test. Both
// are shared by the whole process, so TearDown undoes them for the tests that follow.
class LanguageSectionTest : public ::testing::Test {
protected:
    std::shared_ptr<NullWidgetCenter> widgets = std::make_shared<NullWidgetCenter>();

    void SetUp() override
    {
        WidgetCenter::setShared(widgets);
        // This run's language, as the program fixes it at launch.
        Localization::adoptLaunchLanguage();
    }
    void TearDown() override
    {
        Localization::resetLaunchLanguage();
        WidgetCenter::setShared(nullptr);
    }

    // Waits up to two seconds for a visible alert. The result is null if the section opened none,
    // so callers check it before use.
    static QMessageBox* alertOf(LanguageSection& section)
    {
        QMessageBox* alert = nullptr;
        test::spinUntil([&] { return (alert = section.restartAlert()) && alert->isVisible(); }, 2s);
        return alert;
    }
};

TEST_F(LanguageSectionTest, PickingTheStoredChoiceWritesNothingAndShowsNoAlert)
{
    LanguageSection section;
    section.show();
    EXPECT_EQ(section.heading(), QStringLiteral("Langue"));
    EXPECT_EQ(section.footer(), QStringList{QStringLiteral("Prend effet après avoir quitté puis relancé Tirn.")});
    EXPECT_EQ(section.languagePicker()->currentText(), QStringLiteral("Système"));
    // Taken once the section is on screen, so the later comparison covers the pick alone.
    const QByteArray before = standardSettingsBytes();

    pickRow(section.languagePicker(), QStringLiteral("Système"));
    // Nothing signals that an event did not happen, so a fixed delay gives an alert or a write the
    // time to appear.
    test::spinFor(100ms);
    EXPECT_EQ(section.restartAlert(), nullptr);
    EXPECT_EQ(standardSettingsBytes(), before);
    EXPECT_FALSE(SharedDefaults::string(SharedDefaultsKey::appLanguageChoice));
    EXPECT_EQ(widgets->reloadCount(), 0);
}

TEST_F(LanguageSectionTest, EnglishIsStoredUnderBothKeysAndTheListShowsAfterARelaunchOnly)
{
    // A run launched in French.
    SettingsSuite::standard().setStringArray(QStringLiteral("AppleLanguages"), QStringList{QStringLiteral("fr-CA")});
    SettingsSuite::standard().setString(QStringLiteral("murmelbrook.appLanguageChoice"), QStringLiteral("fr-CA"));
    // SetUp has already adopted a language; it is dropped so that the next call reads the French
    // settings written just above.
    Localization::resetLaunchLanguage();
    Localization::adoptLaunchLanguage();
    ASSERT_TRUE(Localization::isFrench());
    LanguageSection section;
    section.show();
    EXPECT_EQ(section.languagePicker()->currentText(), QStringLiteral("Français"));

    pickRow(section.languagePicker(), QStringLiteral("English"));
    // The choice lands in three places: the language list and the choice key of the standard
    // settings, and the shared settings. The widgets are reloaded once for the pick.
    EXPECT_EQ(SettingsSuite::standard().stringArray(QStringLiteral("AppleLanguages")),
              QStringList{QStringLiteral("en")});
    EXPECT_EQ(SettingsSuite::standard().string(QStringLiteral("murmelbrook.appLanguageChoice")), QStringLiteral("en"));
    EXPECT_EQ(SharedDefaults::string(SharedDefaultsKey::appLanguageChoice), QStringLiteral("en"));
    EXPECT_EQ(widgets->reloadCount(), 1);
    QMessageBox* alert = alertOf(section);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Quitte puis relance Tirn pour appliquer la nouvelle langue."));
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Langue changée"));
    ASSERT_EQ(alert->buttons().size(), 1);
    EXPECT_EQ(alert->buttons().first()->text(), QStringLiteral("OK"));

    // The running interface keeps the language it started with.
    EXPECT_TRUE(Localization::isFrench());
    EXPECT_TRUE(prefersFrench());
    EXPECT_EQ(QtTranslations::interfaceLanguage(), QStringLiteral("fr"));
    EXPECT_EQ(L("What's New"), QStringLiteral("Nouveautés"));
    // The privacy page follows the stored choice at once.
    EXPECT_TRUE(LogUploader::privacyPolicyURL().path().contains(QStringLiteral("/en/")));

    alert->buttons().first()->click();
    EXPECT_TRUE(test::spinUntil([&] { return section.restartAlert() == nullptr; }, 2s));

    // Picking it again writes nothing (once the first pick has reached the file: the settings'
    // writer has a thread of its own).
    ASSERT_TRUE(test::spinUntil([] { return !standardSettingsBytes().contains("fr-CA"); }, 5s));
    const QByteArray stored = standardSettingsBytes();
    pickRow(section.languagePicker(), QStringLiteral("English"));
    test::spinFor(100ms);
    EXPECT_EQ(section.restartAlert(), nullptr);
    EXPECT_EQ(standardSettingsBytes(), stored);
    EXPECT_EQ(widgets->reloadCount(), 1);

    // The next launch speaks English.
    Localization::resetLaunchLanguage();
    // Reset followed by adopt stands for a relaunch within the same process: the stored "en" now
    // takes effect.
    Localization::adoptLaunchLanguage();
    EXPECT_FALSE(Localization::isFrench());
    EXPECT_FALSE(prefersFrench());
    EXPECT_EQ(QtTranslations::interfaceLanguage(), QStringLiteral("en"));
    EXPECT_EQ(L("What's New"), QStringLiteral("What's New"));

    // "Système" removes the list and says so again.
    pickRow(section.languagePicker(), QStringLiteral("Système"));
    // The list is removed rather than filled with a value, while the choice key stays and says
    // "system".
    EXPECT_FALSE(SettingsSuite::standard().contains(QStringLiteral("AppleLanguages")));
    EXPECT_EQ(SettingsSuite::standard().string(QStringLiteral("murmelbrook.appLanguageChoice")),
              QStringLiteral("system"));
    EXPECT_NE(alertOf(section), nullptr);
    // One reload for English and one for "Système"; the repeated pick of English added none.
    EXPECT_EQ(widgets->reloadCount(), 2);

    // French picked: the next launch speaks French.
    Localization::resetLaunchLanguage();
    LanguageSection::applyLanguageChoice(QStringLiteral("fr-CA"));
    Localization::adoptLaunchLanguage();
    EXPECT_TRUE(Localization::isFrench());
    // The region of "fr-CA" reaches the locale, not only its language.
    EXPECT_EQ(Localization::locale().country(), QLocale::Canada);
}

} // namespace tirn
