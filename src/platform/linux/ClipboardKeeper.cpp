/*
 * Hands clipboard content to a separate process that outlives this one. start() writes the content
 * to a file and launches the keeper with its path; serve(), run in that process, reads it back,
 * takes the clipboard and stays in the event loop until ownership is lost. The file is the only
 * link between the two.
 */
#include "platform/linux/ClipboardKeeper.h"

#include "base/AppPaths.h"
#include "base/DebugLog.h"
#include "platform/linux/QtClipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSaveFile>
#include <QUuid>

namespace tirn {

QString ClipboardKeeper::programPath()
{
    const QDir here(QCoreApplication::applicationDirPath());
    const QString name = QString::fromLatin1(programName);
    for (const QString& candidate : {here.filePath(name), here.filePath(QStringLiteral("../libexec/tirn/") + name)}) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return info.canonicalFilePath();
    }
    return {};
}

bool ClipboardKeeper::start(const ClipboardContent& content)
{
    const QString program = programPath();
    const QString folder = AppPaths::tempDir();
    if (program.isEmpty() || folder.isEmpty()) {
        debugLog(QStringLiteral("APP presse-papiers : pas de gardien, le contenu part avec Tirn"),
                 QStringLiteral("PASTE"));
        return false;
    }
    const QString file = QDir(folder).filePath(QStringLiteral("tirn-clipboard-")
                                               + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QByteArray bytes = content.toBytes();
    QSaveFile out(file);
    // The commit makes the file appear complete under its name, before the keeper is launched to
    // read it.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return false;
    QProcess keeper;
    keeper.setProgram(program);
    keeper.setArguments({file});
    if (!keeper.startDetached()) {
        QFile::remove(file);
        return false;
    }
    // True means the process was launched, not that it already owns the clipboard.
    return true;
}

int ClipboardKeeper::serve(const QString& file)
{
    QFile in(file);
    const bool opened = in.open(QIODevice::ReadOnly);
    const QByteArray bytes = opened ? in.readAll() : QByteArray();
    in.close();
    // Removed before the content is checked, so unusable content leaves no file behind either.
    QFile::remove(file);
    const std::optional<ClipboardContent> content = ClipboardContent::fromBytes(bytes);
    if (!content || content->isEmpty())
        return 1;
    QtClipboard clipboard;
    clipboard.setContent(*content);
    if (!clipboard.ownsContent())
        return 1;
    QClipboard* system = QGuiApplication::clipboard();
    QObject::connect(system, &QClipboard::changed, qApp, [system](QClipboard::Mode mode) {
        // The signal also comes for the other selections and for our own content; neither may end
        // the run.
        if (mode == QClipboard::Clipboard && !system->ownsClipboard())
            QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

} // namespace tirn
