// The prompts page, its editor and its trash over a real store file: the list and the next
// sort order, when the editor writes, the move to the trash, and restoring, deleting for
// good and emptying the trash with their tombstones and the shared preset list.
#include "HistoryPagesFixture.h"
#include "base/Clock.h"
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "support/TestEnvironment.h"
#include "ui/prompts/PromptEditor.h"
#include "ui/prompts/PromptListRow.h"
#include "ui/prompts/PromptsView.h"
#include "ui/prompts/TrashedPromptRow.h"
#include "ui/prompts/TrashedPromptsSheet.h"
#include "ui/shell/SectionPages.h"
#include "ui/shell/SidebarSection.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <limits>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Works the page, the editor and the trash sheet as a user would, then reads the result back with
// SQL, so a check sees what reached the store and not just the objects in memory. Typing in the
// editor is saved after a wait, while the pin, a change of selection, leaving the page and
// deleting write at once; counting saves tells these apart. The preset list shared through the
// settings is a separate copy: moving to the trash, restoring and deleting for good publish it,
// adding and pinning do not. Questions and the sheet close through the event loop, so tests spin
// it between steps.
constexpr const char* promptsDeviceID = "0A0B0C0D-1111-4222-8333-444455556666";
// Where SharedDefaults::publishPromptPresets leaves the shared list, read back as raw bytes.
const QString pinnedPresetsKey = QStringLiteral("murmelbrook.kb.pinnedPresets");

class PromptsPageTest : public test::HistoryPagesFixture {
protected:
    // Grows with each save that includes a preset, those of addPreset among them, so tests look at
    // the difference from an earlier reading.
    int presetSaves = 0;

    void SetUp() override
    {
        HistoryPagesFixture::SetUp();
        // Edits stamp lastEditedDeviceID with this identifier, which gives the SQL checks a known
        // value.
        SettingsSuite::standard().setString(QStringLiteral("murmelbrook.sync.deviceID"),
                                            QString::fromLatin1(promptsDeviceID));
        QObject::connect(container.get(), &ModelContainer::didSave, [this](const QStringList& types) {
            if (types.contains(PromptPreset::recordType().name()))
                ++presetSaves;
        });
    }

    // The page stays hidden until a test shows it. Until then isVisible() is false for its
    // children, whatever their own state.
    std::unique_ptr<PromptsView> makePage()
    {
        auto page = std::make_unique<PromptsView>(context.get());
        page->resize(980, 640);
        return page;
    }

    std::shared_ptr<PromptPreset> addPreset(const QString& name, const QString& prompt, qint64 order,
                                            bool trashed = false)
    {
        auto preset = std::make_shared<PromptPreset>(name, prompt, order);
        // An old, fixed edit date, so a stamp made during the test is sure to differ.
        preset->updatedAt = QDateTime::fromString(QStringLiteral("2024-01-01T00:00:00Z"), Qt::ISODate);
        if (trashed) {
            // The flag and the date are set together, as for a preset moved to the trash just now.
            // Tests change or clear the date afterwards when they need another age.
            preset->isTrashed = true;
            preset->trashedAt = Clock::now();
        }
        context->insert(preset);
        EXPECT_TRUE(context->save());
        return preset;
    }

    // The store holds identifiers in upper case without braces, and SQLite compares text
    // case-sensitively by default, while QUuid writes lower case.
    static QString upper(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

    // The name is pasted into the SELECT as it is, so an expression such as count(*) works too,
    // and two separated by a comma come back joined by a bar.
    QString column(const std::shared_ptr<PromptPreset>& preset, const QString& name) const
    {
        return storeSql(QStringLiteral("SELECT %1 FROM PromptPreset WHERE id = '%2'").arg(name, upper(preset->id)));
    }

    // No value means the list has not been published, which is different from an empty list.
    static std::optional<QByteArray> sharedList() { return SettingsSuite::group()->data(pinnedPresetsKey); }

    // A short turn of the event loop for layouts, deferred deletions and closing windows.
    static void settle() { test::spinFor(30ms); }

    // A key pressed in a field, as the user presses it.
    static void typeInto(QWidget* field, const QString& text)
    {
        for (const QChar c : text) {
            // The field inserts the event's text, not its key code, so Key_A can stand for any
            // character other than a space.
            QKeyEvent down(QEvent::KeyPress, c == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_A, Qt::NoModifier,
                           QString(c));
            QApplication::sendEvent(field, &down);
            QKeyEvent up(QEvent::KeyRelease, c == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_A, Qt::NoModifier,
                         QString(c));
            QApplication::sendEvent(field, &up);
        }
    }

    // Clicks the button of the open question whose text is `label`.
    static void answer(QMessageBox* box, const QString& label)
    {
        // A failed ASSERT ends this helper but not the test that called it.
        ASSERT_NE(box, nullptr);
        bool found = false;
        for (QAbstractButton* b : box->buttons())
            if (b->text() == label) {
                b->click();
                found = true;
                // Stops here because the click has answered the question, and its buttons need not
                // be looked at again.
                break;
            }
        ASSERT_TRUE(found) << label.toStdString();
        settle();
    }

    // Rows are counted as listed, from 0. The result is null when the row's widget is of another
    // type.
    static PromptListRow* listRow(const PromptsView& page, int index)
    {
        return qobject_cast<PromptListRow*>(page.list()->itemWidget(page.list()->item(index)));
    }
};

} // namespace

