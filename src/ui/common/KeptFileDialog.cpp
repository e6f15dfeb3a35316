#include "ui/common/KeptFileDialog.h"

#include <QList>
#include <QPointer>

#include <utility>

namespace tirn {

namespace {

QPointer<QFileDialog>& kept()
{
    static QPointer<QFileDialog> dialog;
    return dialog;
}

// What the current use connected to the dialog, let go at the next.
QList<QMetaObject::Connection>& useConnections()
{
    static QList<QMetaObject::Connection> connections;
    return connections;
}

} // namespace

QFileDialog* KeptFileDialog::shared()
{
    return kept();
}

void KeptFileDialog::ask(QWidget* over, const Request& request, std::function<void(const QString&)> chosen)
{
    QPointer<QFileDialog>& dialog = kept();
    if (dialog && dialog->isVisible())
        return;
    if (!dialog)
        dialog = new QFileDialog(nullptr);
    for (const QMetaObject::Connection& connection : std::exchange(useConnections(), {}))
        QObject::disconnect(connection);
    dialog->setParent(over->window(), Qt::Dialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(request.title);
    dialog->setAcceptMode(request.mode);
    dialog->setFileMode(request.mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog->setNameFilter(request.filter);
    dialog->setDirectory(request.folder);
    dialog->selectFile(request.fileName);
    QFileDialog* shown = dialog;
    const QPointer<QWidget> asker(over);
    useConnections() << QObject::connect(shown, &QFileDialog::fileSelected, shown,
                                         [asker, chosen = std::move(chosen)](const QString& path) {
                                             if (asker && !path.isEmpty())
                                                 chosen(path);
                                         });
    // Once closed, it leaves the window, in a turn of its own.
    useConnections() << QObject::connect(shown, &QDialog::finished, shown, [shown] {
        QMetaObject::invokeMethod(
            shown,
            [shown] {
                if (!shown->isVisible())
                    shown->setParent(nullptr, Qt::Dialog);
            },
            Qt::QueuedConnection);
    });
    shown->open();
}

} // namespace tirn
