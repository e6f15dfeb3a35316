#pragma once

// Two computers that share one sync folder, each running the real program on the synced store
// (or, asked for, on the older store, which the document sync carries) and on an X server of its
// own: the test's own folders are the first computer's, the second one has XDG folders of its own
// under the test's root. Either program may run through a launcher (`faketime`, for a clock set
// apart).
#include "AppProcess.h"
#include "NoteTyping.h"
#include "StoredRecords.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "model/Note.h"
#include "model/SharedDefaultsKey.h"
#include "model/store/ModelStore.h"
#include "support/Await.h"
#include "support/PrivateDisplay.h"
#include "support/TestEnvironment.h"
#include "sync/SyncFolder.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tirn::test {

class TwoComputers {
public:
    enum class Form { syncedStore, olderStore };

    // Both computers' settings: the store form, and the one sync folder.
    explicit TwoComputers(Form form = Form::syncedStore) : m_form(form)
    {
        const QString folder = QDir(TestEnvironment::root()).filePath(QStringLiteral("SyncFolder"));
        QDir().mkpath(QDir(folder).filePath(QStringLiteral("Documents")));
        const bool synced = form == Form::syncedStore;
        SharedDefaults::setBoolean(synced, SharedDefaultsKey::cloudKitMigrated);
        SettingsSuite::standard().setString(SyncFolder::rootKey, folder);
        for (const char* sub : {"config/tirn", "data", "cache", "state", "runtime", "home"})
            QDir().mkpath(otherFolder(sub));
        ::chmod(otherFolder("runtime").toLocal8Bit().constData(), 0700);
        const QString config = otherFolder("config/tirn");
        SettingsSuite(QDir(config).filePath(QStringLiteral("settings.json"))).setString(SyncFolder::rootKey, folder);
        SettingsSuite(QDir(config).filePath(QStringLiteral("group-settings.json")))
            .setBoolean(shared_defaults_key::rawValue(SharedDefaultsKey::cloudKitMigrated), synced);
        SettingsSuite::synchronizeAll();
    }

    // The synced store's file of the first computer, of the second.
    static QString firstStore()
    {
        return QDir(AppPaths::appSupportDir()).filePath(QString::fromLatin1(ModelStore::cloudStoreFileName));
    }
    QString secondStore() const
    {
        return QDir(otherFolder("data/tirn")).filePath(QString::fromLatin1(ModelStore::cloudStoreFileName));
    }
    // The store file of each computer in the form it runs on.
    QString firstFile() const { return m_form == Form::syncedStore ? firstStore() : ModelStore::legacyStorePath(); }
    QString secondFile() const
    {
        return m_form == Form::syncedStore
            ? secondStore()
            : QDir(otherFolder("data/tirn")).filePath(QString::fromLatin1(ModelStore::legacyStoreFileName));
    }

    // Every record of `T` a store file holds, read without writing while its program runs.
    template <typename T>
    static std::vector<std::shared_ptr<T>> recordsOf(const QString& storeFile)
    {
        StoreConfiguration synced;
        synced.filePath = storeFile;
        synced.types = ModelStore::syncedModels();
        return recordsIn<T>(ModelContainer::openReader({synced}));
    }

    // Notes "Texte 0", "Texte 1" .. in the first computer's store before its program starts,
    // dated ten minutes ago a second apart: listed the latest first, note k on row count - 1 - k.
    static std::vector<QUuid> storeNotes(int count, Form form = Form::syncedStore)
    {
        std::vector<QUuid> ids;
        auto store = form == Form::syncedStore ? ModelStore::makeCloudContainer() : ModelStore::makeLegacyContainer();
        EXPECT_TRUE(store.has_value());
        if (!store)
            return ids;
        for (int k = 0; k < count; ++k) {
            const QString text = QStringLiteral("Texte %1").arg(k);
            auto note = std::make_shared<Note>(text, text, false);
            note->updatedAt = Clock::now().addSecs(-600 + k);
            ids.push_back(note->id);
            (*store)->mainContext().insert(note);
        }
        EXPECT_TRUE((*store)->mainContext().save().has_value());
        return ids;
    }

