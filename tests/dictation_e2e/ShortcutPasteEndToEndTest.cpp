// A shortcut's cloud dictation pasted into the window in front, through a fake clipboard and
// keyboard: what its paste needs is made ready while the user speaks, and the screens hear of
// the text once the paste is over, not on its road.
#include "dictation_e2e/CloudDictationFixture.h"

using namespace std::chrono_literals;

namespace tirn {

class ShortcutPasteTest : public test::CloudDictationFixture {
protected:
    void SetUp() override
    {
        CloudDictationFixture::SetUp();
        keyboard.pastesFrom = &clipboard;
        controller->setClipboard(&clipboard);
        controller->setTextInsertion(&insertion);
    }

    NullClipboard clipboard;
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

} // namespace tirn
