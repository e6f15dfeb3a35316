/*
 * Shared helpers for the store tests: they choose a file under the application support directory,
 * open a container on it and build dictations to put in it. A failed open is recorded as a test
 * failure and gives a null pointer, so callers check the pointer before using it. The reading
 * helper opens its own reader instead of a caller's container, and so reports what the file holds
 * rather than what is pending in a context.
 */
#pragma once

#include "base/AppPaths.h"
#include "model/DeletionTombstone.h"
#include "model/Note.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/SqliteChangeJournal.h"

#include <QDir>
#include <QStringList>

#include <gtest/gtest.h>

namespace tirn::test {

inline QString storePath(const QString& name = QStringLiteral("test.store"))
{
    return QDir(AppPaths::appSupportDir()).filePath(name);
}

inline std::shared_ptr<ModelContainer> openStore(const QString& path = storePath())
{
    auto container =
        ModelContainer::open({StoreConfiguration{QStringLiteral("test"), path, {&Transcription::recordType()}, {}}});
    EXPECT_TRUE(container.has_value()) << (container ? "" : container.error().localizedDescription().toStdString());
    // EXPECT_TRUE does not stop the test, so a null container is still returned to the caller.
    return container ? *container : nullptr;
}

// A store as the synced one holds notes: with their tombstones and the sync's change journal.
inline std::vector<StoreConfiguration> notesStoreFile(const QString& path)
{
    // A new journal object is made on each call, so two containers opened this way do not share
    // one.
    return {StoreConfiguration{QStringLiteral("synced"),
                               path,
                               {&Transcription::recordType(), &Note::recordType(), &DeletionTombstone::recordType()},
                               std::make_shared<SqliteChangeJournal>()}};
}

inline std::shared_ptr<ModelContainer> openNotesStore(const QString& path)
{
    auto container = ModelContainer::open(notesStoreFile(path));
    EXPECT_TRUE(container.has_value()) << (container ? "" : container.error().localizedDescription().toStdString());
    return container ? *container : nullptr;
}

// The texts of the dictations the test store's file at `path` holds, read by a connection of its
// own that writes nothing, sorted.
inline QStringList storedDictationTexts(const QString& path)
{
    auto reader = ModelContainer::openReader(
        {StoreConfiguration{QStringLiteral("test"), path, {&Transcription::recordType()}, {}}});
    // A marker text keeps a store that cannot be opened from looking like an empty one.
    if (!reader)
        return {QStringLiteral("<unreadable>")};
    QStringList texts;
    for (const auto& row : (*reader)->mainContext().fetchOrNone<Transcription>())
        texts << row->text;
    // Sorted so that comparisons do not depend on row order.
    texts.sort();
    return texts;
}

// The object is not in any context yet: the caller inserts and saves it.
inline std::shared_ptr<Transcription> dictation(const QString& text)
{
    return std::make_shared<Transcription>(text, 1.5, QStringLiteral("Normal"), QStringLiteral("groq"),
                                           QStringLiteral("whisper-large-v3-turbo"), false);
}

} // namespace tirn::test
