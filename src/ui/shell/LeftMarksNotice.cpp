/*
 * Takes both kinds of mark in one worker job, then tells of them on this object's thread. Each
 * kind found adds a title and a message; the messages go to `LaunchFindings` as one list, then to
 * the desktop one by one.
 */
#include "ui/shell/LeftMarksNotice.h"

#include "backup/InterruptedImportMark.h"
#include "backup/LaunchFindings.h"
#include "backup/UnwrittenExportMark.h"
#include "base/DebugLog.h"
#include "base/WorkerPool.h"
#include "platform/DesktopNotifications.h"

#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent>

#include <optional>

namespace tirn {

namespace {

// Carries both results from the worker to the continuation; an empty optional or an empty list
// means no such mark.
struct LeftMarks {
    std::optional<QString> cutShortImport; // the file's name
    QStringList unwrittenExports;          // the files' paths
};

} // namespace

LeftMarksNotice::LeftMarksNotice(std::unique_ptr<DesktopNotifications> notifications, QObject* parent)
    : QObject(parent), m_notifications(std::move(notifications))
{
    QPointer<LeftMarksNotice> self(this);
    QFuture<LeftMarks> taking = QtConcurrent::run(&workerPool(), [] {
        return LeftMarks{InterruptedImportMark::take(), UnwrittenExportMark::take()};
    });
    taking.then(this, [self](const LeftMarks& marks) {
        // The two lists grow together, so that one index gives a title and its message in the loop
        // at the end.
        QStringList titles;
        QStringList messages;
        if (marks.cutShortImport) {
            titles << InterruptedImportMark::title();
            messages << InterruptedImportMark::message(*marks.cutShortImport);
            debugLog(QStringLiteral("APP import interrompu au lancement précédent — ") + messages.constLast(),
                     QStringLiteral("APP"));
        }
        if (!marks.unwrittenExports.isEmpty()) {
            titles << UnwrittenExportMark::title();
            messages << UnwrittenExportMark::message(marks.unwrittenExports);
            QStringList names;
            // The log gets bare file names, "/home/a/notes.zip" giving "notes.zip", while the
            // message is built from the full paths.
            for (const QString& target : marks.unwrittenExports)
                names << QFileInfo(target).fileName();
            debugLog(QStringLiteral("APP export(s) laissé(s) non écrit(s) par le lancement précédent (%1) — dit au "
                                    "bureau et dans les réglages")
                         .arg(names.join(QStringLiteral(", "))),
                     QStringLiteral("APP"));
        }
        if (messages.isEmpty())
            return;
        LaunchFindings::add(messages);
        // `self` is tested again before each notification, since the notifier belongs to this
        // object. The findings are already recorded by then.
        for (qsizetype i = 0; self && i < messages.size(); ++i)
            self->m_notifications->notify(titles[i], messages[i]);
    });
}

// Needs the complete `DesktopNotifications` type, which the header only declares.
LeftMarksNotice::~LeftMarksNotice() = default;

} // namespace tirn
