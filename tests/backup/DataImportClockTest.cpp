// An import counts deletions at this computer's time as the store's clock counts it, the time
// every road takes (a computer whose clock runs days apart learnt how far from the others'), and
// a deletion it counted once keeps that count at the imports after: a file read a chunk at a
// time and a document merged at once alike.
#include "DataImportFixture.h"

using namespace tirn;
using namespace tirn::test;

namespace {

constexpr qint64 clockDayMs = 24LL * 60 * 60 * 1000;

TEST_F(DataImportTest, EveryImportCountsDeletionsByTheStoresClockOnce)
{
    struct Case {
        const char* name;
        qint64 skewMs;      // how far this computer's clock runs from the others'
        qint64 heldAtMs;    // the deletion the store holds, from the others' time
        qint64 countedAtMs; // what it counts from after an import, and after the next one
        bool writtenKept;   // and whether it keeps the date as written beside
    };
    const Case cases[] = {
        {"two days behind, a deletion of ten minutes ago", -2 * clockDayMs, -600000, -600000, false},
        {"two days ahead, a deletion of ten minutes ago", 2 * clockDayMs, -600000, -600000, false},
        {"right, a deletion dated three days ahead", 0, 3 * clockDayMs, 0, true},
        {"two days ahead, a deletion dated three days ahead", 2 * clockDayMs, 3 * clockDayMs, 0, true},
        {"two days behind, a deletion dated twenty hours ahead", -2 * clockDayMs, 20 * 3600000LL, 20 * 3600000LL,
         false},
    };
    const QString path = QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("vide.json"));
    BackupPayload nothing;
    nothing.app = QStringLiteral("Tirn");
    nothing.exportedAt = importT0;
    const QByteArray document = DataBackup::encode(nothing).value();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(document);
    file.close();
    for (const StoreConfiguration& store : m_container->configurations())
        ASSERT_TRUE(store.clock);
    for (const bool wholeAtOnce : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(wholeAtOnce ? "merged at once" : "read a chunk at a time");
            // The others' time is importT0; this computer's clock reads it moved by its skew, and
            // the store's clock learnt as much.
            qint64 passed = 0;
            Clock::setOverride([&] { return importT0.addMSecs(c.skewMs + passed); });
            for (const StoreConfiguration& store : m_container->configurations())
                store.clock->setOffsetMs(-c.skewMs);
            const QUuid record = QUuid::createUuid();
            const QDateTime held = importT0.addMSecs(c.heldAtMs);
            auto tombstone = std::make_shared<DeletionTombstone>(record, QStringLiteral("note"), held);
            context().insert(tombstone);
            ASSERT_TRUE(context().save().has_value());
            for (int import = 0; import < 2; ++import) {
                const auto imported = wholeAtOnce ? DataBackup::importData(document, context())
                                                  : await(DataBackup::importFile(path, context()));
                ASSERT_TRUE(imported.has_value()) << qPrintable(imported.error().localizedDescription());
                FetchDescriptor<DeletionTombstone> named;
                named.where = {ColumnMatch::equal(QStringLiteral("recordID"), record)};
                const auto counted = context().fetch<DeletionTombstone>(named).value();
                ASSERT_EQ(counted.size(), 1u);
                EXPECT_EQ(counted.front()->deletedAt.toMSecsSinceEpoch(),
                          importT0.addMSecs(c.countedAtMs).toMSecsSinceEpoch())
                    << "import " << import;
                EXPECT_EQ(counted.front()->writtenAt.has_value(), c.writtenKept) << "import " << import;
                // The next import, a minute later.
                passed += 60000;
            }
        }
    }
    Clock::clearOverride();
}

} // namespace