TEST_F(PromptsPageTest, AnEmptyStoreInvitesAndThePlusButtonAddsTheFirstPreset)
{
    // The shell's factory must give the same page for this section. It gets no parent, so the test
    // owns the widget.
    std::unique_ptr<QWidget> fromShell(SectionPages::make(SidebarSection::prompts, environment, nullptr));
    EXPECT_NE(qobject_cast<PromptsView*>(fromShell.get()), nullptr);

    auto page = makePage();
    page->show();
    settle();
    // This text is for a store without presets. Once one exists but none is selected, a different
    // one appears, checked at the end of the test.
    EXPECT_EQ(page->placeholderText(),
              QStringLiteral("Aucun prompt pour l'instant — décris ce que tu veux, l'IA rédige le prompt pour toi."));
    EXPECT_EQ(page->editor(), nullptr);
    EXPECT_FALSE(page->trashButton()->isVisible());
    EXPECT_EQ(page->addButton()->toolTip(), QStringLiteral("Nouveau prompt (vierge)"));

    page->addButton()->click();
    settle();
    ASSERT_EQ(page->prompts().size(), 1u);
    const auto preset = page->prompts().front();
    // The two bars in a row are the empty prompt; the first preset gets order 0 and is neither
    // pinned nor trashed.
    EXPECT_EQ(storeSql(QStringLiteral(
                  "SELECT name, prompt, sortOrder, isPinned, isTrashed, lastEditedDeviceID FROM PromptPreset")),
              QStringLiteral("Nouveau prompt||0|0|0|") + QString::fromLatin1(promptsDeviceID));
    EXPECT_EQ(page->selectedID(), preset->id);
    ASSERT_NE(page->editor(), nullptr);
    EXPECT_EQ(page->editor()->nameField()->text(), QStringLiteral("Nouveau prompt"));
    EXPECT_GE(page->editor()->promptField()->minimumHeight(), 180);
    EXPECT_EQ(page->list()->currentRow(), 0);
    // Adding does not publish the shared list.
    EXPECT_FALSE(sharedList().has_value());

    page->select(std::nullopt);
    EXPECT_EQ(page->editor(), nullptr);
    EXPECT_EQ(page->placeholderText(), QStringLiteral("Tes prompts d'amélioration et de transformation."));
}

TEST_F(PromptsPageTest, TheListFollowsTheOrderAndTheNextOrderIgnoresTheTrash)
{
    // Added as 7, 0, 3 so that the order of insertion cannot pass for the sort order.
    auto seven = addPreset(QStringLiteral("Sept"), QStringLiteral("ligne un\nligne deux"), 7);
    auto zero = addPreset(QStringLiteral("Zéro"), QString(), 0);
    auto three = addPreset(QStringLiteral("Trois"), QString(), 3);
    // Order 9 is the highest in the store but lies in the trash, so it must not influence the next
    // order.
    addPreset(QStringLiteral("Corbeille"), QString(), 9, true);
    // addPreset has already saved, so this change needs a save of its own.
    seven->isPinned = true;
    ASSERT_TRUE(context->save());
    auto page = makePage();
    page->show();
    settle();
    ASSERT_EQ(page->prompts().size(), 3u);
    EXPECT_EQ(page->prompts()[0], zero);
    EXPECT_EQ(page->prompts()[1], three);
    EXPECT_EQ(page->prompts()[2], seven) << "a pinned preset keeps its place";
    EXPECT_TRUE(listRow(*page, 2)->pinMark()->isVisible());
    EXPECT_FALSE(listRow(*page, 0)->pinMark()->isVisible());
    // The row previews the first line of a prompt with several.
    EXPECT_EQ(listRow(*page, 2)->previewLabel()->text(), QStringLiteral("ligne un"));
    EXPECT_TRUE(page->trashButton()->isVisible());
    EXPECT_EQ(page->findChild<QLabel*>(QStringLiteral("promptsTrashCount"))->text(), QStringLiteral("1"));
    // The largest order outside the trash is 7, which gives 8; counting the trashed 9 would give
    // 10.
    EXPECT_EQ(page->nextSortOrder(), 8);

    page->addButton()->click();
    EXPECT_EQ(column(page->prompts().back(), QStringLiteral("sortOrder")), QStringLiteral("8"));
}

