#include "speech/local/LocalModelAutoDownloader.h"

#include "core/DebugLog.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace tirn {

QCoro::Task<bool> awaitFinishWithin(const TaskFinishNotifier* notifier, std::chrono::milliseconds limit)
{
    // Whichever of the two comes first decides; the other finds the outcome already set.
    struct Race {
        std::optional<bool> outcome;
        TaskFinishNotifier decided;
        QTimer timer;
    };
    auto race = std::make_shared<Race>();
    Race* r = race.get();
    const auto decide = [r](bool value) {
        if (r->outcome)
            return;
        r->outcome = value;
        Q_EMIT r->decided.finished();
    };
    QObject::connect(notifier, &TaskFinishNotifier::finished, &r->decided, [decide] { decide(true); });
    r->timer.setSingleShot(true);
    QObject::connect(&r->timer, &QTimer::timeout, &r->decided, [decide] { decide(false); });
    r->timer.start(limit);
    co_await qCoro(&r->decided, &TaskFinishNotifier::finished);
    co_return race->outcome.value_or(false);
}

bool LocalModelAutoDownloader::isCancellation(const Failure& error)
{
    if (error.isCancellation())
        return true;
    const auto* generic = error.genericError();
    return generic && generic->domain == QLatin1String("TaskCancellation");
}

void LocalModelAutoDownloader::removePartialDownloads(const QString& folder)
{
    if (!QFileInfo::exists(folder))
        return;
    QStringList collected;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = it.fileName();
        if (name.endsWith(QLatin1String(".partial")) || name.endsWith(QLatin1String(".etag")))
            collected.append(path);
    }
    for (const QString& path : std::as_const(collected)) {
        if (QFileInfo(path).isDir())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
    if (!collected.isEmpty()) {
        debugLog(QStringLiteral("APP Modèles: ") + QString::number(collected.size())
                     + QStringLiteral(" fichier(s) partiel(s) supprimé(s) (") + QFileInfo(folder).fileName()
                     + QStringLiteral(")"),
                 QStringLiteral("FLOW"));
    }
}

} // namespace tirn
