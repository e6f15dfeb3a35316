/*
 * Checks the rules that decide whether a model folder counts as installed. Tests describe a folder
 * in a short notation, populate() builds it in a temporary directory, and the result goes either
 * to the strict layout check or to the quick existence check. The two differ on purpose: the
 * strict one wants files with content, while the quick one is satisfied by a name that exists. The
 * last test covers the tag that keeps a model folder out of backups.
 */
#include "speech/local/LocalModelIntegrity.h"

#include "base/DebugLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

// Builds a folder from a description: "name" is a file of 8 bytes, "name=0" an empty
// file, "name/" a directory; paths may hold slashes.
void populate(const QString& root, const QStringList& items)
{
    for (const QString& item : items) {
        if (item.endsWith(QLatin1Char('/'))) {
            // Makes a directory under what may be a model's file name, which is how the cases
            // below get an entry that exists but is no file.
            QDir().mkpath(QDir(root).filePath(item));
            continue;
        }
        const bool empty = item.endsWith(QLatin1String("=0"));
        // The suffix is cut off for the name: "tokens.txt=0" gives an empty file called
        // tokens.txt.
        const QString path = QDir(root).filePath(empty ? item.chopped(2) : item);
        // QFile does not create missing folders, so "sub/vocab.json" needs its parent made first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        if (!empty)
            f.write("12345678");
    }
}

// Replaces the sets with three, of which one complete set is enough. "decoder.int8.onnx" alone
// completes none of them, while "decoder_joint.int8.onnx" alone completes the second.
ModelLayout nemotronWithFusedAlternatives()
{
    ModelLayout layout = LocalModelIntegrity::nemotronLayout();
    layout.alternativeModelSets = {
        {"decoder_joint_argmax.int8.onnx"}, {"decoder_joint.int8.onnx"}, {"decoder.int8.onnx", "joiner.int8.onnx"}};
    return layout;
}

// One row of the table: `items` uses the notation of populate(), and `name` is printed when the
// row fails.
struct StrictCase {
    const char* name;
    QStringList items;
    ModelLayout layout;
    bool passes;
};

} // namespace

TEST(LocalModelIntegrityTest, StrictLayoutTable)
{
    // What the rows on alternative sets have in common. Their outcome then depends on the decoder
    // and joiner files added to it.
    const QStringList nemotronBase{"encoder.int8.onnx", "metadata.json", "tokens.txt"};
    // Entries are paths relative to the model folder and must match in full: an encoder at the top
    // level does not stand for "encoder/encoder.int8.onnx".
    ModelLayout subfolder;
    subfolder.compiledModels = {"encoder/encoder.int8.onnx", "decoder.int8.onnx"};
    subfolder.requiredFiles = {"tokens.txt"};
    ModelLayout noFullPrecision = LocalModelIntegrity::nemotronLayout();
    noFullPrecision.allowsFullPrecision = false;

    const std::vector<StrictCase> cases = {
        {"empty folder", {}, LocalModelIntegrity::nemotronLayout(), false},
        {"complete nemotron", nemotronBase + QStringList{"decoder.int8.onnx", "joiner.int8.onnx"},
         LocalModelIntegrity::nemotronLayout(), true},
        {"zero-byte tokens",
         {"encoder.int8.onnx", "metadata.json", "tokens.txt=0", "decoder.int8.onnx", "joiner.int8.onnx"},
         LocalModelIntegrity::nemotronLayout(),
         false},
        {"zero-byte model",
         {"encoder.int8.onnx=0", "metadata.json", "tokens.txt", "decoder.int8.onnx", "joiner.int8.onnx"},
         LocalModelIntegrity::nemotronLayout(),
         false},
        {"model present as a directory",
         {"encoder.int8.onnx/", "metadata.json", "tokens.txt", "decoder.int8.onnx", "joiner.int8.onnx"},
         LocalModelIntegrity::nemotronLayout(),
         false},
        {"full-precision stand-in allowed",
         {"encoder.int8.onnx/", "encoder.onnx", "metadata.json", "tokens.txt", "decoder.int8.onnx", "joiner.int8.onnx"},
         LocalModelIntegrity::nemotronLayout(),
         true},
        {"full-precision stand-in not allowed",
         {"encoder.onnx", "metadata.json", "tokens.txt", "decoder.int8.onnx", "joiner.int8.onnx"},
         noFullPrecision,
         false},
        {"no alternative set complete", nemotronBase + QStringList{"decoder.int8.onnx"},
         nemotronWithFusedAlternatives(), false},
        {"second alternative set", nemotronBase + QStringList{"decoder.int8.onnx", "decoder_joint.int8.onnx"},
         nemotronWithFusedAlternatives(), true},
        {"last alternative set", nemotronBase + QStringList{"decoder.int8.onnx", "joiner.int8.onnx"},
         nemotronWithFusedAlternatives(), true},
        {"missing manifest",
         {"encoder.int8.onnx", "tokens.txt", "decoder.int8.onnx", "joiner.int8.onnx"},
         LocalModelIntegrity::unifiedLayout(),
         false},
        {"entry in a subfolder", {"encoder/encoder.int8.onnx", "decoder.int8.onnx", "tokens.txt"}, subfolder, true},
        {"subfolder entry at the top level",
         {"encoder.int8.onnx", "decoder.int8.onnx", "tokens.txt"},
         subfolder,
         false},
    };
    for (const StrictCase& c : cases) {
        // A new folder for each row, or files left by one row could complete the next.
        QTemporaryDir dir;
        populate(dir.path(), c.items);
        EXPECT_EQ(LocalModelIntegrity::meetsStrictLayout(dir.path(), c.layout), c.passes) << c.name;
    }
    // A folder that does not exist is a plain "no", not an error.
    EXPECT_FALSE(LocalModelIntegrity::meetsStrictLayout(QStringLiteral("/nonexistent/folder"),
                                                        LocalModelIntegrity::parakeetLayout()));
}

