#pragma once

// Computers of one user whose clocks are set wrong, each running the real program on an X server
// of its own and with XDG folders of its own, its clock moved by `faketime` (Debian's libfaketime:
// the wall clock only, its monotonic clock and the files' times left as they are). Each has a sync
// folder of its own, and the test is the sync tool between them: what a computer wrote into its
// folder reaches another's only when the test carries it, so that a computer can be kept apart.
#include "AppProcess.h"
#include "NoteTyping.h"
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "model/Note.h"
#include "model/SharedDefaultsKey.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "model/store/SqliteChangeJournal.h"
#include "support/Await.h"
#include "support/PrivateDisplay.h"
#include "support/TestEnvironment.h"
#include "sync/SyncFolder.h"
#include "sync/SyncFolderDocuments.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tirn::test {

class ApartComputers {
public:
    enum class Store { synced, older };
    struct Computer {
        QString name;
        QString faketime; // libfaketime's offset ("+2d", "-2d", "+1h"), empty for a right clock
    };

    ApartComputers(Store store, std::vector<Computer> computers) : m_store(store), m_computers(std::move(computers))
    {
        for (size_t i = 0; i < m_computers.size(); ++i) {
            for (const char* sub : {"config/tirn", "data/tirn", "cache", "state", "runtime", "home", "sync/Documents"})
                QDir().mkpath(folder(i, sub));
            ::chmod(folder(i, "runtime").toLocal8Bit().constData(), 0700);
            SettingsSuite(QDir(folder(i, "config/tirn")).filePath(QStringLiteral("settings.json")))
                .setString(SyncFolder::rootKey, folder(i, "sync"));
            SettingsSuite(QDir(folder(i, "config/tirn")).filePath(QStringLiteral("group-settings.json")))
                .setBoolean(shared_defaults_key::rawValue(SharedDefaultsKey::cloudKitMigrated), store == Store::synced);
            m_displays.push_back(std::make_unique<PrivateDisplay>());
            m_apps.push_back(std::make_unique<AppProcess>());
        }
        SettingsSuite::synchronizeAll();
    }
    ~ApartComputers()
    {
        for (auto& other : m_others) {
            other->kill();
            other->waitForFinished(3000);
        }
    }

    size_t size() const { return m_computers.size(); }
    QString folder(size_t i, const char* sub) const
    {
        return QDir(TestEnvironment::root())
            .filePath(QStringLiteral("computers/%1/%2").arg(m_computers[i].name, QString::fromLatin1(sub)));
    }
    QString storeOf(size_t i) const
    {
        return QDir(folder(i, "data/tirn"))
            .filePath(QString::fromLatin1(m_store == Store::synced ? ModelStore::cloudStoreFileName
                                                                   : ModelStore::legacyStoreFileName));
    }
    QString logOf(size_t i) const
    {
        return QDir(folder(i, "data/tirn/group")).filePath(QStringLiteral("murmelbrook-debug.log"));
    }
    const PrivateDisplay& display(size_t i) const { return *m_displays[i]; }
    const QString& window(size_t i) const { return m_windows[i]; }

    // The store of computer `i`, opened by this process before its program runs.
    std::shared_ptr<ModelContainer> openStore(size_t i) const
    {
        StoreConfiguration config;
        config.filePath = storeOf(i);
        if (m_store == Store::synced) {
            config.name = QString::fromLatin1(ModelStore::cloudConfigurationName);
            config.types = ModelStore::syncedModels();
            config.journal = std::make_shared<SqliteChangeJournal>();
        } else {
            config.types = ModelStore::allModels();
        }
        auto container = ModelContainer::open({config});
        EXPECT_TRUE(container.has_value());
        return container ? *container : nullptr;
    }
    // Every record of `T` the store of computer `i` holds, read without writing while it runs.
    template <typename T>
    std::vector<std::shared_ptr<T>> recordsOf(size_t i) const
    {
        StoreConfiguration config;
        config.filePath = storeOf(i);
        config.types = m_store == Store::synced ? ModelStore::syncedModels() : ModelStore::allModels();
        auto container = ModelContainer::openReader({config});
        if (!container)
            return {};
        auto rows = (*container)->mainContext().fetch<T>();
        return rows ? *rows : std::vector<std::shared_ptr<T>>{};
    }
    // The text of the note `id` on computer `i`, "<none>" when it holds none.
    std::string contentOf(size_t i, const QUuid& id) const
    {
        for (const auto& note : recordsOf<Note>(i)) {
            if (note->id == id)
                return note->content.toStdString();
        }
        return "<none>";
    }