TEST_F(PromptsPageTest, TheNextOrderStaysAtTheLargestValue)
{
    // Adding one to the largest 64-bit value would overflow, so the next order has to stay where
    // it is.
    const qint64 largest = std::numeric_limits<qint64>::max();
    auto imported = addPreset(QStringLiteral("Importé"), QString(), largest);
    auto page = makePage();
    EXPECT_EQ(page->nextSortOrder(), largest);
    page->addBlankPreset();
    // Both presets now share the same order, and the page must still list the two of them.
    EXPECT_EQ(storeSql(QStringLiteral("SELECT count(*), min(sortOrder), max(sortOrder) FROM PromptPreset")),
              QStringLiteral("2|9223372036854775807|9223372036854775807"));
    EXPECT_EQ(page->prompts().size(), 2u);
}

TEST_F(PromptsPageTest, TypingWritesOnceAfterThePause)
{
    auto preset = addPreset(QStringLiteral("Courriel"), QString(), 0);
    auto page = makePage();
    page->show();
    page->select(preset->id);
    ASSERT_NE(page->editor(), nullptr);
    // The edit date serves as the sign of a write: it changes in the file when the editor saves.
    const QString before = column(preset, QStringLiteral("updatedAt"));
    const int savesBefore = presetSaves;

    // What sqlite3 reads from the file, each time it differs from the last reading.
    QStringList readings{before};
    QElapsedTimer clock;
    clock.start();
    qint64 changedAt = -1;
    // Spins in steps of 10 ms and reads the file after each, noting the values that differ and the
    // time of the first change.
    const auto poll = [&](std::chrono::milliseconds span) {
        const qint64 end = clock.elapsed() + span.count();
        while (clock.elapsed() < end) {
            test::spinFor(10ms);
            const QString now = column(preset, QStringLiteral("updatedAt"));
            if (now != readings.back()) {
                readings << now;
                if (changedAt < 0)
                    changedAt = clock.elapsed();
            }
        }
    };
    // Two clocks for two checks: the elapsed time is compared with the moment the change was seen,
    // the wall clock with the date stored in the row.
    qint64 lastKeyAt = 0;
    qint64 lastKeyWallMs = 0;
    const QString typed = QStringLiteral("Réponds poliment à X");
    // Twenty keys with 50 ms after each take at least a second, so a wait that did not restart
    // with each key could end in the middle of the typing.
    ASSERT_EQ(typed.size(), 20);
    for (const QChar c : typed) {
        typeInto(page->editor()->promptField(), QString(c));
        lastKeyAt = clock.elapsed();
        lastKeyWallMs = QDateTime::currentMSecsSinceEpoch();
        poll(50ms);
    }
    // The list shows the text before anything is written.
    EXPECT_EQ(listRow(*page, 0)->previewLabel()->text(), typed);
    // Goes on polling after the typing, so that a second write would be caught as well.
    poll(1500ms);
    // The starting value plus one change: exactly one write was seen.
    ASSERT_EQ(readings.size(), 2) << readings.join(QLatin1Char(' ')).toStdString();
    EXPECT_GE(changedAt - lastKeyAt, PromptEditor::saveDelayMs);
    // The stored date is in milliseconds and is set when the wait ends, not when the key is
    // pressed.
    EXPECT_GE(readings.back().toLongLong() - lastKeyWallMs, PromptEditor::saveDelayMs);
    EXPECT_EQ(presetSaves - savesBefore, 1);
    EXPECT_EQ(column(preset, QStringLiteral("prompt")), typed);
    EXPECT_EQ(column(preset, QStringLiteral("lastEditedDeviceID")), QString::fromLatin1(promptsDeviceID));
}

