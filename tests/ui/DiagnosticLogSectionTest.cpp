// The diagnostic-log block: consent before any upload, the sends reaching a fake server on
// 127.0.0.1, and the log file copied and removed.
#include "ui/settings/DiagnosticLogSection.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/Localization.h"
#include "core/LogUploader.h"
#include "core/SharedDefaults.h"
#include "support/Await.h"
#include "support/FakeHttpServer.h"
#include "support/SignalRecorder.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// The one path for which the fake server is given an answer: 200 in SetUp, replaced by 500 in the
// failure test.
const std::string diagnosticUploadPath = "/functions/v1/upload-device-log";

const QString consentMessageDaily = QStringLiteral(
    "Chaque jour, le journal technique de cet appareil sera envoyé au développeur : événements de l'app, erreurs et "
    "durées, avec le nom et le modèle de l'appareil. Jamais le contenu de vos dictées ou notes, jamais d'audio, jamais "
    "vos clés d'API. Chaque journal est supprimé du serveur dès sa récupération, au plus tard après 30 jours.");

} // namespace

// Each test gets a server, an uploader pointed at it and a visible section built on that uploader,
// with the clock stopped and a two-day log on disk. The section is handed a reference to the
// uploader, so it has to be destroyed first; TearDown and the test that swaps uploaders both
// respect this.
class DiagnosticLogSectionTest : public ::testing::Test {
protected:
    test::FakeHttpServer server;
    std::unique_ptr<LogUploader> uploader;
    // Links the section asks to open land here instead of in a browser.
    QList<QUrl> opened;
    std::unique_ptr<DiagnosticLogSection> section;
    QDateTime now = QDateTime(QDate(2026, 5, 14), QTime(10, 0), Qt::UTC);

    void SetUp() override
    {
        // The clock captures a copy, not the fixture, and TearDown removes the override so that
        // the fixed time does not reach the next test.
        const QDateTime fixed = now;
        Clock::setOverride([fixed] { return fixed; });
        debuglog_testing::flush();
        QFile log(debugLogFilePath());
        // WriteOnly empties the file, and the flush came before it, so the log holds just the two
        // lines written below. With the clock at 14 May, the first belongs to yesterday and the
        // second to today.
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        log.write("[2026-05-13T09:00:00Z] [FLOW] hier\n"
                  "[2026-05-14T07:00:00Z] [SYNC] aujourd'hui\n");
        log.close();
        server.reply(diagnosticUploadPath, 200, "{}");
        uploader = std::make_unique<LogUploader>(
            LogUploader::Config{server.baseUrl(), QStringLiteral("sb_publishable_TESTKEY0123456789abcdefghijklm")});
        makeSection();
    }
    void TearDown() override
    {
        section.reset();
        Clock::clearOverride();
    }

    // Called again by tests that change the stored settings or the uploader, so that a new section
    // starts from them. The callback captures the fixture, which outlives the section.
    void makeSection()
    {
        section = std::make_unique<DiagnosticLogSection>(*uploader, [this](const QUrl& url) { opened << url; });
        section->resize(520, 300);
        section->show();
    }

    // Runs the event loop until the alert is on screen, for 2 s at most. Callers check for null,
    // which means that no alert existed at the last look.
    QMessageBox* consent()
    {
        QMessageBox* box = nullptr;
        test::spinUntil([&] { return (box = section->consentAlert()) && box->isVisible(); }, 2s);
        return box;
    }

    // The alert's buttons as they stand on screen, left to right.
    static QList<QPushButton*> buttonsInOrder(QMessageBox* box)
    {
        QList<QPushButton*> buttons;
        for (QAbstractButton* b : box->findChild<QDialogButtonBox*>()->buttons())
            buttons << qobject_cast<QPushButton*>(b);
        // The button box does not promise its list in screen order, so the buttons are sorted by
        // their x position.
        std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
        return buttons;
    }

