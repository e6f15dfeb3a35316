// The history page over a real store: what the list shows for a search and a category, the
// chips, the queued dictation's row, the selection the filter hides, and the purge.
#include "HistoryPagesFixture.h"
#include "dictation/PendingWait.h"
#include "speech/DictationAudioArchive.h"
#include "ui/history/HistoryListModel.h"
#include "ui/history/HistoryView.h"
#include "ui/history/TranscriptionDetailPane.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QWheelEvent>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Runs a HistoryView over dictations saved in the fixture's store and reads back its list, chips,
// detail pane and confirmation box. Most tests insert records, save the context and only then
// build the page. Rows are loaded by a worker, so after each change of search or category the
// helpers wait for the model to finish before they count or read. The selection, the filter and
// the stored record are checked separately, because each can change while the others stay.
class HistoryPageTest : public test::HistoryPagesFixture {
protected:
    // Every call builds a new page that is not shown. Tests that depend on visibility or on the
    // layout call show() themselves.
    std::unique_ptr<HistoryView> page()
    {
        auto view = std::make_unique<HistoryView>(environment);
        view->resize(1000, 700);
        return view;
    }

    // The list's rows come from a worker: what the page shows once the last filter's are in.
    static const HistoryView& settled(const HistoryView& view)
    {
        EXPECT_TRUE(test::spinUntil([&] { return !view.model()->isLoading(); }, 5s));
        return view;
    }
    static int rows(const HistoryView& view) { return settled(view).model()->rowCount(); }
    static QString emptyState(const HistoryView& view) { return settled(view).emptyStateText(); }

    static QStringList listedTexts(const HistoryView& view)
    {
        settled(view);
        QStringList texts;
        for (int row = 0; row < view.model()->rowCount(); ++row)
            texts << view.model()->index(row).data(Qt::DisplayRole).toString();
        return texts;
    }
};

} // namespace

TEST_F(HistoryPageTest, AnEmptyStoreShowsNoChipsAndTheEmptyState)
{
    auto view = page();
    EXPECT_TRUE(view->availableCategories().empty());
    EXPECT_TRUE(view->chipsRow()->isHidden());
    EXPECT_EQ(emptyState(*view), QStringLiteral("Aucune dictée pour l'instant."));
    view->setSearchText(QStringLiteral("   "));
    // The text that decides the empty state is not trimmed: three spaces already count as a
    // search, though they filter nothing out.
    EXPECT_EQ(emptyState(*view), QStringLiteral("Aucun résultat")) << "a search of spaces is still a search";
}

TEST_F(HistoryPageTest, TheSearchFindsTheFinalTextWithoutCaseOrAccents)
{
    // The number is the age in seconds, so the dictations are created oldest first and listed in
    // the reverse order.
    auto cafe = dictation(QStringLiteral("Un Café noir"), 30);
    auto mode = dictation(QStringLiteral("Thé vert"), 20);
    // A decoy: the mode name and the raw text both match "cafe", so a search that looked beyond
    // the final text would list "Thé vert" as well.
    mode->modeName = QStringLiteral("cafe");
    mode->rawWhisperText = QStringLiteral("café");
    auto newest = dictation(QStringLiteral("Rien à voir"), 10);
    ASSERT_TRUE(context->save());
    auto view = page();
    EXPECT_EQ(listedTexts(*view), (QStringList{"Rien à voir", "Thé vert", "Un Café noir"})) << "newest first";

    struct Case {
        const char* typed;
        QStringList listed;
    };
    const Case cases[] = {
        {"cafe", {"Un Café noir"}}, // no accent finds the accent; only `text` is searched
        {"CAFÉ NOIR", {"Un Café noir"}},
        {"  cafe \n", {"Un Café noir"}},                      // trimmed
        {"   ", {"Rien à voir", "Thé vert", "Un Café noir"}}, // spaces filter nothing
        {"zzz", {}},
    };
    for (const Case& c : cases) {
        // Set through the field itself, so the path from typed text to filter is covered along
        // with the matching.
        view->searchField()->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(listedTexts(*view), c.listed) << c.typed;
    }
    // The last case leaves "zzz" in the field. This check and those of the clear button depend on
    // it, so a case added after it must also find nothing.
    EXPECT_EQ(emptyState(*view), QStringLiteral("Aucun résultat"));
    // The clear button shows only while there is something to clear, and clears.
    auto* clear = view->searchField()->findChild<QAction*>(QStringLiteral("clearSearch"));
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->isVisible());
    clear->trigger();
    EXPECT_TRUE(view->searchField()->text().isEmpty());
    EXPECT_FALSE(clear->isVisible());
    EXPECT_EQ(rows(*view), 3);
    Q_UNUSED(cafe);
    Q_UNUSED(newest);
}

