#pragma once

#include "base/Expected.h"
#include "base/Failure.h"

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

// Reads the text that the user has selected in whatever program holds the selection.
class SelectedTextReader {
public:
    virtual ~SelectedTextReader() = default;

    // The selected text, nothing when there is no selection; fails when it cannot be read.
    virtual QCoro::Task<Expected<std::optional<QString>, Failure>> selectedText() = 0;
};

} // namespace tirn
