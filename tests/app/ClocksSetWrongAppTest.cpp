// Four computers of one user, each running the real program: one whose clock runs two days ahead,
// one two days behind, one an hour ahead (a time zone set wrong) and one right, on the synced
// store and on the older one. Once they have read one another's saves, the computer an hour ahead
// and the one two days behind each delete notes; the others, apart, type into those notes 30 s
// and 4 min later in real time. Once every folder has everything, every store holds the same
// notes and tombstones, and every key typed after a deletion is there.
#include "ApartComputers.h"
#include "model/DeletionTombstone.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

enum Who : size_t { right, ahead, behind, hour };

class ClocksSetWrongApp : public ::testing::TestWithParam<ApartComputers::Store> {
protected:
    ClocksSetWrongApp()
        : computers(GetParam(),
                    {{QStringLiteral("right"), {}},
                     {QStringLiteral("ahead"), QStringLiteral("+2d")},
                     {QStringLiteral("behind"), QStringLiteral("-2d")},
                     {QStringLiteral("hour"), QStringLiteral("+1h")}})
    {
    }

    bool synced() const { return GetParam() == ApartComputers::Store::synced; }

    // What computer `i` wrote reaches every other one's folder; on the older store each takes it
    // in by a pass of its own (on the synced store, as it comes, `everywhere`).
    void spread(size_t i)
    {
        if (synced())
            return;
        computers.carry(i);
        for (size_t k = 0; k < computers.size(); ++k) {
            if (k != i)
                computers.pass(k);
        }
    }
    // Computer `i` sends what it saved: on the older store, by a pass that writes the document.
    void send(size_t i)
    {
        if (synced())
            return;
        const qint64 before = ApartComputers::versionOf(wholeDataFile(i));
        computers.pass(i);
        EXPECT_TRUE(spinUntil([&] { return ApartComputers::versionOf(wholeDataFile(i)) > before; }, 20s))
            << "computer " << i << " wrote the document";
    }
    QString wholeDataFile(size_t i) const
    {
        return QDir(computers.folder(i, "sync/Documents")).filePath(SyncFolderDocuments::dataFileName);
    }
    // Every computer holds `text` in the note `id`; on the synced store, each batch written
    // meanwhile reaches every folder as it comes.
    bool everywhere(const QUuid& id, const std::string& text)
    {
        return spinUntil(
            [&] {
                if (synced())
                    computers.carryAll();
                for (size_t k = 0; k < computers.size(); ++k) {
                    if (computers.contentOf(k, id) != text)
                        return false;
                }
                return true;
            },
            30s);
    }
    // The notes (text) and tombstones (counted date) of computer `i`, a line each.
    std::string wholeOf(size_t i) const
    {
        QStringList lines;
        for (const auto& note : computers.recordsOf<Note>(i))
            lines << QStringLiteral("note %1 %2").arg(note->id.toString(), note->content);
        QHash<QUuid, qint64> deleted;
        for (const auto& tombstone : computers.recordsOf<DeletionTombstone>(i))
            deleted[tombstone->recordID] =
                std::max(deleted.value(tombstone->recordID), tombstone->deletedAt.toMSecsSinceEpoch());
        for (auto it = deleted.cbegin(); it != deleted.cend(); ++it)
            lines << QStringLiteral("tombstone %1 %2").arg(it.key().toString()).arg(it.value());
        lines.sort();
        return lines.join(QLatin1Char('\n')).toStdString();
    }

    ApartComputers computers;
};