TEST_F(HistoryPageTest, ChipsCountPurgedDictationsAndNeverToggleOff)
{
    auto mail = dictation(QStringLiteral("Courriel"), 30, QStringLiteral("email"));
    // The purge empties the content but keeps the category, so the email chip is still offered
    // while its list has no row.
    mail->purgeContent(QStringLiteral("test"), QStringLiteral("test"));
    dictation(QStringLiteral("Sans catégorie"), 20);
    auto doc = dictation(QStringLiteral("Rapport"), 10, QStringLiteral("document"));
    dictation(QStringLiteral("Inconnue"), 5, QStringLiteral("recipe"));
    ASSERT_TRUE(context->save());
    auto view = page();
    // Neither the dictation without a category nor the unknown "recipe" adds a chip.
    EXPECT_EQ(view->availableCategories(),
              (std::vector<TranscriptionCategory>{TranscriptionCategory::document, TranscriptionCategory::email}));
    // Index 0 is "Toutes", which sets no filter. The others follow the order of
    // availableCategories, so 1 is document and 2 is email.
    auto chips = view->chips();
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[0]->text(), QStringLiteral("Toutes"));

    chips[2]->click(); // the category whose only dictation is purged
    EXPECT_EQ(view->categoryFilter(), TranscriptionCategory::email);
    EXPECT_EQ(emptyState(*view), QStringLiteral("Aucune dictée pour l'instant."));
    // The chips are asked for again after each click, so the test does not rely on the page
    // keeping the same buttons.
    view->chips()[2]->click();
    EXPECT_EQ(view->categoryFilter(), TranscriptionCategory::email) << "pressing the current chip keeps it";
    // The chip of the filter on is the one checked, which is what a screen reader says.
    for (size_t i = 0; i < view->chips().size(); ++i)
        EXPECT_EQ(view->chips()[i]->isChecked(), i == 2) << i;
    view->chips()[1]->click();
    EXPECT_EQ(listedTexts(*view), QStringList{"Rapport"});
    view->chips()[0]->click();
    EXPECT_FALSE(view->categoryFilter().has_value());
    // Four dictations were made and the purged one is not listed, which leaves three. The unknown
    // category is among them.
    EXPECT_EQ(rows(*view), 3) << "an unclassified dictation is under Toutes only";
    Q_UNUSED(doc);
}

TEST_F(HistoryPageTest, AQueuedDictationWaitsForItsTranscription)
{
    auto queued = dictation(QStringLiteral(""), 10);
    // This date is what marks the dictation as queued. Its text is empty, so the row needs a label
    // of its own.
    queued->offlinePendingAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(context->save());
    auto view = page();
    ASSERT_EQ(rows(*view), 1);
    const QModelIndex row = view->model()->index(0);
    EXPECT_EQ(row.data(Qt::DisplayRole).toString(), QStringLiteral("En attente de transcription"));
    EXPECT_TRUE(row.data(HistoryListModel::pendingRole).toBool());
    EXPECT_FALSE(row.data(HistoryListModel::enhancedRole).toBool());
}

// A dictation whose recording a full disk cut waits for "Relancer": its row says it was cut, as its
// detail does, while one that waits for the network still waits for its transcription.
TEST_F(HistoryPageTest, ACutDictationReadsCoupeeInTheList)
{
    const struct {
        PendingWait::Kind kind;
        const char* listed;
    } cases[] = {
        {PendingWait::Kind::cut, "Coupée"},
        {PendingWait::Kind::network, "En attente de transcription"},
    };
    // The age goes from 20 to 19 seconds, and the dictation of the first case stays in the store
    // during the second.
    int secondsAgo = 20;
    for (const auto& c : cases) {
        // Each case's dictation is the newest: the first row.
        auto queued = dictation(QStringLiteral(""), secondsAgo--);
        queued->offlinePendingAt = QDateTime::currentDateTimeUtc();
        PendingMeta meta;
        meta.id = PendingMeta::uuidText(queued->id);
        // The kind of wait has to be written into the metadata before it is turned into JSON
        // below, since the row's label is drawn from what the record stores. Both cases give the
        // same reason text, so only the kind can make the labels differ.
        PendingWait(c.kind, {}, QStringLiteral("disque plein")).writeTo(meta);
        queued->pendingRetryMetaJSON = QString::fromUtf8(meta.toJson());
        ASSERT_TRUE(context->save());
        auto view = page();
        // The second case finds two rows, its own and the one left by the first, so the count is a
        // minimum.
        ASSERT_GE(rows(*view), 1);
        const QModelIndex row = view->model()->index(0);
        EXPECT_EQ(row.data(Qt::DisplayRole).toString(), QString::fromUtf8(c.listed));
        // A cut dictation is still pending: only its label changes.
        EXPECT_TRUE(row.data(HistoryListModel::pendingRole).toBool());
    }
}