TEST_F(PromptsPageTest, SelectingAnotherPresetWritesTheWaitingEditOnceAndAtOnce)
{
    auto first = addPreset(QStringLiteral("Premier"), QString(), 0);
    auto second = addPreset(QStringLiteral("Second"), QString(), 1);
    auto page = makePage();
    page->show();
    page->list()->setCurrentRow(0);
    ASSERT_EQ(page->editor()->preset(), first);
    // Moves the cursor to the end without selecting, so the typed letters are added and do not
    // replace the name.
    page->editor()->nameField()->end(false);
    typeInto(page->editor()->nameField(), QStringLiteral(" bis"));
    EXPECT_EQ(listRow(*page, 0)->nameLabel()->text(), QStringLiteral("Premier bis"));
    // The row on the page already shows the new name while the file still has the old one: the
    // edit is waiting.
    EXPECT_EQ(column(first, QStringLiteral("name")), QStringLiteral("Premier"));
    const int savesBefore = presetSaves;

    page->list()->setCurrentRow(1);
    // Read without spinning, so the write must happen during the change of selection.
    EXPECT_EQ(column(first, QStringLiteral("name")), QStringLiteral("Premier bis"));
    EXPECT_EQ(presetSaves - savesBefore, 1);
    ASSERT_NE(page->editor(), nullptr);
    EXPECT_EQ(page->editor()->preset(), second);
    EXPECT_EQ(page->editor()->nameField()->text(), QStringLiteral("Second"));
    const QString stamped = column(first, QStringLiteral("updatedAt"));
    // Gives the first editor's timer the time to fire if it had not been stopped; a save would
    // raise the count or move the date.
    test::spinFor(1200ms);
    EXPECT_EQ(presetSaves - savesBefore, 1) << "the cancelled wait saves nothing";
    EXPECT_EQ(column(first, QStringLiteral("updatedAt")), stamped);
}

TEST_F(PromptsPageTest, LeavingThePageWritesTheWaitingEdit)
{
    auto preset = addPreset(QStringLiteral("Résumé"), QString(), 0);
    auto page = makePage();
    page->show();
    page->select(preset->id);
    typeInto(page->editor()->promptField(), QStringLiteral("Court"));
    // Hiding the page is enough to write the waiting text, without any turn of the event loop.
    page->hide();
    EXPECT_EQ(column(preset, QStringLiteral("prompt")), QStringLiteral("Court"));
    page->show();
    typeInto(page->editor()->promptField(), QStringLiteral("!"));
    // Destroying the page writes too. The test still holds the preset, so its row can be looked up
    // afterwards.
    page.reset();
    EXPECT_EQ(column(preset, QStringLiteral("prompt")), QStringLiteral("Court!"));
}

TEST_F(PromptsPageTest, AnEmptyNameIsKeptAndListedAsAnEmptyLine)
{
    auto preset = addPreset(QStringLiteral("Nom"), QStringLiteral("Texte"), 0);
    auto page = makePage();
    page->show();
    page->select(preset->id);
    page->editor()->nameField()->selectAll();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(page->editor()->nameField(), &del);
    EXPECT_EQ(listRow(*page, 0)->nameLabel()->text(), QString());
    settle();
    EXPECT_GT(listRow(*page, 0)->nameLabel()->height(), 0) << "the empty name keeps its line";
    // Leaving the preset writes the waiting edit at once, so the next line can read it.
    page->select(std::nullopt);
    // quote() tells an empty name, shown as two quotes, from a missing one, shown as NULL.
    EXPECT_EQ(storeSql(QStringLiteral("SELECT quote(name), prompt FROM PromptPreset")), QStringLiteral("''|Texte"));
}

TEST_F(PromptsPageTest, ThePinWritesAtOnceWithoutPublishing)
{
    auto preset = addPreset(QStringLiteral("Traduction"), QStringLiteral("Traduis"), 0);
    // Published once by hand to have something to compare with: the pin must leave these bytes as
    // they are.
    SharedDefaults::publishPromptPresets(*context);
    const auto published = sharedList();
    ASSERT_TRUE(published.has_value());
    auto page = makePage();
    page->show();
    page->select(preset->id);
    const int savesBefore = presetSaves;

    page->editor()->pinSwitch()->click();
    EXPECT_EQ(presetSaves - savesBefore, 1);
    EXPECT_EQ(column(preset, QStringLiteral("isPinned")), QStringLiteral("1"));
    EXPECT_NE(column(preset, QStringLiteral("updatedAt")), QString::number(preset->createdAt.toMSecsSinceEpoch()));
    EXPECT_EQ(column(preset, QStringLiteral("lastEditedDeviceID")), QString::fromLatin1(promptsDeviceID));
    EXPECT_TRUE(listRow(*page, 0)->pinMark()->isVisible());
    EXPECT_EQ(sharedList(), published);

    // A name typed just before the pin: written with the pin, then once more when its wait ends.
    typeInto(page->editor()->nameField(), QStringLiteral("s"));
    page->editor()->pinSwitch()->click();
    // The pin's save carries the waiting name with it, so both changes cost one save.
    EXPECT_EQ(presetSaves - savesBefore, 2);
    EXPECT_EQ(column(preset, QStringLiteral("name")), QStringLiteral("Traductions"));
    EXPECT_EQ(column(preset, QStringLiteral("isPinned")), QStringLiteral("0"));
    // Unlike a change of selection, the pin does not cancel the wait, so the name's timer still
    // makes a third save.
    EXPECT_TRUE(test::spinUntil([&] { return presetSaves - savesBefore == 3; }, 2s));
    EXPECT_EQ(sharedList(), published);
}

