// A shortcut's cloud dictation pasted into the window in front, through a fake clipboard and
// keyboard: what its paste needs is made ready while the user speaks, and the screens hear of
// the text once the paste is over, not on its road.
#include "dictation_e2e/CloudDictationFixture.h"

using namespace std::chrono_literals;

namespace tirn {

namespace {

// With `asker`, the program in front asks for the formats as soon as the clipboard changes
// hands, as GTK's and Tk's programs do.
class AskedClipboard : public NullClipboard {
public:
    quint64 asker = 0;
    void setContent(const ClipboardContent& content) override
    {
        NullClipboard::setContent(content);
        if (asker != 0)
            askedBy(asker);
    }
};

} // namespace

class ShortcutPasteTest : public test::CloudDictationFixture {
protected:
    void SetUp() override
    {
        CloudDictationFixture::SetUp();
        keyboard.pastesFrom = &clipboard;
        controller->setClipboard(&clipboard);
        controller->setTextInsertion(&insertion);
    }

    AskedClipboard clipboard;
    FakeKeyboardInjector keyboard;
    TextInsertion insertion{clipboard, keyboard};
};

TEST_F(ShortcutPasteTest, ThePasteIsReadiedAtTheStartAndTheScreensFollowIt)
{
    std::optional<qsizetype> pressesWhenHeard;
    QObject::connect(controller.get(), &DictationController::lastTextChanged, controller.get(),
                     [&] { pressesWhenHeard = keyboard.presses.size(); });

    test::await(controller->start(DictationController::Trigger::hotkey));
    ASSERT_EQ(controller->state(), RecordingState::recording);
    EXPECT_GT(keyboard.trustAsked, 0) << "the keystrokes' connection is open from the start of the recording";
    test::spinFor(1000ms);
    test::await(controller->stop());
    ASSERT_TRUE(waitForState(RecordingState::finished));

    EXPECT_EQ(keyboard.presses, QStringList{QStringLiteral("paste")});
    EXPECT_EQ(controller->lastText(), QString::fromLatin1(spokenText));
    ASSERT_TRUE(pressesWhenHeard.has_value());
    EXPECT_EQ(*pressesWhenHeard, 1) << "the screens heard of the text once its paste had gone";
}

// A paste that the program in front reads at once is over before the screens would say it is
// under way: they hear nothing of it, and their work does not compete with its text. One that
// lasts is said, and taken back once it is over.
TEST_F(ShortcutPasteTest, TheScreensSayAPasteIsUnderWayOnlyWhenItLasts)
{
    struct Case {
        const char* name;
        bool read;
        bool said;
    };
    for (const Case& c : {Case{"read at once", true, false}, Case{"never read", false, true}}) {
        SCOPED_TRACE(c.name);
        keyboard.pastesFrom = c.read ? &clipboard : nullptr;
        clipboard.asker = keyboard.focused.id;
        keyboard.presses.clear();
        QStringList heard;
        const QMetaObject::Connection listening =
            QObject::connect(controller.get(), &DictationController::workingNoticeChanged, controller.get(),
                             [&] { heard.append(controller->workingNotice(false).value_or(QString())); });
        test::await(controller->start(DictationController::Trigger::hotkey));
        ASSERT_EQ(controller->state(), RecordingState::recording);
        test::spinFor(1000ms);
        test::await(controller->stop());
        ASSERT_TRUE(waitForState(RecordingState::finished));
        QObject::disconnect(listening);
        EXPECT_EQ(keyboard.presses, QStringList{QStringLiteral("paste")});
        EXPECT_EQ(heard.contains(DictationController::pastingText()), c.said) << heard.join(u'|').toStdString();
        if (c.said) {
            EXPECT_EQ(heard.count(DictationController::pastingText()), 1) << heard.join(u'|').toStdString();
            EXPECT_EQ(heard.last(), QString()) << "the notice is taken back once the paste is over";
        }
        ASSERT_TRUE(waitForState(RecordingState::idle));
    }
}

} // namespace tirn