TEST_F(HistoryPageTest, AFilterHidingTheSelectionShowsThePlaceholderAndKeepsIt)
{
    auto mail = dictation(QStringLiteral("Courriel"), 20, QStringLiteral("email"));
    dictation(QStringLiteral("Rapport"), 10, QStringLiteral("document"));
    auto view = page();
    view->select(mail->id);
    ASSERT_NE(view->detailPane(), nullptr);
    EXPECT_EQ(view->detailPane()->transcription()->id, mail->id);
    view->setCategoryFilter(TranscriptionCategory::document);
    // The pane goes because its dictation is no longer listed, but the selected id is left alone.
    // That is why lifting the filter brings the same dictation back without a new select().
    EXPECT_EQ(view->detailPane(), nullptr);
    EXPECT_EQ(view->selectedID(), mail->id);
    view->setCategoryFilter(std::nullopt);
    ASSERT_NE(view->detailPane(), nullptr);
    EXPECT_EQ(view->detailPane()->transcription()->id, mail->id);
}

TEST_F(HistoryPageTest, DeletingPurgesTextsAndRecordingButKeepsTheRecord)
{
    // A second dictation that is not deleted, to show that the purge touches only the selected
    // one.
    auto kept = dictation(QStringLiteral("Reste là."), 20);
    auto gone = dictation(QStringLiteral("Trois mots ici"), 10);
    gone->rawWhisperText = QStringLiteral("trois mots ici");
    gone->audioData = QByteArray(2048, '\x01');
    // The path is kept here because the purged record no longer names its file, and the test must
    // still check that the file is gone.
    const std::optional<QString> audio = DictationAudioArchive::save(*gone);
    ASSERT_TRUE(audio.has_value());
    ASSERT_TRUE(context->save());
    ASSERT_TRUE(QFile::exists(*audio));
    auto view = page();
    view->show();

    // "Annuler" changes nothing.
    view->select(gone->id);
    ASSERT_NE(view->detailPane(), nullptr);
    // click() returns with the confirmation open, so the box does not run an event loop of its own
    // and the test can press its buttons.
    view->detailPane()->deleteButton()->click();
    ASSERT_NE(view->confirmation(), nullptr);
    EXPECT_EQ(view->confirmation()->text(), QStringLiteral("Supprimer cette dictée ?"));
    EXPECT_EQ(view->confirmation()->informativeText(),
              QStringLiteral("Le texte est effacé ; les statistiques (mots, durée) sont conservées."));
    // The buttons are found by object name, so a change of their labels does not break the test.
    view->confirmation()->findChild<QPushButton*>(QStringLiteral("cancelPurge"))->click();
    // The box goes away only after the loop has turned. The next deletion waits for that, so it
    // cannot pick up the old box.
    ASSERT_TRUE(test::spinUntil([&] { return view->confirmation() == nullptr; }, 2s));
    EXPECT_EQ(view->selectedID(), gone->id);
    // The record is looked up by its id rather than read from the object the test holds.
    EXPECT_EQ(stored<Transcription>(gone->id)->text, QStringLiteral("Trois mots ici"));
    EXPECT_EQ(rows(*view), 2);

    view->detailPane()->deleteButton()->click();
    ASSERT_NE(view->confirmation(), nullptr);
    view->confirmation()->findChild<QPushButton*>(QStringLiteral("confirmPurge"))->click();
    // Checked without a wait: confirming clears the selection within the click. Only the list is
    // reloaded afterwards, which listedTexts waits for.
    EXPECT_FALSE(view->selectedID().has_value());
    EXPECT_EQ(view->detailPane(), nullptr);
    EXPECT_EQ(listedTexts(*view), QStringList{"Reste là."});

    const auto purged = stored<Transcription>(gone->id);
    ASSERT_NE(purged, nullptr) << "the record stays for the statistics";
    EXPECT_TRUE(purged->text.isEmpty());
    EXPECT_TRUE(purged->purgedAt.has_value());
    // "Trois mots ici" has 3 words and 5 + 1 + 4 + 1 + 3 = 14 characters. Both counts are stored
    // with the record, since the text they come from is now empty.
    EXPECT_EQ(purged->storedWordCount, 3);
    EXPECT_EQ(purged->storedCharCount, 14);
    EXPECT_FALSE(purged->rawWhisperText.has_value());
    EXPECT_FALSE(purged->audioFileName.has_value());
    EXPECT_FALSE(QFile::exists(*audio)) << "the recording goes with the texts";
    EXPECT_EQ(stored<Transcription>(kept->id)->text, QStringLiteral("Reste là."));
}