TEST_P(ClocksSetWrongApp, EveryKeyTypedAfterADeletionInRealTimeIsKeptOnEveryComputer)
{
    // The notes, on the right computer's store before its program starts, last edited ten days
    // ago: notes 0 to 3 for each computer to type into in turn, notes 4 to 7 deleted and typed
    // into afterwards. A note is typed into by one computer alone, its keys never weighed
    // against another computer's version of it.
    std::vector<QUuid> ids;
    {
        auto store = computers.openStore(right);
        ASSERT_TRUE(store);
        for (int k = 0; k < 8; ++k) {
            auto note =
                std::make_shared<Note>(QStringLiteral("Note %1").arg(k), QStringLiteral("Texte %1").arg(k), false);
            note->createdAt = note->updatedAt = QDateTime::currentDateTimeUtc().addDays(-10).addSecs(k);
            ids.push_back(note->id);
            store->mainContext().insert(note);
        }
        ASSERT_TRUE(store->mainContext().save().has_value());
    }
    ASSERT_TRUE(computers.start());
    // On the older store, the first pass of each program wrote its document at its start.
    if (!synced()) {
        ASSERT_TRUE(spinUntil([&] { return ApartComputers::versionOf(wholeDataFile(right)) > 0; }, 30s));
    }
    spread(right);
    ASSERT_TRUE(everywhere(ids[7], "Texte 7")) << "every computer has the notes";

    // Each computer types into a note of its own in turn, and the others read it at once: each
    // learns how far its clock runs from the others'.
    std::vector<std::string> met = {"Texte 0", "Texte 1", "Texte 2", "Texte 3"};
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < computers.size(); ++i) {
            const QString words = QStringLiteral(" %1").arg(round);
            ASSERT_TRUE(computers.typeInto(i, ids[i], words));
            met[i] += words.toStdString();
            send(i);
            spread(i);
            ASSERT_TRUE(everywhere(ids[i], met[i]))
                << "round " << round << ", computer " << i << ": " << computers.contentOf(right, ids[i]) << " | "
                << computers.contentOf(ahead, ids[i]) << " | " << computers.contentOf(behind, ids[i]) << " | "
                << computers.contentOf(hour, ids[i]);
        }
    }

    // The computer an hour ahead deletes notes 4 and 5, the one two days behind notes 6 and 7;
    // every computer is apart from then on.
    ASSERT_TRUE(computers.remove(hour, ids[4]));
    ASSERT_TRUE(computers.remove(hour, ids[5]));
    ASSERT_TRUE(computers.remove(behind, ids[6]));
    ASSERT_TRUE(computers.remove(behind, ids[7]));
    const QDateTime deleted = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(spinUntil([&] { return computers.contentOf(hour, ids[5]) == "<none>"; }, 10s));
    ASSERT_TRUE(spinUntil([&] { return computers.contentOf(behind, ids[7]) == "<none>"; }, 10s));

    const auto at = [&](qint64 seconds) {
        spinFor(std::chrono::milliseconds(
            std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(deleted.addSecs(seconds)))));
    };
    at(30);
    ASSERT_TRUE(computers.typeInto(right, ids[4], QStringLiteral(" tape 30 s apres")));
    ASSERT_TRUE(computers.typeInto(ahead, ids[6], QStringLiteral(" tape 30 s apres")));
    at(240);
    ASSERT_TRUE(computers.typeInto(behind, ids[5], QStringLiteral(" tape 4 min apres")));
    ASSERT_TRUE(computers.typeInto(hour, ids[7], QStringLiteral(" tape 4 min apres")));
    spinFor(scaled(2s));

    // Every folder gets everything, twice over.
    for (int round = 0; round < 2; ++round) {
        for (size_t i = 0; i < computers.size(); ++i) {
            if (!synced())
                computers.pass(i);
            spinFor(scaled(2s));
            computers.carry(i);
        }
    }
    const std::pair<QUuid, std::string> kept[] = {{ids[4], "Texte 4 tape 30 s apres"},
                                                  {ids[5], "Texte 5 tape 4 min apres"},
                                                  {ids[6], "Texte 6 tape 30 s apres"},
                                                  {ids[7], "Texte 7 tape 4 min apres"}};
    for (const auto& [id, text] : kept)
        EXPECT_TRUE(everywhere(id, text)) << text << " on every computer; right: " << computers.contentOf(right, id)
                                          << ", behind: " << computers.contentOf(behind, id);
    spinFor(scaled(3s));
    for (size_t i = 1; i < computers.size(); ++i)
        EXPECT_EQ(wholeOf(i), wholeOf(right)) << "computer " << i;
    computers.quit();
}

INSTANTIATE_TEST_SUITE_P(Stores, ClocksSetWrongApp,
                         ::testing::Values(ApartComputers::Store::synced, ApartComputers::Store::older),
                         [](const ::testing::TestParamInfo<ApartComputers::Store>& info) {
                             return std::string(info.param == ApartComputers::Store::synced ? "Synced" : "Older");
                         });

} // namespace
