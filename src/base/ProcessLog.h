#pragma once

#include <QDateTime>
#include <QString>

#include <vector>

namespace tirn {

// This process's own recent framework log: the store and the mirroring engine leave their
// records here (subsystems "tirn.store", "tirn.cloud"), so that a failure can be explained
// afterwards with what the layers below said just before. A bounded ring in memory: the
// oldest records go first; nothing of it reaches the disk. Any thread.
class ProcessLog {
public:
    enum class Level { debug, info, notice, error, fault };

    struct Entry {
        QDateTime date; // UTC
        QString subsystem;
        QString category;
        Level level = Level::notice;
        QString message;
    };

    static inline const QString storeSubsystem = QStringLiteral("tirn.store");
    static inline const QString cloudSubsystem = QStringLiteral("tirn.cloud");
    static constexpr size_t capacity = 512;

    static void write(const QString& subsystem, const QString& category, Level level, const QString& message);
    // The records written at or after `since`, oldest first.
    static std::vector<Entry> entries(const QDateTime& since);
    static void clear();
};

} // namespace tirn
