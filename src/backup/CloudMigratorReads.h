#pragma once

#include "base/Expected.h"
#include "base/Failure.h"
#include "base/SqlValue.h"
#include "base/StoreError.h"
#include "model/store/StoreConfiguration.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace tirn {

class ModelContext;
class RecordType;

// How the move reads its two stores: a worker's reader over the stores' files, a few columns
// of many rows straight from SQLite, and a read that fails loudly. A record the move cannot
// read must never pass for a record that is not there.
namespace CloudMigrator {

// Runs `read` on this (worker) thread over a reader of the files, all in one read
// transaction. Disk.
Expected<void, StoreError> readStore(std::vector<StoreConfiguration> configurations,
                                     const std::function<void(ModelContext&)>& read);

// Hands the `columns` (SQL expressions) of every stored row of `type` to `row`, in row
// order unless `orderBy` says otherwise; the context's unsaved objects are not seen. A
// type the context's container does not hold has no rows.
Expected<void, StoreError> forEachStoredRow(ModelContext& context, const RecordType& type, const QStringList& columns,
                                            const std::function<void(std::vector<SqlValue>&&)>& row,
                                            const QString& orderBy = QString());

// Every `id` (or other UUID column) stored for `type`, once each.
Expected<QSet<QUuid>, StoreError> storedUUIDs(ModelContext& context, const RecordType& type,
                                              const QString& column = QStringLiteral("id"));

// A failure when a kind of the older store cannot be read through, naming the kind.
Expected<void, Failure> checkReadable(ModelContext& context);

std::optional<QUuid> uuidValue(const SqlValue& value);
QString quotedName(const QString& name);

} // namespace CloudMigrator

} // namespace tirn
