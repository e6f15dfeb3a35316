#pragma once

// Computers on one sync folder whose clocks run apart from the real time, each on the synced
// store and mirrored, in this process: every step happens at a real time the test sets, the
// computer's clock reading it moved by its skew.
#include "SyncFixture.h"
#include "backup/DataBackup.h"
#include "base/Clock.h"
#include "model/DeletionTombstone.h"

#include <QJsonDocument>

#include <deque>
#include <map>

namespace tirn::test {

class SkewedComputers : public ::testing::Test {
protected:
    // One computer and how far its clock runs from the real time, in seconds.
    struct Computer {
        std::unique_ptr<MirroredDevice> device;
        qint64 skew = 0;
    };

    void SetUp() override
    {
        chooseSyncFolder();
        Clock::setOverride([this] { return m_now; });
    }
    void TearDown() override { Clock::clearOverride(); }

    // What happens on `c` happens at the real time `second`, as its own clock reads it.
    void on(Computer& c, qint64 second)
    {
        m_real = second;
        m_now = m_start.addSecs(m_real + c.skew);
    }
    QDateTime realTime(qint64 second) const { return m_start.addSecs(second); }
    // The four computers of the clock tests: right, two days ahead, two days behind, and an hour
    // ahead (a time zone set wrong).
    std::vector<Computer*> joinTheFour()
    {
        constexpr qint64 day = 24 * 60 * 60;
        return {&join(QStringLiteral("right"), 0), &join(QStringLiteral("ahead"), 2 * day),
                &join(QStringLiteral("behind"), -2 * day), &join(QStringLiteral("hour"), 3600)};
    }
    // Each of `all` saves a note in turn, and the others read it within seconds, as the folder's
    // watch has them do, `rounds` times from `second` on: each has read the others' batches, and
    // they its own.
    void meet(const std::vector<Computer*>& all, int rounds, qint64& second)
    {
        for (int round = 0; round < rounds; ++round) {
            for (Computer* c : all) {
                create(*c, second += 5, QStringLiteral("de passage %1").arg(m_passing++));
                syncOn(*c, second += 1);
                for (Computer* other : all) {
                    if (other != c)
                        syncOn(*other, second += 1);
                }
            }
        }
    }
    Computer& join(const QString& name, qint64 skew)
    {
        m_computers.push_back({nullptr, skew});
        Computer& c = m_computers.back();
        on(c, m_real);
        c.device = std::make_unique<MirroredDevice>(name);
        goOffline(*c.device);
        return c;
    }
    // `c` reaches the folder at `second`: it takes in what came, sends what waited, and goes
    // apart again.
    void syncOn(Computer& c, qint64 second)
    {
        on(c, second);
        comeBack(*c.device);
        goOffline(*c.device);
    }
    void remove(Computer& c, qint64 second, const QUuid& id)
    {
        on(c, second);
        auto note = c.device->context().fetchByID<Note>(id);
        ASSERT_TRUE(note);
        DeletionTombstone::record(id, DeletionTombstone::Kind::note, Clock::now(), c.device->context());
        c.device->context().remove(note);
        ASSERT_TRUE(c.device->context().save().has_value());
    }
    // The user edits the note on `c`, which stamps the edit with its own identifier.
    void edit(Computer& c, qint64 second, const QUuid& id, const QString& content)
    {
        on(c, second);
        auto note = c.device->context().fetchByID<Note>(id);
        ASSERT_TRUE(note);
        note->content = content;
        note->updatedAt = Clock::now();
        note->lastEditedDeviceID = c.device->id;
        ASSERT_TRUE(c.device->context().save().has_value());
    }
    QUuid create(Computer& c, qint64 second, const QString& title)
    {
        on(c, second);
        return saveNote(c.device->context(), title)->id;
    }
    // The user of `c` imports, at `second`, a file holding the note `id` with `content`, as
    // another program wrote it at the real time `writtenAt` (a right clock).
    void import(Computer& c, qint64 second, const QUuid& id, const QString& content, qint64 writtenAt)
    {
        BackupPayload document;
        document.app = QStringLiteral("Tirn");
        document.exportedAt = realTime(writtenAt);
        NoteDTO note;
        note.id = id;
        note.title = QStringLiteral("importée");
        note.content = content;
        note.createdAt = realTime(0);
        note.updatedAt = realTime(writtenAt);
        document.notes.push_back(note);
        importDocument(c, second, document);
    }
    // The user of `c` imports, at `second`, a file holding `document`.
    void importDocument(Computer& c, qint64 second, const BackupPayload& document)
    {
        const QString path = QDir(TestEnvironment::root()).filePath(QStringLiteral("import.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(DataBackup::encode(document).value());
        file.close();
        on(c, second);
        const auto imported = await(DataBackup::importFile(path, c.device->context()));
        ASSERT_TRUE(imported.has_value()) << qPrintable(imported.error().localizedDescription());
    }
    // The notes of a store, by id: their text.
    static std::map<QString, QString> notesOf(const MirroredDevice& device)
    {
        std::map<QString, QString> notes;
        auto db = SqliteDatabase::open(device.storePath);
        EXPECT_TRUE(db.has_value());
        if (!db)
            return notes;
        auto rows = (*db)->query(QStringLiteral("SELECT id, content FROM Note"));
        EXPECT_TRUE(rows.has_value());
        for (const auto& row : rows.value_or(std::vector<std::vector<SqlValue>>{}))
            notes[std::get<QString>(row[0])] = std::get<QString>(row[1]);
        return notes;
    }
    // Everything a store holds of its notes and tombstones, a line each, for comparing stores.
    static std::string wholeOf(const MirroredDevice& device)
    {
        QStringList whole;
        auto db = SqliteDatabase::open(device.storePath);
        EXPECT_TRUE(db.has_value());
        if (!db)
            return {};
        for (const QString& sql :
             {QStringLiteral("SELECT id, title, content, createdAt, updatedAt FROM Note"),
              QStringLiteral("SELECT recordID, typeRaw, deletedAt, writtenAt FROM DeletionTombstone")}) {
            auto rows = (*db)->query(sql);
            EXPECT_TRUE(rows.has_value()) << qPrintable(sql);
            for (const auto& row : rows.value_or(std::vector<std::vector<SqlValue>>{})) {
                QStringList fields;
                for (const SqlValue& value : row)
                    fields << (std::holds_alternative<QString>(value) ? std::get<QString>(value)
                                   : std::holds_alternative<double>(value)
                                   ? QString::number(std::get<double>(value), 'f', 6)
                                   : std::holds_alternative<qint64>(value) ? QString::number(std::get<qint64>(value))
                                                                           : QStringLiteral("-"));
                whole << fields.join(QLatin1Char('|'));
            }
        }
        whole.sort();
        return whole.join(QLatin1Char('\n')).toStdString();
    }
    // The deletion date a store holds for a record (none when it holds no tombstone of it).
    static std::optional<QDateTime> tombstoneOf(const MirroredDevice& device, const QUuid& id)
    {
        auto db = SqliteDatabase::open(device.storePath);
        EXPECT_TRUE(db.has_value());
        if (!db)
            return std::nullopt;
        auto rows = (*db)->query(QStringLiteral("SELECT deletedAt FROM DeletionTombstone WHERE recordID = ?"),
                                 {SqlValue(idText(id))});
        if (!rows || rows->empty() || !std::holds_alternative<qint64>(rows->front().front()))
            return std::nullopt;
        return QDateTime::fromMSecsSinceEpoch(std::get<qint64>(rows->front().front()), Qt::UTC);
    }
    // The deletion date a store counts for a record, in seconds of the real time (none when it
    // holds no tombstone of it).
    std::optional<double> deletedAtOf(const MirroredDevice& device, const QUuid& id) const
    {
        const auto held = tombstoneOf(device, id);
        if (!held)
            return std::nullopt;
        return double(held->toMSecsSinceEpoch() - m_start.toMSecsSinceEpoch()) / 1000.0;
    }

    QDateTime m_start = QDateTime::currentDateTimeUtc();
    QDateTime m_now = m_start;
    qint64 m_real = 0;
    int m_passing = 0;
    std::deque<Computer> m_computers;
};

} // namespace tirn::test
