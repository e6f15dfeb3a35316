#pragma once

#include "model/TranscriptionCategory.h"

#include <QString>

#include <optional>

namespace tirn {

// Cuts the machine-readable block that a rewrite answer ends with ("<mb-meta>{…}</mb-meta>")
// and reads the number of corrections and the category it reports.
class PostProcessMetaParser {
public:
    struct Result {
        QString text;
        std::optional<qint64> fixes;
        std::optional<TranscriptionCategory> category;
    };

    // Only the first block is removed and read. An answer cut off inside its block keeps
    // what came before the opening tag. Never fails.
    static Result parse(const QString& answer);

    // True when the text holds a character that is not white space, "." or "…".
    static bool hasMeaningfulContent(const QString& text);
};

} // namespace tirn
