#pragma once

#include "platform/SelectedTextReader.h"

namespace tirn {

// A session without a display: no other program's selection can be read.
class NullSelectedTextReader : public SelectedTextReader {
public:
    QCoro::Task<Expected<std::optional<QString>, Failure>> selectedText() override;
};

} // namespace tirn