TEST_F(HistoryPageTest, TheListLoadsPageByPage)
{
    for (int i = 0; i < HistoryListModel::pageSize + 20; ++i) {
        auto t = std::make_shared<Transcription>(QStringLiteral("Dictée %1").arg(i), 1, QString(), QString(), QString(),
                                                 false);
        // Each dictation is one second older than the one before, so number i is expected at row
        // i.
        t->createdAt = QDateTime::currentDateTimeUtc().addSecs(-i);
        context->insert(t);
    }
    ASSERT_TRUE(context->save());
    auto view = page();
    EXPECT_EQ(rows(*view), HistoryListModel::pageSize);
    ASSERT_TRUE(view->model()->canFetchMore({}));
    view->model()->fetchMore({});
    // False here because the page just asked for is still loading. A view that asks again
    // meanwhile does not start a second load.
    EXPECT_FALSE(view->model()->canFetchMore({})) << "one page at a time";
    EXPECT_EQ(rows(*view), HistoryListModel::pageSize + 20);
    // False for another reason now: all the rows are in and nothing is left to fetch.
    EXPECT_FALSE(view->model()->canFetchMore({}));
    EXPECT_EQ(view->model()->index(0).data().toString(), QStringLiteral("Dictée 0"));
    // The last row is pageSize + 19, and the literal 119 holds only for a page size of 100.
    // Changing the page size means changing this text as well.
    EXPECT_EQ(view->model()->index(HistoryListModel::pageSize + 19).data().toString(), QStringLiteral("Dictée 119"));
}

} // namespace tirn

namespace tirn {

// The six categories' chips and "Toutes" go on to a second line rather than past the list's
// edge, and a vertical wheel over them moves none.
TEST_F(HistoryPageTest, TheChipsGoOnToTheNextLineAndTheWheelMovesNone)
{
    // One dictation for each category, so that every chip is present: six and "Toutes" make the
    // seven expected below.
    const char* categories[] = {"email", "other_task", "ai_prompt", "work_message", "personal_message", "document"};
    for (const char* category : categories)
        dictation(QStringLiteral("Texte"), 60, QString::fromLatin1(category));
    ASSERT_TRUE(context->save());
    auto view = page();
    view->show();
    // Chip positions mean something only once the layout has run, so the page is shown and the
    // loop turned before they are read.
    test::spinFor(50ms);
    QWidget* row = view->chipsRow();
    const std::vector<QPushButton*> chips = view->chips();
    ASSERT_EQ(chips.size(), 7u);
    std::vector<QPoint> before;
    for (QPushButton* chip : chips) {
        // The whole rectangle of the chip must lie within the row, so a chip cut at the edge fails
        // too.
        EXPECT_TRUE(row->rect().contains(QRect(chip->pos(), chip->size()))) << qPrintable(chip->text());
        before.push_back(chip->pos());
    }
    EXPECT_GT(chips.back()->y(), chips.front()->y()) << "the last chip is on a line of its own";
    // A point in the row's own coordinates, also mapped to the screen because a wheel event
    // carries both.
    const QPointF at(10, 5);
    // An angle of -120 is one notch of an ordinary wheel, turned down. The event is sent straight
    // to the row, so the pointer's real position plays no part.
    QWheelEvent down(at, row->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(row, &down);
    for (size_t i = 0; i < chips.size(); ++i)
        EXPECT_EQ(chips[i]->pos(), before[i]) << qPrintable(chips[i]->text());
}

} // namespace tirn