TEST_F(PromptsPageTest, DeletingMovesToTheTrashAfterTheQuestion)
{
    auto preset = addPreset(QStringLiteral("Ancien"), QStringLiteral("Fais court"), 0);
    auto other = addPreset(QStringLiteral("Autre"), QString(), 1);
    preset->isPinned = true;
    ASSERT_TRUE(context->save());
    SharedDefaults::publishPromptPresets(*context);
    ASSERT_TRUE(sharedList()->contains(upper(preset->id).toUtf8()));
    auto page = makePage();
    page->show();
    page->select(preset->id);
    // A dump of all columns, so that any change caused by a cancelled question would show.
    const QString row = storeSql(QStringLiteral("SELECT * FROM PromptPreset ORDER BY rowid"));

    page->editor()->deleteButton()->click();
    ASSERT_NE(page->confirmation(), nullptr);
    EXPECT_EQ(page->confirmation()->text(), QStringLiteral("Supprimer ce prompt ?"));
    EXPECT_EQ(page->confirmation()->informativeText(),
              QStringLiteral("Les modes qui l'utilisent retomberont sur la correction simple."));
    answer(page->confirmation(), QStringLiteral("Annuler"));
    EXPECT_EQ(storeSql(QStringLiteral("SELECT * FROM PromptPreset ORDER BY rowid")), row);
    EXPECT_EQ(page->selectedID(), preset->id);
    ASSERT_NE(page->editor(), nullptr);

    // An edit still waiting is written first: the trash date is the last edit.
    typeInto(page->editor()->nameField(), QStringLiteral("!"));
    page->editor()->deleteButton()->click();
    answer(page->confirmation(), QStringLiteral("Supprimer"));
    // The comparison inside the SELECT yields 1 when both dates are equal; the exclamation mark
    // shows that the waiting name was written too.
    EXPECT_EQ(
        storeSql(
            QStringLiteral(
                "SELECT name, isTrashed, trashedAt = updatedAt, lastEditedDeviceID FROM PromptPreset WHERE id = '%1'")
                .arg(upper(preset->id))),
        QStringLiteral("Ancien!|1|1|") + QString::fromLatin1(promptsDeviceID));
    // A tombstone marks a deletion for good, and the trash is not one yet.
    EXPECT_EQ(storeSql(QStringLiteral("SELECT count(*) FROM DeletionTombstone")), QStringLiteral("0"));
    // Moving to the trash publishes the shared list again, without this preset and with the other.
    EXPECT_FALSE(sharedList()->contains(upper(preset->id).toUtf8()));
    EXPECT_TRUE(sharedList()->contains(upper(other->id).toUtf8()));
    EXPECT_FALSE(page->selectedID().has_value());
    EXPECT_EQ(page->editor(), nullptr);
    EXPECT_EQ(page->prompts().size(), 1u);
    EXPECT_TRUE(page->trashButton()->isVisible());
    EXPECT_EQ(page->trashCount(), 1);
    // The answered question may linger until the event loop has removed it.
    EXPECT_TRUE(test::spinUntil([&] { return !page->confirmation(); }, 1s));
}

TEST_F(PromptsPageTest, APresetBackFromTheTrashIsSelectedAgain)
{
    auto preset = addPreset(QStringLiteral("Va-et-vient"), QString(), 0);
    auto page = makePage();
    page->select(preset->id);
    // Trashed through the model and not through the page, so the page has to notice it from the
    // save alone.
    preset->moveToTrash();
    ASSERT_TRUE(context->save());
    EXPECT_EQ(page->editor(), nullptr);
    EXPECT_TRUE(page->prompts().empty());
    // With its last preset in the trash the page counts as empty and shows the inviting text
    // again.
    EXPECT_EQ(page->placeholderText(),
              QStringLiteral("Aucun prompt pour l'instant — décris ce que tu veux, l'IA rédige le prompt pour toi."));
    EXPECT_EQ(page->trashCount(), 1);

    TrashedPromptsSheet* sheet = page->showTrash();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    ASSERT_EQ(sheet->rows().size(), 1u);
    sheet->rows().front()->restoreButton()->click();
    settle();
    // Two expressions in one call: no longer trashed, and the trash date cleared.
    EXPECT_EQ(column(preset, QStringLiteral("isTrashed") + QStringLiteral(", trashedAt IS NULL")),
              QStringLiteral("0|1"));
    EXPECT_TRUE(sharedList()->contains(upper(preset->id).toUtf8()));
    EXPECT_TRUE(sheet->isVisible()) << "the sheet stays open";
    EXPECT_TRUE(sheet->rows().empty());
    // Nobody selects the preset here. The page takes up its former selection again once the preset
    // is back.
    ASSERT_NE(page->editor(), nullptr);
    EXPECT_EQ(page->editor()->preset(), preset);
    EXPECT_FALSE(page->trashButton()->isVisible());
}

