// Two computers on the synced store, each running the real program: the second one deletes a
// note, and a moment later the first one's user types into that note, which the first one has
// open, while the first one's mirror page that brings the deletion holds its store. The note and
// every key stay on the first computer and come back on the second one. Ten notes, one a round,
// during one launch of each program.
#include "TwoComputers.h"
#include "base/Clock.h"
#include "model/Note.h"

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

constexpr int deletedNotes = 10;

// The content of the note `id` in a store file, or "<none>".
std::string deletedNoteContent(const QString& storeFile, const QUuid& id)
{
    for (const auto& note : TwoComputers::recordsOf<Note>(storeFile)) {
        if (note->id == id)
            return note->content.toStdString();
    }
    return "<none>";
}

// The note last in the notes page's list opened in the editor, the list given the keyboard.
bool openTheLastNote(const PrivateDisplay& display, const QString& window)
{
    if (!clickTheFirstNote(display, window) || !display.xdotool({QStringLiteral("key"), QStringLiteral("End")}))
        return false;
    spinFor(scaled(300ms));
    return true;
}

// "Supprimer cette note" in the editor's bar, then "Supprimer" in the box that asks.
bool deleteTheOpenNote(const PrivateDisplay& display, const QString& window)
{
    if (!display.xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("1058"),
                          QStringLiteral("48"), QStringLiteral("click"), QStringLiteral("1")}))
        return false;
    spinFor(scaled(700ms));
    return display.xdotool({QStringLiteral("key"), QStringLiteral("shift+Tab"), QStringLiteral("space")}).has_value();
}

} // namespace

TEST(KeysIntoANoteTheMirrorDeletesAppTest, TheKeysTypedWhileThePageBringsAnOlderDeletionStayOnBothComputers)
{
    TwoComputers computers;
    std::vector<QUuid> ids;
    {
        auto store = ModelStore::makeCloudContainer();
        ASSERT_TRUE(store.has_value());
        for (int k = 0; k < deletedNotes; ++k) {
            const QString text = QStringLiteral("Texte %1").arg(k);
            auto note = std::make_shared<Note>(text, text, false);
            // Listed by their last change, the latest first: note k on row 9 - k until typed into.
            note->updatedAt = Clock::now().addSecs(-600 + k);
            ids.push_back(note->id);
            (*store)->mainContext().insert(note);
        }
        ASSERT_TRUE((*store)->mainContext().save().has_value());
    }
    // Each page holds its store for a while, as a page of many changes does.
    ASSERT_TRUE(computers.start({{QStringLiteral("TIRN_MIRROR_PAGE_HOLD_MS"), QStringLiteral("2000")}}));
    const PrivateDisplay& first = computers.firstDisplay();
    const PrivateDisplay& second = computers.secondDisplay();
    ASSERT_TRUE(spinUntil([&] { return deletedNoteContent(computers.secondStore(), ids.back()) == "Texte 9"; }, 60s))
        << "the second computer has the notes";
    ASSERT_TRUE(openTheFirstNote(first, computers.firstWindow()));
    ASSERT_TRUE(openTheFirstNote(second, computers.secondWindow()));

    // The notes typed into come first on both computers; the last row holds the next one.
    for (int round = 0; round < deletedNotes; ++round) {
        SCOPED_TRACE(::testing::Message() << "round " << round);
        const QUuid& id = ids[size_t(round)];
        ASSERT_TRUE(openTheLastNote(first, computers.firstWindow()));
        ASSERT_TRUE(openTheLastNote(second, computers.secondWindow()));
        ASSERT_TRUE(deleteTheOpenNote(second, computers.secondWindow()));
        ASSERT_TRUE(spinUntil([&] { return deletedNoteContent(computers.secondStore(), id) == "<none>"; }, 10s))
            << "the second computer deleted the note";

        ASSERT_TRUE(spinUntil([&] { return storeFileStaysHeld(TwoComputers::firstStore()); }, 30s))
            << "the page that brings the deletion holds the first computer's store";
        const QString keys = QStringLiteral(" encore %1").arg(round);
        ASSERT_TRUE(typeIntoTheNote(first, computers.firstWindow(), keys));
        ASSERT_TRUE(storeFileIsHeld(TwoComputers::firstStore())) << "typed while the page holds the store";

        const std::string typed = (QStringLiteral("Texte %1").arg(round) + keys).toStdString();
        ASSERT_TRUE(spinUntil([&] { return deletedNoteContent(TwoComputers::firstStore(), id) == typed; }, 20s))
            << "the first computer holds " << deletedNoteContent(TwoComputers::firstStore(), id);
    }
    // What the first computer kept goes back to the second one, which deleted it.
    const auto typedNotes = [&](const QString& storeFile) {
        std::string all;
        for (int k = 0; k < deletedNotes; ++k)
            all += deletedNoteContent(storeFile, ids[size_t(k)]) + '\n';
        return all;
    };
    std::string typed;
    for (int k = 0; k < deletedNotes; ++k)
        typed += QStringLiteral("Texte %1 encore %1\n").arg(k).toStdString();
    EXPECT_TRUE(spinUntil([&] { return typedNotes(computers.secondStore()) == typed; }, 30s))
        << "the second computer holds\n"
        << typedNotes(computers.secondStore());
    computers.quit();
    EXPECT_EQ(typedNotes(TwoComputers::firstStore()), typed);
    EXPECT_EQ(typedNotes(computers.secondStore()), typed);
}
