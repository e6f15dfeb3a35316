// The notes' list says when each note was last changed: a note whose stamp is still to come (typed
// into on a version a computer with its clock ahead saved, or imported with a date to come) reads
// as changed today, never on a day that has not come; the others keep their own day.
#include "base/Clock.h"
#include "dictation/DictationTestFixture.h"
#include "model/Note.h"
#include "ui/notes/NotesView.h"

#include <QListWidget>
#include <QLocale>

#include <gtest/gtest.h>

namespace tirn {

namespace {

// Two minutes before midnight: a stamp five minutes ahead is dated tomorrow.
const QDateTime aheadNow(QDate(2026, 6, 8), QTime(23, 58), Qt::UTC);

class NoteDatesAheadTest : public test::DictationTestFixture {
protected:
    void SetUp() override
    {
        DictationTestFixture::SetUp();
        Clock::setOverride([] { return aheadNow; });
    }
    void TearDown() override
    {
        Clock::clearOverride();
        DictationTestFixture::TearDown();
    }
};

} // namespace

TEST_F(NoteDatesAheadTest, ADateStillToComeReadsAsToday)
{
    const struct {
        const char* title;
        QDateTime stamp;
        QDate shown;
    } cases[] = {
        {"Trois jours", aheadNow.addDays(-3), QDate(2026, 6, 5)},
        {"Maintenant", aheadNow, QDate(2026, 6, 8)},
        {"Cinq minutes d'avance", aheadNow.addSecs(5 * 60), QDate(2026, 6, 8)},
        {"Deux jours d'avance", aheadNow.addDays(2), QDate(2026, 6, 8)},
        {"L'an prochain", aheadNow.addDays(365), QDate(2026, 6, 8)},
    };
    for (const auto& c : cases) {
        auto note = std::make_shared<Note>(QString::fromUtf8(c.title), QStringLiteral("texte"), false);
        note->updatedAt = c.stamp;
        context->insert(note);
    }
    ASSERT_TRUE(context->save());
    NotesView page(context.get(), nullptr, nullptr);
    page.resize(1000, 640);
    page.show();
    test::spinFor(std::chrono::milliseconds(100));
    QHash<QString, QString> shownDates;
    for (int row = 0; row < page.list()->count(); ++row) {
        const QString text = page.list()->item(row)->text();
        shownDates.insert(text.section(QLatin1Char('\n'), 0, 0), text.section(QLatin1Char('\n'), 1));
    }
    for (const auto& c : cases)
        EXPECT_EQ(shownDates.value(QString::fromUtf8(c.title)).toStdString(),
                  QLocale().toString(c.shown, QLocale::ShortFormat).toStdString())
            << c.title;
}

} // namespace tirn