TEST(LocalModelIntegrityTest, QuickExistenceTestAcceptsEmptyFilesButNotAnEmptyList)
{
    QTemporaryDir dir;
    // An empty file, a directory and a file with content, the three kinds on which the two checks
    // may disagree.
    populate(dir.path(), {"tokens.txt=0", "encoder.int8.onnx/", "sub/vocab.json"});
    // An empty list is refused, though "all of none" would be true in logic. Otherwise a model
    // with no listed files would pass as installed.
    EXPECT_FALSE(LocalModelIntegrity::allFilesExist(dir.path(), {}));
    // Existence is enough here, so the empty file and the directory both count. isNonEmptyFile()
    // below refuses the same two.
    EXPECT_TRUE(LocalModelIntegrity::allFilesExist(dir.path(), {"tokens.txt", "encoder.int8.onnx", "sub/vocab.json"}));
    EXPECT_FALSE(LocalModelIntegrity::allFilesExist(dir.path(), {"tokens.txt", "joiner.int8.onnx"}));
    EXPECT_FALSE(LocalModelIntegrity::isNonEmptyFile(dir.filePath("tokens.txt")));
    EXPECT_FALSE(LocalModelIntegrity::isNonEmptyFile(dir.filePath("encoder.int8.onnx")));
    EXPECT_TRUE(LocalModelIntegrity::isNonEmptyFile(dir.filePath("sub/vocab.json")));
    EXPECT_FALSE(LocalModelIntegrity::isNonEmptyFile(dir.filePath("missing")));
}

TEST(LocalModelIntegrityTest, ParakeetQuickListMatchesItsStrictLayout)
{
    QTemporaryDir dir;
    // The folder is built from the quick list and then held against the strict layout. If the
    // layout ever asks for a file that the list lacks, the strict check fails here.
    populate(dir.path(), LocalModelIntegrity::parakeetRequiredFiles());
    EXPECT_TRUE(LocalModelIntegrity::allFilesExist(dir.path(), LocalModelIntegrity::parakeetRequiredFiles()));
    EXPECT_TRUE(LocalModelIntegrity::meetsStrictLayout(dir.path(), LocalModelIntegrity::parakeetLayout()));
}

TEST(LocalModelIntegrityTest, BackupExclusionTagsExistingFoldersOnly)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing");
    // Tagging must not create the folder, or a missing model would leave an empty directory
    // behind.
    LocalModelIntegrity::excludeFromBackup(missing);
    EXPECT_FALSE(QFileInfo::exists(missing));
    LocalModelIntegrity::excludeFromBackup(dir.path());
    // CACHEDIR.TAG is the usual marker file for cache directories, which many backup tools can be
    // told to skip.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("CACHEDIR.TAG")));
    EXPECT_FALSE(readDebugLog().contains("exclusion du backup"));
}
