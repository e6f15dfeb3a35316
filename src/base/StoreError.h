#pragma once

#include "base/Failure.h"

#include <QString>

namespace tirn {

// Why the store could not open, read or save. `sqliteCode` is SQLite's extended result
// code when SQLite reported the failure, else 0.
struct StoreError {
    enum class Code { openFailed, schemaFailed, readFailed, saveFailed, fileFailed, unknownRecordType };

    Code code = Code::readFailed;
    int sqliteCode = 0;
    QString message;

    QString localizedDescription() const;
    Failure toFailure() const;
};

} // namespace tirn
