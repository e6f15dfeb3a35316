#include "dictation/DictationController.h"
#include "dictation/DictationTestFixture.h"
#include "dictation/TextInsertion.h"
#include "platform/linux/X11SelectedTextReader.h"
#include "platform/null/NullClipboard.h"
#include "support/FakeKeyboardInjector.h"
#include "support/FakeSoftwareUpdater.h"
#include "ui/tray/ControllerMenuBarDictation.h"
#include "ui/tray/TrayMenuContent.h"

#include <QMenu>

namespace tirn {

namespace {

QAction* find(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

class MenuBarControllerTest : public test::DictationTestFixture {
protected:
    NullClipboard clipboard;
    FakeKeyboardInjector keyboard;
    TextInsertion insertion{clipboard, keyboard};
    X11SelectedTextReader reader{&clipboard};
    FakeSoftwareUpdater updater;

    void SetUp() override
    {
        DictationTestFixture::SetUp();
        keyboard.pastesFrom = &clipboard;
        controller->setClipboard(&clipboard);
        controller->setTextInsertion(&insertion);
        controller->setSelectedTextReader(&reader);
    }
};

} // namespace

TEST_F(MenuBarControllerTest, CorrectionItemSendsTheCorrectionInstructionToTheLanguageModel)
{
    addMode(QStringLiteral("Normal"));
    clipboard.setSelectionText(QStringLiteral("teh quick fox"));
    server.reply(anthropicPath, 200, anthropicAnswer(QStringLiteral("The quick fox.")));
    ControllerMenuBarDictation dictation(*controller);
    TrayMenuContent content(dictation, *context, updater, {}, clipboard);

    QAction* transforms = find(content.menu(), QStringLiteral("Transformer la sélection"));
    ASSERT_NE(transforms, nullptr);
    find(transforms->menu(), QStringLiteral("Corriger"))->trigger();
    ASSERT_TRUE(test::spinUntil([&] { return requestsTo(anthropicPath).size() == 1; }));
    EXPECT_EQ(firstTurn(requestsTo(anthropicPath).front()),
              QStringLiteral("Corrige l'orthographe, la grammaire et la ponctuation. Ne change ni le sens ni le ton."
                             "\n\n<TRANSCRIPT>\nteh quick fox\n</TRANSCRIPT>"));

    // The rewritten text becomes the last dictation, which the menu then offers to copy; then it
    // is pasted, and the transform is over.
    ASSERT_TRUE(test::spinUntil([&] { return controller->lastText() == QStringLiteral("The quick fox."); }));
    ASSERT_TRUE(test::spinUntil([&] { return controller->state() != RecordingState::enhancing; }));
    content.rebuild();
    EXPECT_NE(find(content.menu(), QStringLiteral("Copier la dernière dictée")), nullptr);
}

} // namespace tirn