    // Presses the button with exactly this label, then waits until the section has let go of the
    // alert, so that the next press can open a new one. A label that matches nothing fails after 2
    // s. A failed ASSERT here leaves only this helper, not the calling test.
    void answer(const QString& button)
    {
        QMessageBox* box = consent();
        ASSERT_NE(box, nullptr);
        for (QPushButton* b : buttonsInOrder(box))
            if (b->text() == button)
                b->click();
        ASSERT_TRUE(test::spinUntil([&] { return section->consentAlert() == nullptr; }, 2s));
    }

    // One entry for each request, in the order received and with duplicates kept, so comparing the
    // list also checks how many were sent.
    QStringList sentDays() const
    {
        QStringList days;
        for (const auto& r : server.requests())
            days << QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object().value("day").toString();
        return days;
    }
};

TEST_F(DiagnosticLogSectionTest, NothingStoredShowsTheSwitchOffAndNoLastUpload)
{
    EXPECT_EQ(section->heading(), QStringLiteral("Journal de diagnostic"));
    EXPECT_EQ(
        section->footer(),
        QStringList{QStringLiteral("Chaque jour, le journal technique de cet appareil (aucun contenu de dictée) est "
                                   "envoyé au développeur pour diagnostiquer les problèmes. Désactivé par défaut.")});
    EXPECT_FALSE(section->uploadSwitch()->isChecked());
    // isVisibleTo asks whether the row would show if the section were shown, so the result does
    // not depend on the window being on screen.
    EXPECT_FALSE(section->lastUploadRow()->isVisibleTo(section.get()));
    EXPECT_TRUE(section->sendButton()->isEnabled());
}

