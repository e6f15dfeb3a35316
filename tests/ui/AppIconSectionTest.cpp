// The application icon: unlocks by the words dictated, the rotation's periods in the local
// calendar, the adoption of another device's choice and the section's rows.
#include "ui/settings/AppIconSection.h"

#include "core/SharedDefaults.h"
#include "core/StatsSnapshot.h"
#include "ui/settings/AppIconChoice.h"
#include "ui/settings/AppIconRotation.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tirn {

namespace {

using I = AppIconChoice;
using R = AppIconRotation;

// Both files go, so a test starts with no words counted, no rotation and no choice. A missing file
// only makes QFile::remove return false, which is ignored. XDG_CONFIG_HOME must be set: an empty
// value would make these paths relative to the working directory.
void forgetIconSettings()
{
    const QDir config(qEnvironmentVariable("XDG_CONFIG_HOME"));
    QFile::remove(config.filePath(QStringLiteral("tirn/group-settings.json")));
    QFile::remove(config.filePath(QStringLiteral("tirn/settings.json")));
}

void setWords(qint64 words)
{
    // Only the shared count is written; the statistics snapshot is a second source that
    // unlockWordCount() also reads.
    SharedDefaults::setInteger(words, SharedDefaultsKey::dictatedWordsBest);
}

// Reads the raw shared text, which can differ from app_icon::stored(): a shared value that is
// refused leaves stored() at ecoute.
std::optional<QString> sharedIcon()
{
    return SharedDefaults::string(SharedDefaultsKey::appIconChoice);
}

} // namespace

class AppIconSectionTest : public ::testing::Test {
protected:
    // Clears before each test rather than after, so leftovers of an earlier run cannot reach the
    // first test either.
    void SetUp() override { forgetIconSettings(); }
};

TEST_F(AppIconSectionTest, WordsUnlockIconsAtTheirThresholds)
{
    EXPECT_EQ(app_icon::unlockWordCount(), 0);
    EXPECT_EQ(app_icon::unlocked(0), (QList<I>{I::ecoute, I::classique}));
    // The threshold itself unlocks: 199 words are one short, 200 are enough.
    EXPECT_FALSE(app_icon::unlocked(199).contains(I::signal));
    EXPECT_TRUE(app_icon::unlocked(200).contains(I::signal));
    // The two sources disagree here, 150 in the shared count and 220 in the snapshot, and the 220
    // has to be the one returned.
    setWords(150);
    StatsSnapshot snapshot = StatsSnapshot::load();
    snapshot.totalWords = 220;
    snapshot.save();
    EXPECT_EQ(app_icon::unlockWordCount(), 220);
    // Each icon must survive the trip to its raw value and back, since that text is what gets
    // stored and shared. The asset name is printed on failure to tell which picture did not load.
    for (I icon : app_icon::allCases()) {
        EXPECT_EQ(app_icon::fromRawValue(app_icon::rawValue(icon)), icon);
        EXPECT_FALSE(app_icon::image(icon).isNull()) << app_icon::assetName(icon).toStdString();
    }
    EXPECT_EQ(app_icon::assetName(I::pierreDeVoix), QStringLiteral(":/icons/MacIconPierreDeVoix"));
    // A text that matches no raw value gives an empty result instead of a default icon.
    EXPECT_FALSE(app_icon::fromRawValue(QStringLiteral("Aqua")));
}

