#pragma once

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/SqliteDatabase.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"

#include <QStringList>
#include <QUuid>

#include <ctime>

#include <gtest/gtest.h>

namespace tirn::test {

// A store of every record type, a fixed "now", and a way to write rows straight into the
// file as another program would.
class StatsStore : public ::testing::Test {
protected:
    // Monday 30 June 2025, noon UTC.
    const QDateTime now = QDateTime(QDate(2025, 6, 30), QTime(12, 0), Qt::UTC);

    void SetUp() override
    {
        qputenv("TZ", "America/Toronto");
        tzset();
        Clock::setOverride([this] { return now; });
        container = ModelStore::makeLegacyContainer().value();
    }
    void TearDown() override { Clock::clearOverride(); }

    ModelContext& context() { return container->mainContext(); }

    // Runs one statement on the store file through a connection of its own.
    void seed(const QString& sql, const std::vector<SqlValue>& values = {})
    {
        auto db = SqliteDatabase::open(ModelStore::legacyStorePath()).value();
        ASSERT_TRUE(db->execute(sql, values).has_value()) << sql.toStdString();
    }

    static QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }
    static qint64 ms(const QDateTime& d) { return d.toMSecsSinceEpoch(); }

    static QStringList logLines(const QString& marker)
    {
        QStringList found;
        const QStringList lines = readDebugLog().split(QLatin1Char('\n'));
        for (const QString& line : lines)
            if (line.contains(marker))
                found << line;
        return found;
    }

    std::shared_ptr<ModelContainer> container;
};

} // namespace tirn::test