TEST_F(DiagnosticLogSectionTest, TheDailyUploadWaitsForConsentAndAccepterSendsOnce)
{
    // The click asks for the change but does not make it: the switch must read off while the alert
    // is open, and the setting is written only by the last answer.
    section->uploadSwitch()->click();
    QMessageBox* box = consent();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Envoyer les journaux au développeur ?"));
    EXPECT_EQ(box->text(), consentMessageDaily);
    QStringList order;
    for (QPushButton* b : buttonsInOrder(box))
        order << b->text();
    EXPECT_EQ(order, (QStringList{"Accepter", "Politique de confidentialité", "Refuser"}));
    EXPECT_FALSE(section->uploadSwitch()->isChecked()) << "off until the user accepts";
    EXPECT_FALSE(SharedDefaults::boolean(SharedDefaultsKey::logUploadEnabled));

    answer(QStringLiteral("Refuser"));
    EXPECT_FALSE(section->uploadSwitch()->isChecked());
    EXPECT_FALSE(SharedDefaults::boolean(SharedDefaultsKey::logUploadEnabled));

    section->uploadSwitch()->click();
    // Reading the policy closes the alert without consent. The address is opened, the switch stays
    // off, and the user has to press it again to be asked again.
    answer(QStringLiteral("Politique de confidentialité"));
    EXPECT_EQ(opened, QList<QUrl>{LogUploader::privacyPolicyURL()});
    EXPECT_FALSE(section->uploadSwitch()->isChecked());
    EXPECT_FALSE(SharedDefaults::boolean(SharedDefaultsKey::logUploadEnabled));
    EXPECT_EQ(server.requestCount(), 0u);

    section->uploadSwitch()->click();
    answer(QStringLiteral("Accepter"));
    EXPECT_EQ(SharedDefaults::boolean(SharedDefaultsKey::logUploadEnabled), true);
    EXPECT_TRUE(section->uploadSwitch()->isChecked());
    // One due check: never sent before, so yesterday's and today's lines go in one run.
    ASSERT_TRUE(
        test::spinUntil([&] { return SharedDefaults::real(SharedDefaultsKey::lastLogUploadAt).has_value(); }, 10s));
    EXPECT_EQ(sentDays(), (QStringList{"2026-05-13", "2026-05-14"}));
    // Time for a second run to betray itself. One run over two days makes two requests, so a
    // repeated run would bring the count above 2.
    test::spinFor(200ms);
    EXPECT_EQ(server.requestCount(), 2u) << "one upload run";

    // Off again: written at once, nothing sent.
    server.clear();
    // Turning off needs no consent, so the setting is expected right after the click, with no wait
    // in between.
    section->uploadSwitch()->click();
    EXPECT_EQ(SharedDefaults::boolean(SharedDefaultsKey::logUploadEnabled), false);
    test::spinFor(100ms);
    EXPECT_EQ(section->consentAlert(), nullptr);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(DiagnosticLogSectionTest, SendingNowWithTheDailyUploadOffSendsOnlyTodayAfterTheOneTimeConsent)
{
    // Connected before the click, so that the end of the send cannot be missed.
    test::SignalRecorder finished(section.get(), &DiagnosticLogSection::sendFinished);
    section->sendButton()->click();
    QMessageBox* box = consent();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(
        box->text().endsWith(QStringLiteral("Ce bouton n'envoie que le journal d'aujourd'hui, une seule fois.")));
    answer(QStringLiteral("Accepter"));
    // The answer helper returns as soon as the alert is gone, and the send must then be under way,
    // with the button disabled against a second press.
    EXPECT_TRUE(section->logSending());
    EXPECT_FALSE(section->sendButton()->isEnabled());
    ASSERT_TRUE(test::spinUntil([&] { return finished.count() == 1; }, 10s));
    // Yesterday's line is in the log too, but a single send covers today alone: one request, for
    // 14 May.
    EXPECT_EQ(sentDays(), QStringList{"2026-05-14"});
    EXPECT_FALSE(section->logSending());
    EXPECT_TRUE(section->sendButton()->isEnabled());
    EXPECT_TRUE(section->logSentFeedback());
    EXPECT_TRUE(section->lastUploadRow()->isVisibleTo(section.get()));
    // The exact comparison is possible because the clock is stopped at this time.
    EXPECT_EQ(section->lastLogUpload(), now);
    EXPECT_EQ(section->lastUploadLabel()->text(), DiagnosticLogSection::lastUploadText(Localization::locale(), now));
    EXPECT_FALSE(SharedDefaults::boolean(SharedDefaultsKey::logUploadEnabled)) << "the daily upload stays off";

    // Not remembered: the next press asks again.
    section->sendButton()->click();
    EXPECT_NE(consent(), nullptr);
    answer(QStringLiteral("Refuser"));
    EXPECT_EQ(server.requestCount(), 1u);
    // The confirmation goes after 2 s.
    EXPECT_TRUE(test::spinUntil([&] { return !section->logSentFeedback(); }, 3s));
}

TEST_F(DiagnosticLogSectionTest, WithTheDailyUploadOnSendingNowAsksNothingAndAFailureShowsNothing)
{
    // Stored before the section is made again, so that the new one starts with its switch on and
    // takes the consent as given.
    LogUploader::setUploadEnabled(true);
    makeSection();
    EXPECT_TRUE(section->uploadSwitch()->isChecked());
    server.reply(diagnosticUploadPath, 500, "{}");
    test::SignalRecorder finished(section.get(), &DiagnosticLogSection::sendFinished);
    section->sendButton()->click();
    // Gives an alert the time to appear before its absence is checked.
    test::spinFor(50ms);
    EXPECT_EQ(section->consentAlert(), nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return finished.count() == 1; }, 10s));
    // The first argument of the signal tells whether the send succeeded. A failure still ends with
    // one signal, but records no upload time and shows no confirmation.
    EXPECT_FALSE(finished.calls.first().first().toBool());
    EXPECT_FALSE(section->logSentFeedback());
    EXPECT_FALSE(section->lastLogUpload());
    EXPECT_FALSE(section->lastUploadRow()->isVisibleTo(section.get()));
}

TEST_F(DiagnosticLogSectionTest, EffacerRemovesTheFileAndWithoutOneNothingHappens)
{
    test::SignalRecorder erased(section.get(), &DiagnosticLogSection::logErased);
    section->eraseButton()->click();
    ASSERT_TRUE(test::spinUntil([&] { return erased.count() == 1; }));
    EXPECT_FALSE(QFile::exists(debugLogFilePath()));
    // The file is already gone, and the signal must still come, so whoever waits for it is not
    // left waiting.
    section->eraseButton()->click();
    ASSERT_TRUE(test::spinUntil([&] { return erased.count() == 2; }));
    EXPECT_FALSE(QFile::exists(debugLogFilePath()));
}

