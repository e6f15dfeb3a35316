/*
 * Decides from the files on disk whether a model folder is complete, and keeps model folders out
 * of backups. allFilesExist asks for mere presence, while meetsStrictLayout wants non-empty files
 * and follows a ModelLayout built by the functions at the end from one shared set of names. File
 * contents are not read, so a truncated but non-empty file passes.
 */
#include "speech/local/LocalModelIntegrity.h"

#include "base/AppPaths.h"
#include "base/DebugLog.h"

#include <QDir>
#include <QFileInfo>

namespace tirn::LocalModelIntegrity {

namespace {

const QString kQuantisedSuffix = QStringLiteral(".int8.onnx");

QString join(const QString& folder, const QString& relative)
{
    return QDir(folder).filePath(relative);
}

// A model file counts when it is a regular, non-empty file; a directory or an empty file
// of that name is a broken download, not a model.
bool isModelFile(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() && info.isFile() && info.size() > 0;
}

// Where the layout allows it, the full-precision file may stand in for the quantised one:
// "encoder.int8.onnx" loses its 10-character suffix and is looked up as "encoder.onnx".
bool passesModelTest(const QString& folder, const QString& entry, bool allowsFullPrecision)
{
    if (isModelFile(join(folder, entry)))
        return true;
    if (!allowsFullPrecision || !entry.endsWith(kQuantisedSuffix))
        return false;
    const QString fullPrecision = entry.left(entry.size() - kQuantisedSuffix.size()) + QStringLiteral(".onnx");
    return isModelFile(join(folder, fullPrecision));
}

const QString kMetadata = QStringLiteral("metadata.json");
const QString kTokens = QStringLiteral("tokens.txt");
const QString kEncoder = QStringLiteral("encoder.int8.onnx");
const QString kDecoder = QStringLiteral("decoder.int8.onnx");
const QString kJoiner = QStringLiteral("joiner.int8.onnx");

} // namespace

bool allFilesExist(const QString& folder, const QStringList& names)
{
    // An empty list would pass the loop untested, so it counts as not installed.
    if (names.isEmpty())
        return false;
    for (const QString& name : names) {
        if (!QFileInfo::exists(join(folder, name)))
            return false;
    }
    return true;
}

// Needs each compiled model, each required file and, if alternative sets are given, one of them in
// full. Extra files in the folder do not matter.
bool meetsStrictLayout(const QString& folder, const ModelLayout& layout)
{
    for (const QString& entry : layout.compiledModels) {
        if (!passesModelTest(folder, entry, layout.allowsFullPrecision))
            return false;
    }
    for (const QString& entry : layout.requiredFiles) {
        if (!isNonEmptyFile(join(folder, entry)))
            return false;
    }
    if (layout.alternativeModelSets.isEmpty())
        return true;
    for (const QStringList& set : layout.alternativeModelSets) {
        // Each set is judged afresh: files found for one set do not help to complete another.
        bool complete = true;
        for (const QString& entry : set) {
            if (!passesModelTest(folder, entry, layout.allowsFullPrecision)) {
                complete = false;
                break;
            }
        }
        if (complete)
            return true;
    }
    return false;
}

bool isNonEmptyFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return false;
    return info.size() > 0;
}

void excludeFromBackup(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return;
    // Backups skip folders that carry a cache tag; a single file cannot carry one, and
    // every caller hands us a folder.
    if (!info.isDir())
        return;
    // A failure is logged and goes no further, so the model stays usable.
    if (!AppPaths::excludeFromBackups(path)) {
        debugLog(QStringLiteral("APP Modèles: exclusion du backup iCloud échouée (") + info.fileName()
                     + QStringLiteral(") : ") + QStringLiteral("impossible d'écrire CACHEDIR.TAG"),
                 QStringLiteral("FLOW"));
    }
}

ModelLayout nemotronLayout()
{
    ModelLayout layout;
    layout.compiledModels = {kEncoder};
    layout.requiredFiles = {kMetadata, kTokens};
    // As the single alternative, this pair is in effect required, though each file may be present
    // in either precision.
    layout.alternativeModelSets = {{kDecoder, kJoiner}};
    layout.allowsFullPrecision = true;
    return layout;
}

// The English Nemotron, Parakeet Unified and Parakeet TDT exports share one file set.
ModelLayout transducerLayout()
{
    // Fields not set here keep the defaults of ModelLayout. A change reaches the three layouts
    // below.
    ModelLayout layout;
    layout.compiledModels = {kEncoder, kDecoder, kJoiner};
    layout.requiredFiles = {kMetadata, kTokens};
    return layout;
}

ModelLayout nemotronEnLayout()
{
    return transducerLayout();
}

ModelLayout unifiedLayout()
{
    return transducerLayout();
}

ModelLayout parakeetLayout()
{
    return transducerLayout();
}

// Names the same five files as transducerLayout, as a flat list; the two must be changed together.
QStringList parakeetRequiredFiles()
{
    return {kEncoder, kDecoder, kJoiner, kTokens, kMetadata};
}

} // namespace tirn::LocalModelIntegrity
