#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>

class QAbstractFileIconProvider;

namespace tirn {

// One row of a folder as the file window shows it, every text already made. `name` is the
// name the disk holds (a byte that is not UTF-8 kept as `LocalFileNames` keeps it), `shown`
// the one a person reads.
struct FolderEntry {
    QString name;
    QString shown;
    bool folder = false;
    QString size;
    QString kind;
    QString modified;
};

// What one reading of a folder found: its rows in the order shown (folders first, then by
// name as a French reader sorts them, "piece-2" before "piece-10"), and the completions of a
// typed path in that folder, sorted by code point for a completer's binary search. A reading
// that failed once the folder was open (`failed`) keeps the rows it had read.
struct FolderListing {
    enum class State { listed, missing, unreadable, failed, stopped };
    QString folder;
    State state = State::listed;
    QVector<FolderEntry> entries;
    QStringList completions;
};

// What a folder is read for: the file names shown (`patterns`, such as "*.json"; none: all),
// whether only folders are, whether names beginning with a dot are, and the text a completion
// begins with (the typed path up to its last "/", as the user wrote it: "~/", "/home/", "docs/").
struct FolderQuery {
    QString folder;
    QStringList patterns;
    bool foldersOnly = false;
    QString typedFolder;
    bool hidden = false;
};

// A folder offered beside the one shown, to go to at once.
struct FolderPlace {
    QString label;
    QString folder;
};

// Reads folders for the file window on a pool of its own, never on the window's thread: the
// names, kinds, sizes and dates, filtered and sorted there, handed to the window in one piece.
// A reading asked while another runs makes the earlier one stop and its answer dropped:
// `listed` always tells of the latest folder asked. A reading stops too when its lister goes
// and when the end of the run begins, so a folder of hundreds of thousands of files keeps
// neither the window nor the end waiting. Main thread.
class FolderLister : public QObject {
    Q_OBJECT
public:
    enum class PathKind { missing, folder, file };
    // What a path is, and what its folder is.
    struct Probed {
        PathKind kind = PathKind::missing;
        PathKind folder = PathKind::missing;
    };
    using Stop = std::function<bool()>;

    explicit FolderLister(QObject* parent = nullptr);
    ~FolderLister() override;

    void list(const FolderQuery& query);
    bool reading() const { return m_reading; }

    // The reading itself, on whatever thread calls it; `stop`, asked as it goes, ends it early.
    static FolderListing read(const FolderQuery& query, const Stop& stop = {});
    // What `path` is, found on the pool; `done` runs on the main thread while `context` lives.
    static void probe(QObject* context, const QString& path, std::function<void(Probed)> done);
    // Makes the folder `path` on the pool; `done` gets what went wrong, empty once it is made.
    static void makeFolder(QObject* context, const QString& path, std::function<void(QString)> done);
    // The places every file window offers: the folder of the last choice, the home folder, the
    // user's folders (Documents, Téléchargements…), mounted volumes and the root, those that
    // exist, found on the pool.
    static void places(QObject* context, std::function<void(QList<FolderPlace>)> done);
    // The kinds and icons the window shows: told from the name alone, readable on any thread.
    static const QAbstractFileIconProvider& icons();

Q_SIGNALS:
    void listed(std::shared_ptr<const FolderListing> listing);

private:
    quint64 m_asked = 0;
    // The latest reading asked, read by the readings under way; 0 once the lister has gone.
    std::shared_ptr<std::atomic<quint64>> m_latest;
    bool m_reading = false;
};

} // namespace tirn