    // The content of each note `ids` names in a store file, "<none>" for one it does not hold, a
    // line each.
    static std::string contentsOf(const QString& storeFile, const std::vector<QUuid>& ids)
    {
        const auto notes = recordsOf<Note>(storeFile);
        std::string all;
        for (const QUuid& id : ids) {
            const auto note = std::find_if(notes.begin(), notes.end(), [&](const auto& n) { return n->id == id; });
            all += note == notes.end() ? std::string("<none>") : (*note)->content.toStdString();
            all += '\n';
        }
        return all;
    }

    // The program of the first computer, of the second, started through `launcher`.
    void runFirstThrough(const QStringList& launcher) { m_first.runThrough(launcher); }
    void runSecondThrough(const QStringList& launcher) { m_second.runThrough(launcher); }

    // Each program started on its display with `environment` set, its main window on screen
    // and focused; false (the failure said) otherwise.
    bool start(const QList<QPair<QString, QString>>& environment = {})
    {
        if (!m_firstDisplay.isReady() || !m_secondDisplay.isReady()) {
            ADD_FAILURE() << qPrintable(m_firstDisplay.problem() + m_secondDisplay.problem());
            return false;
        }
        for (const auto& [name, value] : environment) {
            m_first.setEnvironmentValue(name, value);
            m_second.setEnvironmentValue(name, value);
        }
        const QList<QPair<const char*, const char*>> folders = {
            {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},      {"XDG_CACHE_HOME", "cache"},
            {"XDG_STATE_HOME", "state"},   {"XDG_RUNTIME_DIR", "runtime"}, {"HOME", "home"}};
        for (const auto& [name, sub] : folders)
            m_second.setEnvironmentValue(QString::fromLatin1(name), otherFolder(sub));
        m_firstWindow = startFocused(m_first, m_firstDisplay);
        if (!m_firstWindow) {
            ADD_FAILURE() << "the first computer's window is on screen; " << qPrintable(m_first.standardError());
            return false;
        }
        m_second.setEnvironmentValue(QStringLiteral("DISPLAY"), m_secondDisplay.name());
        m_second.setEnvironmentValue(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_second.start();
        const QString log = QDir(otherFolder("data/tirn/group")).filePath(QStringLiteral("murmelbrook-debug.log"));
        const bool started = spinUntil(
            [&] {
                QFile file(log);
                return file.open(QIODevice::ReadOnly) && file.readAll().contains(startupEndedLine().toUtf8());
            },
            std::chrono::seconds(30));
        m_secondWindow = started ? focusedMainWindow(m_secondDisplay) : std::nullopt;
        if (!m_secondWindow) {
            ADD_FAILURE() << "the second computer's window is on screen; " << qPrintable(m_second.standardError());
            return false;
        }
        return true;
    }

    // Both programs ended as a user ends them (Ctrl+Q), each with 0.
    void quit()
    {
        for (auto [display, app] : {std::pair{&m_firstDisplay, &m_first}, std::pair{&m_secondDisplay, &m_second}}) {
            EXPECT_TRUE(display->xdotool({QStringLiteral("key"), QStringLiteral("ctrl+q")}));
            EXPECT_TRUE(app->waitForExit(std::chrono::seconds(10)));
            EXPECT_EQ(app->exitCode(), 0);
        }
    }

    const PrivateDisplay& firstDisplay() const { return m_firstDisplay; }
    const PrivateDisplay& secondDisplay() const { return m_secondDisplay; }
    const QString& firstWindow() const { return *m_firstWindow; }
    const QString& secondWindow() const { return *m_secondWindow; }

private:
    static QString otherFolder(const char* sub)
    {
        return QDir(TestEnvironment::root()).filePath(QStringLiteral("second-computer/") + QString::fromLatin1(sub));
    }

    Form m_form;
    PrivateDisplay m_firstDisplay, m_secondDisplay;
    AppProcess m_first, m_second;
    std::optional<QString> m_firstWindow, m_secondWindow;
};

} // namespace tirn::test
