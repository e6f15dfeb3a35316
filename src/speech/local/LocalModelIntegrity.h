#pragma once

#include "speech/local/ModelLayout.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tirn {

// Stateless checks of the folders that hold the on-device models: a quick "are the files
// there" test, and the strict layout test that tells whether an engine can load a folder.
// They query the file system synchronously and are meant for folders of a handful of
// entries. None fails: an unreadable or missing item simply fails the test.
namespace LocalModelIntegrity {

// True when `names` is not empty and every name exists under `folder` (file or folder,
// any size).
bool allFilesExist(const QString& folder, const QStringList& names);
// True when `folder` holds exactly what `layout` asks for.
bool meetsStrictLayout(const QString& folder, const ModelLayout& layout);
// True when the item is a file whose size can be read and is greater than 0.
bool isNonEmptyFile(const QString& path);
// Keeps a folder out of backups when it exists; a failure is only logged.
void excludeFromBackup(const QString& path);

// The layouts of the on-device speech package's engines, built afresh on every call.
ModelLayout nemotronLayout();
ModelLayout nemotronEnLayout();
ModelLayout unifiedLayout();
ModelLayout parakeetLayout();
// The quick list of the Parakeet TDT v3 folder.
QStringList parakeetRequiredFiles();

} // namespace LocalModelIntegrity
} // namespace tirn
