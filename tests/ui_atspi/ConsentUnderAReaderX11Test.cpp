// The consent question under a screen reader at work: a reader that listens to the program,
// reads what lies around each event's source and walks the active window every 0.15 s, while
// the user refuses the question for a vendor and starts the next dictation at once, twenty
// times over. The running application on the session's real
// X server, from the virtual microphone, with the vendor on loopback.
#include "dictation_e2e/AppShortcutFixture.h"
#include "support/AccessibilityBus.h"

#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>

// Xlib's macros last, after every Qt header.
#include "support/X11Windows.h"

using namespace std::chrono_literals;

namespace tirn {

class ConsentUnderAReaderX11Test : public AppShortcutFixture {
protected:
    void SetUp() override
    {
        AppShortcutFixture::SetUp();
        if (HasFatalFailure())
            return;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), test::AccessibilityBus::address());
        reader.setProcessEnvironment(environment);
        QObject::connect(&reader, &QProcess::readyReadStandardOutput,
                         [this] { walks += reader.readAllStandardOutput().count("\"walk\""); });
        reader.start(
            QStringLiteral(TIRN_ATSPI_PROBE),
            {QStringLiteral("read"), QString::number(QCoreApplication::applicationPid()), QStringLiteral("150")});
        ASSERT_TRUE(reader.waitForStarted());
        ASSERT_TRUE(test::spinUntil([&] { return walks >= 2; }, 20s))
            << "the reader walks the windows: " << reader.readAllStandardError().toStdString();
    }

    void TearDown() override
    {
        reader.kill();
        reader.waitForFinished(2000);
        AppShortcutFixture::TearDown();
    }

    // A click on "Refuser"; a hand clicks again when the first did not land (the window
    // manager may still be placing the question as it comes up).
    static bool refuseWithThePointer(ConsentDialog* dialog)
    {
        QPointer<QPushButton> refuse = dialog->answerButtons()[1];
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!refuse) // answered and gone meanwhile
                return test::visibleConsentDialogs().isEmpty();
            if (!test::xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5")})
                || !test::xdotoolClickAt(refuse->mapToGlobal(refuse->rect().center())))
                return false;
            if (test::spinUntil([&] { return test::visibleConsentDialogs().isEmpty(); }, 2s))
                return true;
        }
        return false;
    }

    QProcess reader;
    int walks = 0;
};

// The speech vendor agreed to, the language model's not, and the rewrite of difficult
// dictations on with its key saved: each dictation asks for the language model's vendor while
// it is improved. The user refuses with the pointer and dictates again at once.
TEST_F(ConsentUnderAReaderX11Test, RefusedQuestionsFollowedByADictationUnderAReader)
{
    SettingsSuite::group()->setStringArray(QString::fromLatin1(ThirdPartyConsentCenter::grantedVendorsKey),
                                           QStringList{QStringLiteral("groq")});
    SharedDefaults::setBoolean(true, SharedDefaultsKey::autoEnhanceDifficult);
    recordFromTheShortcut(R"({"text": "euh bon alors voilà"})");
    const QString heard = QStringLiteral("euh bon alors voilà");
    for (int round = 1; round <= 20; ++round) {
        ASSERT_TRUE(pressToggleShortcut()) << "round " << round;
        ConsentDialog* dialog = test::waitForArmedConsentDialog();
        ASSERT_NE(dialog, nullptr) << "round " << round;
        EXPECT_EQ(dialog->text(), QStringLiteral("Envoyer tes dictées à Anthropic (Claude) ?"));
        ASSERT_TRUE(refuseWithThePointer(dialog)) << "round " << round;
        // The text as it was heard, in the window it was dictated into.
        EXPECT_TRUE(test::spinUntil([&] { return focused.edit->text().count(heard) == round; }, 5s))
            << "round " << round << ": " << focused.edit->text().toStdString();
        // The next dictation as soon as this one is through, as the reader goes on reading.
        ASSERT_TRUE(test::spinUntil([&] { return app->dictation().state() == RecordingState::idle; }, 10s));
        ASSERT_TRUE(pressToggleShortcut()) << "round " << round;
        ASSERT_TRUE(waitForState(RecordingState::recording, 5s)) << "round " << round;
        test::spinFor(1200ms); // long enough to be sent
        ASSERT_EQ(reader.state(), QProcess::Running) << "round " << round;
    }
    ASSERT_TRUE(pressToggleShortcut());
    ConsentDialog* last = test::waitForArmedConsentDialog();
    ASSERT_NE(last, nullptr);
    ASSERT_TRUE(refuseWithThePointer(last));
    ASSERT_TRUE(waitForState(RecordingState::idle, 10s));
    EXPECT_GT(walks, 10) << "the reader read the windows all along";
    EXPECT_EQ(test::storedConsentGrants(), QStringList{QStringLiteral("groq")});
}

} // namespace tirn
