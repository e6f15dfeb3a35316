#pragma once

#include "base/DebugLog.h"
#include "base/SettingsSuite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdlib>
#include <utility>

#include <gtest/gtest.h>

namespace tirn::test {

// This process's data folders as another computer's would be: under `root`.
inline void becomeComputer(const QString& root)
{
    for (const auto& [variable, folder] :
         {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"}}) {
        const QString path = QDir(root).filePath(QString::fromLatin1(folder));
        QDir().mkpath(path);
        ::setenv(variable, QFile::encodeName(path).constData(), 1);
    }
    debuglog_testing::reset();
}

// Runs the test `childTest` of this program as the other computer, told its role, data root,
// sync folder and a text through TIRN_MIRROR_*. The exit code, or -1 when it crashed.
inline int runChild(const QString& childTest, const QString& role, const QString& root, const QString& syncRoot,
                    const QString& title = {})
{
    // The other computer reads the settings this process set from the files.
    SettingsSuite::synchronizeAll();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TIRN_MIRROR_CHILD"), role);
    env.insert(QStringLiteral("TIRN_MIRROR_ROOT"), root);
    env.insert(QStringLiteral("TIRN_MIRROR_SYNC"), syncRoot);
    env.insert(QStringLiteral("TIRN_MIRROR_TITLE"), title);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + childTest});
    EXPECT_TRUE(child.waitForFinished(120000));
    return child.exitStatus() == QProcess::CrashExit ? -1 : child.exitCode();
}

} // namespace tirn::test
