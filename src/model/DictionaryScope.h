#pragma once

#include <QtGlobal>

namespace tirn {

// Where a dictionary entry (or a learning suggestion) is used; flags over `scopesRaw`.
// Other bits are ignored by every reader.
namespace DictionaryScope {
constexpr qint64 transcription = 1;
constexpr qint64 replacement = 2;
constexpr qint64 transformation = 4;
constexpr qint64 defaultScopes = transcription | transformation;

inline bool contains(qint64 scopesRaw, qint64 flag)
{
    return (scopesRaw & flag) == flag;
}
} // namespace DictionaryScope

} // namespace tirn