TEST_F(PromptsPageTest, TheTrashCountsDownAndNamesWhatHasNoName)
{
    struct Case {
        std::optional<double> trashedDaysAgo;
        QString text;
    };
    // The texts fit 30 minus the days elapsed, with the fraction cut off toward zero: 29.5 counts
    // as 29 and leaves 1, 12.2 as 12 and leaves 18, 30 leaves 0, which reads as today. A date 1.5
    // days ahead counts as -1 and gives 31. Without a date the full 30 days are shown.
    const Case cases[] = {
        {0.0, QStringLiteral("Suppression définitive dans 30 j")},
        {29.5, QStringLiteral("Suppression définitive dans 1 j")},
        {30.0, QStringLiteral("Suppression définitive aujourd'hui")},
        {-1.5, QStringLiteral("Suppression définitive dans 31 j")},
        {12.2, QStringLiteral("Suppression définitive dans 18 j")},
        {std::nullopt, QStringLiteral("Suppression définitive dans 30 j")},
    };
    const QDateTime now = Clock::now();
    for (const Case& c : cases) {
        // Not inserted into the context: the text depends on the preset alone.
        PromptPreset preset(QStringLiteral("p"), QString(), 0);
        preset.isTrashed = true;
        if (c.trashedDaysAgo)
            preset.trashedAt = now.addMSecs(-qint64(*c.trashedDaysAgo * 86'400'000.0));
        // A failure message with -99 stands for the case without a date.
        EXPECT_EQ(TrashedPromptsSheet::purgeCountdownText(preset), c.text) << c.trashedDaysAgo.value_or(-99);
    }

    auto unnamed = addPreset(QString(), QString(), 0, true);
    // addPreset dates the trash to now, so this one is moved back three days to make it the older
    // of the two and give it 27 days left.
    unnamed->trashedAt = now.addDays(-3);
    auto named = addPreset(QStringLiteral("Nommé"), QStringLiteral("Une\ndeux\ntrois lignes"), 1, true);
    ASSERT_TRUE(context->save());
    TrashedPromptsSheet sheet(*context);
    const auto rows = sheet.rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->preset(), named) << "the most recently trashed first";
    EXPECT_EQ(rows[0]->countdownLabel()->text(), QStringLiteral("Suppression définitive dans 30 j"));
    ASSERT_NE(rows[0]->previewLabel(), nullptr);
    EXPECT_EQ(rows[1]->nameLabel()->text(), QStringLiteral("Prompt sans nom"));
    // A preset without text has no preview label at all, rather than an empty one.
    EXPECT_EQ(rows[1]->previewLabel(), nullptr);
    EXPECT_EQ(rows[1]->countdownLabel()->text(), QStringLiteral("Suppression définitive dans 27 j"));
    EXPECT_EQ(rows[0]->restoreButton()->toolTip(), QStringLiteral("Restaurer"));
    EXPECT_EQ(rows[0]->purgeButton()->toolTip(), QStringLiteral("Supprimer définitivement"));
}