    // The note `id` opened in the editor of computer `i`, from the notes page's list (favourites
    // first, then the latest edited), the list given the keyboard.
    bool openNote(size_t i, const QUuid& id)
    {
        using namespace std::chrono_literals;
        auto notes = recordsOf<Note>(i);
        std::stable_sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) {
            return a->isFavorite != b->isFavorite ? a->isFavorite : a->updatedAt > b->updatedAt;
        });
        const auto found = std::find_if(notes.begin(), notes.end(), [&](const auto& n) { return n->id == id; });
        if (found == notes.end())
            return false;
        const PrivateDisplay& shown = *m_displays[i];
        if (!shown.xdotool({QStringLiteral("key"), QStringLiteral("ctrl+3")}))
            return false;
        spinFor(scaled(500ms));
        if (!clickTheFirstNote(shown, m_windows[i]))
            return false;
        for (auto row = notes.begin(); row != found; ++row) {
            if (!shown.xdotool({QStringLiteral("key"), QStringLiteral("Down")}))
                return false;
            spinFor(scaled(80ms));
        }
        spinFor(scaled(400ms));
        return true;
    }
    // The user of computer `i` types `words` into the note `id`.
    bool typeInto(size_t i, const QUuid& id, const QString& words)
    {
        return openNote(i, id) && typeIntoTheNote(*m_displays[i], m_windows[i], words);
    }
    // The user of computer `i` deletes the note `id` from its editor, and says yes when asked.
    bool remove(size_t i, const QUuid& id)
    {
        return openNote(i, id) && deleteTheOpenNote(*m_displays[i], m_windows[i]);
    }

    // Each program started on its display, its main window on screen and focused.
    bool start()
    {
        for (size_t i = 0; i < size(); ++i) {
            if (!m_displays[i]->isReady()) {
                ADD_FAILURE() << qPrintable(m_displays[i]->problem());
                return false;
            }
            AppProcess& app = *m_apps[i];
            const QList<QPair<const char*, const char*>> folders = {
                {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},      {"XDG_CACHE_HOME", "cache"},
                {"XDG_STATE_HOME", "state"},   {"XDG_RUNTIME_DIR", "runtime"}, {"HOME", "home"}};
            for (const auto& [name, sub] : folders)
                app.setEnvironmentValue(QString::fromLatin1(name), folder(i, sub));
            if (!m_computers[i].faketime.isEmpty()) {
                app.setEnvironmentValue(QStringLiteral("LD_PRELOAD"),
                                        QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"));
                app.setEnvironmentValue(QStringLiteral("FAKETIME"), m_computers[i].faketime);
                app.setEnvironmentValue(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
                app.setEnvironmentValue(QStringLiteral("NO_FAKE_STAT"), QStringLiteral("1"));
                // The sanitizers' runtime comes after the preloaded library then.
                const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
                app.setEnvironmentValue(QStringLiteral("ASAN_OPTIONS"),
                                        (asan.isEmpty() ? QString() : asan + QLatin1Char(':'))
                                            + QStringLiteral("verify_asan_link_order=0"));
            }
            app.setEnvironmentValue(QStringLiteral("DISPLAY"), m_displays[i]->name());
            app.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            app.start();
        }
        for (size_t i = 0; i < size(); ++i) {
            const bool started = spinUntil(
                [&] {
                    QFile file(logOf(i));
                    return file.open(QIODevice::ReadOnly) && file.readAll().contains(startupEndedLine().toUtf8());
                },
                std::chrono::seconds(60));
            const auto window = started ? focusedMainWindow(*m_displays[i]) : std::nullopt;
            if (!window) {
                ADD_FAILURE() << qPrintable(m_computers[i].name) << "'s window is on screen; "
                              << qPrintable(m_apps[i]->standardError());
                return false;
            }
            m_windows.push_back(*window);
        }
        return true;
    }

    // Each program ended as a user ends it (Ctrl+Q), with 0.
    void quit()
    {
        for (size_t i = 0; i < size(); ++i) {
            EXPECT_TRUE(m_displays[i]->xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}));
            EXPECT_TRUE(m_apps[i]->waitForExit(std::chrono::seconds(20)));
            EXPECT_EQ(m_apps[i]->exitCode(), 0) << qPrintable(m_computers[i].name);
        }
    }

    // The sync tool: what computer `from` holds in its folder reaches each of `to` (every other
    // computer when empty), as a tool that keeps folders alike brings it: a mirror's file once,
    // the whole-data file in its place, or beside another one there as a conflict copy.
    void carry(size_t from, std::vector<size_t> to = {})
    {
        if (to.empty()) {
            for (size_t k = 0; k < size(); ++k) {
                if (k != from)
                    to.push_back(k);
            }
        }
        const QDir source(folder(from, "sync"));
        QDirIterator files(source.path(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString relative = source.relativeFilePath(path);
            const bool whole = relative == QStringLiteral("Documents/") + SyncFolderDocuments::dataFileName;
            if (!whole && (relative.startsWith(QStringLiteral("Documents/")) || !relative.endsWith(".json")))
                continue;
            for (size_t k : to) {
                QString target = QDir(folder(k, "sync")).filePath(relative);
                if (QFile::exists(target)) {
                    if (!whole || bytesOf(target) == bytesOf(path))
                        continue;
                    const QFileInfo data(target);
                    target = data.dir().filePath(QStringLiteral("%1 (conflict %2 %3).%4")
                                                     .arg(data.completeBaseName(), m_computers[from].name)
                                                     .arg(++m_conflicts)
                                                     .arg(data.suffix()));
                }
                QDir().mkpath(QFileInfo(target).absolutePath());
                // Written beside, then moved in, as the tools do: a reader never sees half of it.
                const QString partial = target + QStringLiteral(".partial");
                QFile::remove(partial);
                EXPECT_TRUE(QFile::copy(path, partial));
                EXPECT_TRUE(QFile::remove(target) || !QFile::exists(target));
                EXPECT_TRUE(QFile::rename(partial, target));
            }
        }
    }
    void carryAll()
    {
        for (size_t i = 0; i < size(); ++i)
            carry(i);
    }

    // On the older store, a pass of computer `i`'s document sync: its program becomes active
    // again, as when the user comes back to its window from another program's.
    void pass(size_t i)
    {
        using namespace std::chrono_literals;
        if (m_others.size() < size())
            m_others.resize(size());
        if (!m_others[i]) {
            m_others[i] = std::make_unique<QProcess>();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DISPLAY"), m_displays[i]->name());
            m_others[i]->setProcessEnvironment(environment);
            m_others[i]->start(QStringLiteral("xterm"), {QStringLiteral("-title"), QStringLiteral("autre")});
            spinUntil([&] { return otherWindow(i).has_value(); }, 10s);
        }
        const auto other = otherWindow(i);
        ASSERT_TRUE(other);
        m_displays[i]->xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), *other});
        spinFor(scaled(300ms));
        m_displays[i]->xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), m_windows[i]});
        spinFor(scaled(300ms));
    }

    static QByteArray bytesOf(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static qint64 versionOf(const QString& wholeDataFile)
    {
        QFile file(wholeDataFile);
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("version")).toInteger();
    }

private:
    std::optional<QString> otherWindow(size_t i) const
    {
        const auto found = m_displays[i]->xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                   QStringLiteral("--name"), QStringLiteral("^autre$")});
        if (!found || found->trimmed().isEmpty())
            return std::nullopt;
        return found->split(QLatin1Char('\n')).constFirst();
    }

    Store m_store;
    std::vector<Computer> m_computers;
    std::vector<std::unique_ptr<PrivateDisplay>> m_displays;
    std::vector<std::unique_ptr<AppProcess>> m_apps;
    std::vector<std::unique_ptr<QProcess>> m_others;
    std::vector<QString> m_windows;
    int m_conflicts = 0;
};

} // namespace tirn::test
