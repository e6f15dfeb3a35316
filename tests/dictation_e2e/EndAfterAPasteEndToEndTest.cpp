// The real program asked to end right after it pasted a dictation (a logout's SIGTERM, SIGHUP,
// Ctrl+C in its terminal, or "Quitter Tirn"), before what the user had copied came back: the
// end puts it back, and it stays the session's clipboard once the program is gone. The user's
// earlier text is held by another program; the dictation is pasted into a Tk window.
#include "RealProgramDictation.h"
#include "platform/linux/X11ClipboardReader.h"
#include "support/EndRequests.h"
#include "support/TkPasteTarget.h"
#include "support/X11ClipboardOwner.h"

#include <QProcess>

#include <csignal>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

class EndAfterAPasteEndToEndTest : public ::testing::TestWithParam<int>, protected test::RealProgramDictation {
protected:
    test::TkPasteTarget target{display};

    void SetUp() override
    {
        prepare();
        server.reply(groqSpeechPath, 200, R"({"text":"go forward ten meters"})");
    }
    void TearDown() override { feeder.reset(); }

    QString clipboardText() const
    {
        const X11ClipboardReader::TextRead read =
            X11ClipboardReader::readText(display.name().toLatin1(), "CLIPBOARD", 3s, 1 << 20);
        return read.outcome == X11ClipboardReader::TextRead::Outcome::read ? read.text : QStringLiteral("<none>");
    }
};

TEST_P(EndAfterAPasteEndToEndTest, TheUsersEarlierClipboardStays)
{
    // Another program holds what the user copied before dictating.
    qputenv("DISPLAY", display.name().toLatin1());
    test::X11ClipboardOwner earlier({{"UTF8_STRING", "texte d'avant"}}, {"UTF8_STRING"}, true);
    ASSERT_TRUE(earlier.take());
    ASSERT_TRUE(target.focus()) << "wish, with its window focused";

    test::AppProcess app;
    if (!dictateTheSentenceInto(app, target))
        return;
    ASSERT_TRUE(target.waitForText("go forward ten meters", 20s))
        << "pasted into the Tk window: " << target.printed().toStdString();
    // Before the restore, due 0.9 s after the paste.
    test::spinFor(200ms);
    ASSERT_TRUE(askTheEnd(app, GetParam(), true));
    ASSERT_TRUE(app.waitForExit(10s)) << "the program ends within its bound";
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);

    EXPECT_EQ(clipboardText(), QStringLiteral("texte d'avant")) << "what the user had copied is on the clipboard";
    // And stays there while nobody copies anything else.
    test::spinFor(1s);
    EXPECT_EQ(clipboardText(), QStringLiteral("texte d'avant"));
}

INSTANTIATE_TEST_SUITE_P(Ends, EndAfterAPasteEndToEndTest,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT, test::quitterTirn), test::endRequestName);

} // namespace tirn