TEST_F(PromptsPageTest, AnEmptyTrashSaysSo)
{
    TrashedPromptsSheet sheet(*context);
    sheet.show();
    settle();
    EXPECT_TRUE(sheet.placeholder()->isVisible());
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("trashEmptyTitle"))->text(), QStringLiteral("Corbeille vide"));
    EXPECT_EQ(sheet.findChild<QLabel*>(QStringLiteral("trashEmptyDescription"))->text(),
              QStringLiteral("Les prompts supprimés apparaissent ici pendant 30 jours."));
    EXPECT_FALSE(sheet.emptyButton()->isVisible());
    EXPECT_TRUE(sheet.findChild<QLabel*>(QStringLiteral("trashFooterNote"))->isVisible());
    EXPECT_TRUE(sheet.closeButton()->isVisible());
    // The default button is the one Return presses in a dialog.
    EXPECT_TRUE(sheet.closeButton()->isDefault());
    EXPECT_GE(sheet.minimumWidth(), 440);
    EXPECT_GE(sheet.minimumHeight(), 420);
    sheet.closeButton()->click();
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(PromptsPageTest, DeletingForGoodLeavesOneTombstoneAndNoVersion)
{
    auto preset = addPreset(QStringLiteral("À jeter"), QStringLiteral("x"), 0, true);
    preset->trashedAt = Clock::now().addDays(-4);
    for (int i = 0; i < 2; ++i)
        context->insert(std::make_shared<PromptVersion>(preset->id, preset->name, QStringLiteral("v%1").arg(i),
                                                        PromptVersion::Origin::edit));
    auto kept = addPreset(QStringLiteral("Gardé"), QString(), 1);
    auto undated = addPreset(QStringLiteral("Sans date"), QString(), 2, true);
    // In the trash but without a date. Such a preset comes after the dated one, which is why row 0
    // is the preset above.
    undated->trashedAt.reset();
    ASSERT_TRUE(context->save());
    TrashedPromptsSheet sheet(*context);
    sheet.show();
    ASSERT_EQ(sheet.rows().size(), 2u);
    ASSERT_EQ(sheet.rows()[0]->preset(), preset);
    // Both counts come back as one string, enough to see that a cancelled question removed
    // nothing.
    const QString before =
        storeSql(QStringLiteral("SELECT count(*) FROM PromptPreset; SELECT count(*) FROM PromptVersion"));

    // The context menu offers the same two actions.
    std::unique_ptr<QMenu> menu(sheet.rows()[0]->makeMenu(nullptr));
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Restaurer"));
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("Supprimer définitivement"));
    menu->actions()[1]->trigger();
    ASSERT_NE(sheet.confirmation(), nullptr);
    // The sheet remembers the preset while the question is open and forgets it when the question
    // is cancelled.
    EXPECT_EQ(sheet.presetToPurge(), preset);
    EXPECT_EQ(sheet.confirmation()->text(), QStringLiteral("Supprimer définitivement ce prompt ?"));
    EXPECT_EQ(sheet.confirmation()->informativeText(), QStringLiteral("Cette action est irréversible."));
    answer(sheet.confirmation(), QStringLiteral("Annuler"));
    EXPECT_EQ(sheet.presetToPurge(), nullptr);
    EXPECT_EQ(storeSql(QStringLiteral("SELECT count(*) FROM PromptPreset; SELECT count(*) FROM PromptVersion")),
              before);
    EXPECT_EQ(storeSql(QStringLiteral("SELECT count(*) FROM DeletionTombstone")), QStringLiteral("0"));
    // Waits until the first question is gone, so the next confirmation() is the new one.
    EXPECT_TRUE(test::spinUntil([&] { return !sheet.confirmation(); }, 1s));

    sheet.rows()[0]->purgeButton()->click();
    answer(sheet.confirmation(), QStringLiteral("Supprimer définitivement"));
    // The tombstone carries the date the preset went to the trash, here four days ago, and not the
    // moment it was deleted for good.
    EXPECT_EQ(
        storeSql(QStringLiteral("SELECT count(*), typeRaw, deletedAt FROM DeletionTombstone WHERE recordID = '%1'")
                     .arg(upper(preset->id))),
        QStringLiteral("1|prompt|%1").arg(preset->trashedAt->toMSecsSinceEpoch()));
    EXPECT_EQ(
        storeSql(QStringLiteral("SELECT count(*) FROM PromptVersion WHERE presetID = '%1'").arg(upper(preset->id))),
        QStringLiteral("0"));
    EXPECT_EQ(column(preset, QStringLiteral("count(*)")), QStringLiteral("0"));
    EXPECT_TRUE(sharedList()->contains(upper(kept->id).toUtf8())) << "the shared list is published";
    ASSERT_EQ(sheet.rows().size(), 1u);
    EXPECT_TRUE(sheet.isVisible());

    // Without a trash date the tombstone carries the moment of the deletion.
    EXPECT_TRUE(test::spinUntil([&] { return !sheet.confirmation(); }, 1s));
    // Taken before the click; together with a reading afterwards it brackets the date the
    // tombstone may have.
    const qint64 startMs = Clock::now().toMSecsSinceEpoch();
    // The list was rebuilt after the first deletion, so row 0 is now the undated preset.
    sheet.rows()[0]->purgeButton()->click();
    answer(sheet.confirmation(), QStringLiteral("Supprimer définitivement"));
    const qint64 deletedAt =
        storeSql(
            QStringLiteral("SELECT deletedAt FROM DeletionTombstone WHERE recordID = '%1'").arg(upper(undated->id)))
            .toLongLong();
    EXPECT_GE(deletedAt, startMs);
    EXPECT_LE(deletedAt, Clock::now().toMSecsSinceEpoch());
    EXPECT_TRUE(sheet.placeholder()->isVisible());
}

