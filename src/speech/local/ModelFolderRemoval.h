#pragma once

#include <QString>

namespace tirn {

// Guards for the removal of model folders: the paths come from settings that another
// program or a hand edit may have changed, so a removal never reaches beyond the folder
// that owns the models.
namespace ModelFolderRemoval {

// True when `path` lies strictly inside `container` once both are made absolute and
// cleaned ("..", ".", doubled separators), and when the existing part of `path` does not
// leave `container` through a symbolic link. Empty paths, `container` itself, "/" and the
// home folder never qualify.
bool isStrictlyInside(const QString& path, const QString& container);
// An absolute folder path that is neither "/" nor the home folder nor one of its parents.
bool isOwnFolderCandidate(const QString& path);
// Removes `path` with everything in it when `isStrictlyInside` holds; true when removed.
bool removeInside(const QString& path, const QString& container);

} // namespace ModelFolderRemoval
} // namespace tirn