TEST_F(AppIconSectionTest, PeriodsCountFromTheFirstOfJanuary2001)
{
    struct Case {
        QDate date;
        R rotation;
        Qt::DayOfWeek first;
        std::optional<qint64> index;
    };
    // Worked values: 15 December 2026 is 25 years (9131 days, six of them leap days) plus 348 days
    // after the origin, so 9479; in months it is 25 * 12 + 11 = 311. Dates before the origin count
    // down from -1. 1 January 2001 was a Monday, so with Monday first the 7th still falls in week
    // 0 and the 8th opens week 1.
    const Case cases[] = {
        {QDate(2026, 12, 15), R::daily, Qt::Monday, 9479},
        {QDate(2001, 1, 1), R::daily, Qt::Monday, 0},
        {QDate(2000, 12, 31), R::daily, Qt::Monday, -1},
        {QDate(2026, 12, 15), R::monthly, Qt::Monday, 311},
        {QDate(2001, 1, 7), R::weekly, Qt::Monday, 0},
        {QDate(2001, 1, 8), R::weekly, Qt::Monday, 1},
        // With Sunday first, the origin's week starts on 31 December 2000.
        {QDate(2001, 1, 7), R::weekly, Qt::Sunday, 1},
        {QDate(2000, 12, 31), R::weekly, Qt::Sunday, 0},
        {QDate(2000, 12, 30), R::weekly, Qt::Sunday, -1},
        {QDate(2026, 12, 15), R::off, Qt::Monday, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app_icon_rotation::periodIndex(c.date, c.rotation, c.first), c.index)
            << c.date.toString().toStdString();
}

TEST_F(AppIconSectionTest, TheScheduleCyclesThroughTheUnlockedIcons)
{
    SharedDefaults::setString(QStringLiteral("daily"), SharedDefaultsKey::appIconRotation);
    // No words are set, so two icons are unlocked: 9479 % 2 = 1 takes the second, and index 0
    // below takes the first.
    EXPECT_EQ(AppIconSection::scheduledIcon(QDate(2026, 12, 15), Qt::Monday), I::classique);
    EXPECT_EQ(AppIconSection::scheduledIcon(QDate(2001, 1, 1), Qt::Monday), I::ecoute);
    // In C++ -1 % 3 is -1, so a date before 2001 needs the remainder wrapped to 2 before it can
    // index the list.
    setWords(200);
    // Three unlocked: the index -1 takes the third.
    EXPECT_EQ(AppIconSection::scheduledIcon(QDate(2000, 12, 31), Qt::Monday), I::signal);
    // An unknown rotation text schedules nothing, as "off" does; it does not fall back to a
    // period.
    SharedDefaults::setString(QStringLiteral("sometimes"), SharedDefaultsKey::appIconRotation);
    EXPECT_EQ(AppIconSection::scheduledIcon(QDate(2026, 12, 15), Qt::Monday), std::nullopt);
}

TEST_F(AppIconSectionTest, TodaysRotationStoresAndSharesTheIcon)
{
    // TZ is fixed by the test session; today's local date decides.
    SharedDefaults::setString(QStringLiteral("daily"), SharedDefaultsKey::appIconRotation);
    const I expected = *AppIconSection::scheduledIcon(QDate::currentDate(), Qt::Monday);
    AppIconSection::rotateIfDue();
    EXPECT_EQ(app_icon::stored(), expected);
    // stored() also gives ecoute when nothing was ever saved, so the shared value is checked only
    // for an icon that differs from that default.
    if (expected != I::ecoute) {
        EXPECT_EQ(sharedIcon(), app_icon::rawValue(expected));
    }
}

TEST_F(AppIconSectionTest, AnotherDevicesChoiceIsAdoptedOnlyWhenUnlockedHere)
{
    // 20000 words are well past the 200 of "signal" yet do not let "aqua" through, so a refusal
    // below is not for want of any words at all.
    setWords(20000);
    SharedDefaults::setString(QStringLiteral("aqua"), SharedDefaultsKey::appIconChoice);
    AppIconSection::adoptSharedIcon();
    EXPECT_EQ(app_icon::stored(), I::ecoute);
    SharedDefaults::setString(QStringLiteral("nothing"), SharedDefaultsKey::appIconChoice);
    AppIconSection::adoptSharedIcon();
    EXPECT_EQ(app_icon::stored(), I::ecoute);
    SharedDefaults::setString(QStringLiteral("signal"), SharedDefaultsKey::appIconChoice);
    AppIconSection::adoptSharedIcon();
    EXPECT_EQ(app_icon::stored(), I::signal);
    // Adopting the choice leaves the shared text as the other device wrote it.
    EXPECT_EQ(sharedIcon(), QStringLiteral("signal"));
}

TEST_F(AppIconSectionTest, TheSectionGreysLockedRowsAndAHandChoiceEndsTheRotation)
{
    // One word short of the threshold, so exactly one of the three rows checked below is locked.
    setWords(199);
    SharedDefaults::setString(QStringLiteral("daily"), SharedDefaultsKey::appIconRotation);
    AppIconSection section;
    EXPECT_TRUE(section.row(I::ecoute)->isEnabled());
    EXPECT_TRUE(section.row(I::classique)->isEnabled());
    EXPECT_FALSE(section.row(I::signal)->isEnabled());
    EXPECT_EQ(section.caption(I::signal)->text(), QStringLiteral("Se débloque à 200 mots dictés"));
    EXPECT_EQ(section.caption(I::ecoute)->text(), QStringLiteral("Par défaut"));
    EXPECT_EQ(section.footer().first(),
              QStringLiteral("Tu as dicté 199 mots. Dicte pour débloquer les icônes verrouillées. L'icône choisie "
                             "s'affiche dans la barre des tâches."));
    EXPECT_EQ(section.rotationPicker()->currentText(), QStringLiteral("Chaque jour"));
    // The daily rotation may have selected either unlocked icon, depending on today's date. Taking
    // the other one makes the click a real change on any day.
    const I other = section.selection() == I::ecoute ? I::classique : I::ecoute;
    section.row(other)->click();
    EXPECT_EQ(section.selection(), other);
    EXPECT_EQ(app_icon::stored(), other);
    // The hand choice must reach the picker, the stored rotation and the shared icon together; a
    // rotation left at "daily" could replace the choice later.
    EXPECT_EQ(section.rotationPicker()->currentText(), QStringLiteral("Jamais"));
    EXPECT_EQ(SharedDefaults::string(SharedDefaultsKey::appIconRotation), QStringLiteral("off"));
    EXPECT_EQ(sharedIcon(), app_icon::rawValue(other));
    // Passing through classique first makes the click on ecoute a change of icon, whichever row
    // was selected before.
    section.row(I::classique)->click();
    section.row(I::ecoute)->click();
    // "Écoute" gives back the application's own icon.
    const QImage own = QIcon(QStringLiteral(":/tirn/tirn.svg")).pixmap(32, 32).toImage();
    // QIcon has no equality operator, so both icons are rendered at the same size and their pixels
    // compared.
    EXPECT_EQ(QGuiApplication::windowIcon().pixmap(32, 32).toImage(), own);
}

} // namespace tirn