TEST_F(PromptsPageTest, EmptyingTheTrashWritesEveryTombstoneInOneSave)
{
    std::vector<std::shared_ptr<PromptPreset>> trashed;
    // Orders 0 to 2, all trashed; the preset added next stays outside and must survive.
    for (int i = 0; i < 3; ++i)
        trashed.push_back(addPreset(QStringLiteral("T%1").arg(i), QString(), i, true));
    auto kept = addPreset(QStringLiteral("Gardé"), QString(), 5);
    TrashedPromptsSheet sheet(*context);
    sheet.show();
    ASSERT_TRUE(sheet.emptyButton()->isVisible());
    EXPECT_EQ(sheet.emptyButton()->text(), QStringLiteral("Vider la corbeille"));

    sheet.emptyButton()->click();
    ASSERT_NE(sheet.confirmation(), nullptr);
    EXPECT_EQ(sheet.confirmation()->text(), QStringLiteral("Vider la corbeille ?"));
    EXPECT_EQ(
        sheet.confirmation()->informativeText(),
        QStringLiteral("Les prompts de la corbeille seront supprimés définitivement. Cette action est irréversible."));
    answer(sheet.confirmation(), QStringLiteral("Annuler"));
    EXPECT_EQ(storeSql(QStringLiteral("SELECT count(*) FROM PromptPreset WHERE isTrashed = 1")), QStringLiteral("3"));
    // The cancelled question has to be gone before the button opens another.
    EXPECT_TRUE(test::spinUntil([&] { return !sheet.confirmation(); }, 1s));

    const int savesBefore = presetSaves;
    sheet.emptyButton()->click();
    answer(sheet.confirmation(), QStringLiteral("Vider la corbeille"));
    // Three deletions but a single save, so the store goes from full trash to empty trash in one
    // step.
    EXPECT_EQ(presetSaves - savesBefore, 1);
    EXPECT_EQ(storeSql(QStringLiteral("SELECT count(*) FROM DeletionTombstone WHERE typeRaw = 'prompt'")),
              QStringLiteral("3"));
    EXPECT_EQ(storeSql(QStringLiteral("SELECT name FROM PromptPreset")), QStringLiteral("Gardé"));
    EXPECT_TRUE(sharedList()->contains(upper(kept->id).toUtf8()));
    EXPECT_TRUE(sheet.placeholder()->isVisible());
    EXPECT_FALSE(sheet.emptyButton()->isVisible());
}

TEST_F(PromptsPageTest, ScreenshotOfThePageWithAnOpenPrompt)
{
    auto formal = addPreset(
        QStringLiteral("Courriel formel"),
        QStringLiteral("Réécris le texte en courriel professionnel, poli et concis.\nGarde la langue d'origine."), 0);
    // The presets differ on purpose: one with an emoji and a pin, one with a coloured icon, one
    // with neither, so the picture shows the three kinds of row.
    formal->emoji = QStringLiteral("✉️");
    formal->isPinned = true;
    auto summary = addPreset(QStringLiteral("Résumé"), QStringLiteral("Résume en trois points."), 1);
    summary->icon = QStringLiteral("list.bullet");
    summary->iconBackgroundColorRaw = QStringLiteral("blue");
    summary->iconForegroundColorRaw = QStringLiteral("white");
    addPreset(QStringLiteral("Traduction"), QStringLiteral("Traduis en anglais."), 2);
    // One trashed preset makes the trash button appear and gives the second picture a row.
    addPreset(QStringLiteral("Ancien"), QStringLiteral("Vieux prompt"), 3, true);
    ASSERT_TRUE(context->save());
    auto page = makePage();
    page->show();
    page->select(formal->id);
    // Time for layout and painting before the page is captured.
    test::spinFor(150ms);
    const QString dir = test::TestEnvironment::screenshotDir();
    QDir().mkpath(dir);
    const QImage image = page->grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_TRUE(image.save(QDir(dir).filePath(QStringLiteral("prompts.png"))));

    TrashedPromptsSheet* sheet = page->showTrash();
    test::spinFor(150ms);
    ASSERT_TRUE(sheet->grab().toImage().save(QDir(dir).filePath(QStringLiteral("prompts-trash.png"))));
}

} // namespace tirn
