// A store that another writer holds when the run opens it: the open does not wait for the lock,
// its records are read meanwhile, the line at the foot of the main window says it is held for as
// long as that lasts, and once the lock goes the file is prepared and what was saved meanwhile
// is in it. A store of an earlier version is still waited for: it cannot be read as it is.
#include "ui/shell/StoreHeldLine.h"

#include "base/AppPaths.h"
#include "base/SqliteDatabase.h"
#include "model/Transcription.h"
#include "model/journal/UserWriteJournal.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "support/Await.h"
#include "support/SignalRecorder.h"
#include "support/StoreWriteLock.h"

#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace tirn;
using namespace std::chrono_literals;

namespace {

StoreConfiguration heldLineStore(const QString& name)
{
    return StoreConfiguration{
        QStringLiteral("test"), QDir(AppPaths::appSupportDir()).filePath(name), {&Transcription::recordType()}, {}};
}

std::shared_ptr<Transcription> heldLineDictation(const QString& text)
{
    return std::make_shared<Transcription>(text, 1.5, QStringLiteral("Normal"), QStringLiteral("groq"),
                                           QStringLiteral("whisper-large-v3-turbo"), false);
}

QStringList heldLineTexts(const StoreConfiguration& store)
{
    auto reader = ModelContainer::openReader({store});
    QStringList texts;
    if (reader)
        for (const auto& row : (*reader)->mainContext().fetchOrNone<Transcription>())
            texts << row->text;
    texts.sort();
    return texts;
}

} // namespace

TEST(StoreHeldLineTest, AStoreHeldAtTheOpenIsReadAtOnceSaidOnTheWindowAndPreparedOnceItGoes)
{
    const StoreConfiguration store = heldLineStore(QStringLiteral("held-line.store"));
    {
        auto made = ModelContainer::open({store});
        ASSERT_TRUE(made);
        (*made)->mainContext().insert(heldLineDictation(QStringLiteral("déjà là")));
        ASSERT_TRUE((*made)->mainContext().save());
    }
    test::StoreWriteLock lock(store.filePath);
    ASSERT_TRUE(lock.take());

    QElapsedTimer clock;
    clock.start();
    auto opened = ModelContainer::open({store}, ModelContainer::WhileHeld::readMeanwhile);
    ASSERT_TRUE(opened) << qPrintable(opened.error().message);
    EXPECT_LT(clock.elapsed(), 1500) << "the open does not wait for the lock";
    ModelContainer& container = **opened;
    container.keepUserWrites();
    EXPECT_TRUE(container.heldByAnotherWriter());
    EXPECT_EQ(container.mainContext().fetchOrNone<Transcription>().size(), 1u) << "its records are read";

    QWidget window;
    StoreHeldLine line(container, &window);
    window.show();
    EXPECT_TRUE(line.isVisible()) << "the window says the store is held";
    EXPECT_FALSE(line.text().isEmpty());

    container.mainContext().insert(heldLineDictation(QStringLiteral("pendant la prise")));
    ASSERT_TRUE(container.mainContext().save());
    test::spinFor(700ms);
    EXPECT_TRUE(container.heldByAnotherWriter()) << "still held";
    EXPECT_TRUE(line.isVisible());

    test::SignalRecorder freed(&container, &ModelContainer::heldByAnotherWriterChanged);
    lock.release();
    EXPECT_TRUE(test::spinUntil([&] { return !container.heldByAnotherWriter(); }, 5s));
    EXPECT_EQ(freed.count(), 1);
    EXPECT_FALSE(line.isVisible()) << "the line goes with the hold";
    EXPECT_TRUE(test::spinUntil([&] { return container.userWrites()->settled(); }, 10s));
    EXPECT_EQ(heldLineTexts(store), (QStringList{QStringLiteral("déjà là"), QStringLiteral("pendant la prise")}));
}

// A file of an earlier version, whose schema cannot change while another program holds it, is
// read at once all the same, and brought up to date once the lock goes.
TEST(StoreHeldLineTest, AStoreOfAnEarlierVersionHeldAtTheOpenIsReadAtOnceAndPreparedOnceItGoes)
{
    const StoreConfiguration store = heldLineStore(QStringLiteral("earlier-held.store"));
    {
        auto made = ModelContainer::open({store});
        ASSERT_TRUE(made);
        (*made)->mainContext().insert(heldLineDictation(QStringLiteral("déjà là")));
        ASSERT_TRUE((*made)->mainContext().save());
    }
    {
        auto db = SqliteDatabase::open(store.filePath);
        ASSERT_TRUE(db && (*db)->setUserVersion(ModelContainer::schemaVersion - 1));
    }
    test::StoreWriteLock lock(store.filePath);
    ASSERT_TRUE(lock.take());
    QElapsedTimer clock;
    clock.start();
    auto opened = ModelContainer::open({store}, ModelContainer::WhileHeld::readMeanwhile);
    ASSERT_TRUE(opened) << qPrintable(opened.error().message);
    EXPECT_LT(clock.elapsed(), 1500) << "the open does not wait for the lock";
    ModelContainer& container = **opened;
    container.keepUserWrites();
    EXPECT_TRUE(container.heldByAnotherWriter());
    EXPECT_EQ(container.mainContext().fetchOrNone<Transcription>().size(), 1u) << "its records are read";

    lock.release();
    EXPECT_TRUE(test::spinUntil([&] { return !container.heldByAnotherWriter(); }, 5s));
    auto db = SqliteDatabase::open(store.filePath);
    ASSERT_TRUE(db);
    EXPECT_EQ((*db)->userVersion().value_or(0), ModelContainer::schemaVersion) << "prepared once free";
}
