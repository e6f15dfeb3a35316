#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

class QAbstractFileIconProvider;

namespace tirn {

// One row of a folder as the file window shows it, every text already made.
struct FolderEntry {
    QString name;
    bool folder = false;
    QString size;
    QString kind;
    QString modified;
};

// What one reading of a folder found: its rows in the order shown (folders first, then by
// name as a French reader sorts them, "piece-2" before "piece-10"), and the completions of a
// typed path in that folder, sorted by code point for a completer's binary search.
struct FolderListing {
    enum class State { listed, missing, unreadable };
    QString folder;
    State state = State::listed;
    QVector<FolderEntry> entries;
    QStringList completions;
};

// What a folder is read for: the file names shown (`patterns`, such as "*.json"; none: all),
// whether only folders are, and the text a completion begins with (the typed path up to its
// last "/", as the user wrote it: "~/", "/home/", "docs/").
struct FolderQuery {
    QString folder;
    QStringList patterns;
    bool foldersOnly = false;
    QString typedFolder;
};

// Reads folders for the file window on a pool of its own, never on the window's thread: the
// names, kinds, sizes and dates, filtered and sorted there, handed to the window in one piece.
// A reading asked while another runs makes the earlier one's answer dropped: `listed` always
// tells of the latest folder asked. Main thread.
class FolderLister : public QObject {
    Q_OBJECT
public:
    enum class PathKind { missing, folder, file };

    explicit FolderLister(QObject* parent = nullptr);

    void list(const FolderQuery& query);
    bool reading() const { return m_reading; }

    // The reading itself, on whatever thread calls it.
    static FolderListing read(const FolderQuery& query);
    // What `path` is, found on the pool; `done` runs on the main thread while `context` lives.
    static void probe(QObject* context, const QString& path, std::function<void(PathKind)> done);
    // The kinds and icons the window shows: told from the name alone, readable on any thread.
    static const QAbstractFileIconProvider& icons();

Q_SIGNALS:
    void listed(std::shared_ptr<const FolderListing> listing);

private:
    quint64 m_asked = 0;
    bool m_reading = false;
};

} // namespace tirn