TEST_F(DiagnosticLogSectionTest, WithoutAServiceToSendToOnlyTheCopyAndTheDeletionAreOffered)
{
    // With an upload on record the row has something to show, so in the first two cases only the
    // lack of a service can hide it.
    SharedDefaults::setReal(double(now.addDays(-1).toSecsSinceEpoch()), SharedDefaultsKey::lastLogUploadAt);
    // A client key without an address is not enough: the second case offers no more than the
    // first.
    const struct {
        QString baseUrl;
        QString clientKey;
        bool offered;
    } cases[] = {
        {QString(), QString(), false},
        {QString(), QStringLiteral("sb_publishable_TESTKEY0123456789abcdefghijklm"), false},
        {server.baseUrl(), QStringLiteral("sb_publishable_TESTKEY0123456789abcdefghijklm"), true},
    };
    for (const auto& c : cases) {
        // The old section goes before its uploader is replaced, since it was built on a reference
        // to it.
        section.reset();
        uploader = std::make_unique<LogUploader>(LogUploader::Config{c.baseUrl, c.clientKey});
        makeSection();
        EXPECT_TRUE(section->copyButton()->isVisibleTo(section.get()));
        EXPECT_TRUE(section->eraseButton()->isVisibleTo(section.get()));
        EXPECT_EQ(section->uploadSwitch()->isVisibleTo(section.get()), c.offered) << c.baseUrl.toStdString();
        EXPECT_EQ(section->sendButton()->isVisibleTo(section.get()), c.offered);
        EXPECT_EQ(section->lastUploadRow()->isVisibleTo(section.get()), c.offered);
        // Nothing asks for a consent that could lead nowhere.
        section->sendLogsPressed();
        // Both handlers are called directly, so the first two cases check the handlers themselves
        // and not just the hidden controls. With a service, the same two calls must leave an alert
        // open, which is rejected before the next round.
        section->uploadSwitchChanged(true);
        test::spinFor(100ms);
        EXPECT_EQ(section->consentAlert() != nullptr, c.offered);
        if (section->consentAlert())
            section->consentAlert()->reject();
        // Passes for a missing value as well as for a stored false; only a stored true fails.
        EXPECT_NE(SharedDefaults::boolean(SharedDefaultsKey::logUploadEnabled), std::optional<bool>(true));
    }
}

TEST(DiagnosticLogText, TheLastUploadShowsDayMonthHoursAndMinutesWithoutYearOrSeconds)
{
    // The seconds are 9 and the minutes 7, so a \":09\" in the text could come only from the
    // seconds.
    const QDateTime at = QDateTime(QDate(2026, 3, 4), QTime(15, 7, 9)).toLocalTime();
    const QString english = DiagnosticLogSection::lastUploadText(QLocale(QLocale::English, QLocale::UnitedStates), at);
    // 15:07 becomes 3:07 on the 12-hour clock. The start and the end are checked apart, which
    // leaves open the kind of space that stands before PM.
    EXPECT_TRUE(english.startsWith(QStringLiteral("Mar 4 3:07"))) << english.toStdString();
    EXPECT_TRUE(english.endsWith(QStringLiteral("PM")));
    const QString french = DiagnosticLogSection::lastUploadText(QLocale(QLocale::French, QLocale::France), at);
    EXPECT_TRUE(french.startsWith(QStringLiteral("4 mars 15:07"))) << french.toStdString();
    // The C locale's short time has seconds of its own.
    const QString plain = DiagnosticLogSection::lastUploadText(QLocale::c(), at);
    EXPECT_EQ(plain, QStringLiteral("4 Mar 15:07"));
    for (const QString& text : {english, french, plain}) {
        EXPECT_FALSE(text.contains(QStringLiteral("2026")));
        EXPECT_FALSE(text.contains(QStringLiteral(":09")));
    }
}

} // namespace tirn
