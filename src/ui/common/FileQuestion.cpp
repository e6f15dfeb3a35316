#include "ui/common/FileQuestion.h"

#include "base/AppPaths.h"
#include "base/LocalFileNames.h"
#include "base/SettingsSuite.h"
#include "base/WorkerPool.h"
#include "ui/common/DestructiveConfirmation.h"
#include "ui/common/FileDialogs.h"
#include "ui/common/FileFilters.h"
#include "ui/common/FolderLister.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QMessageBox>
#include <QUuid>
#include <QWidget>
#include <QtConcurrent>

#include <unistd.h>

namespace tirn {

namespace {

// A link of ours, in the private temporary folder, to `target` (its exact bytes), under the
// name a person reads; empty when it could not be made.
QString linkTo(const QString& target)
{
    const QString base = AppPaths::tempDir();
    if (base.isEmpty())
        return {};
    const QString folder = base + QStringLiteral("/chosen/") + QUuid::createUuid().toString(QUuid::Id128);
    if (!AppPaths::ensureDir(folder, true))
        return {};
    QString name = LocalFileNames::shown(QFileInfo(target).fileName());
    if (name.isEmpty())
        name = QStringLiteral("dossier");
    const QString link = folder + QLatin1Char('/') + name;
    if (::symlink(LocalFileNames::encode(target).constData(), QFile::encodeName(link).constData()) != 0)
        return {};
    return link;
}

// The path chosen as the program's own file calls can reach it: a file through a link to it, a
// file to save through a link to its folder.
QString reachable(const QString& path, FileChooser::Purpose purpose)
{
    if (purpose != FileChooser::Purpose::saveFile)
        return linkTo(path);
    const QFileInfo chosen(path);
    const QString folder = LocalFileNames::isExact(chosen.path()) ? chosen.path() : linkTo(chosen.path());
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + LocalFileNames::shown(chosen.fileName());
}

} // namespace

const QString FileQuestion::lastFolderKey = QStringLiteral("tirn.files.lastFolder");

QString FileQuestion::lastFolder()
{
    return SettingsSuite::standard().string(lastFolderKey).value_or(QString());
}

FileQuestion::FileQuestion(QWidget* parent, FileChooser& chooser, Asked asked, Answered answered)
    : QObject(parent), m_parent(parent), m_chooser(chooser), m_asked(std::move(asked)), m_answered(std::move(answered))
{
    m_startFolder = !m_asked.folder.isEmpty() ? m_asked.folder : lastFolder();
    if (m_startFolder.isEmpty())
        m_startFolder = QDir::homePath();
    // Our window stays as under a window of its own while the desktop's is up: a dialog of
    // ours that is never drawn holds its input.
    auto* block = new QDialog(parent ? parent->window() : nullptr);
    block->setAttribute(Qt::WA_DontShowOnScreen);
    block->setAttribute(Qt::WA_DeleteOnClose);
    block->setWindowModality(Qt::WindowModal);
    block->setAccessibleName(m_asked.caption);
    block->open();
    m_block = block;
    m_chooser.ask(question(), this, [this](const FileChooser::Answer& answer) { takeAnswer(answer); });
}

FileQuestion::~FileQuestion()
{
    endBlock();
    if (m_window)
        m_window->deleteLater();
}

FileChooser::Question FileQuestion::question() const
{
    FileChooser::Question asked;
    asked.purpose = m_asked.purpose;
    asked.title = m_asked.caption;
    asked.acceptLabel = FileWindow::acceptLabel(m_asked.purpose);
    for (FileChooser::Filter filter : FileFilters::parse(m_asked.filter)) {
        filter.label = FileFilters::shortLabel(filter.label);
        asked.filters.append(filter);
    }
    asked.folder = m_startFolder;
    asked.name = m_asked.name;
    if (m_parent && QGuiApplication::platformName() == QLatin1String("xcb"))
        asked.parentWindow = QStringLiteral("x11:") + QString::number(quintptr(m_parent->window()->winId()), 16);
    return asked;
}

void FileQuestion::takeAnswer(const FileChooser::Answer& answer)
{
    switch (answer.outcome) {
    case FileChooser::Answer::Outcome::unanswered:
        openOwnWindow();
        return;
    case FileChooser::Answer::Outcome::cancelled:
        endBlock();
        hand(QString());
        return;
    case FileChooser::Answer::Outcome::chosen:
        break;
    }
    endBlock();
    if (m_asked.purpose != FileChooser::Purpose::saveFile) {
        finish(answer.path);
        return;
    }
    const QList<FileChooser::Filter> filters = FileFilters::parse(m_asked.filter);
    const QString named = FileFilters::named(answer.path, filters.isEmpty() ? QStringList() : filters.first().patterns);
    if (named == answer.path) {
        finish(named);
        return;
    }
    // The desktop's chooser asked before replacing the name typed, not the one it now takes.
    confirmSuffixed(named);
}

void FileQuestion::openOwnWindow()
{
    endBlock();
    QWidget* over = m_parent ? m_parent->window() : nullptr;
    const QString start = m_asked.purpose == FileChooser::Purpose::saveFile && !m_asked.name.isEmpty()
        ? QDir(m_startFolder).filePath(m_asked.name)
        : m_startFolder;
    FileWindow* window = FileDialogs::make(over, m_asked.caption, m_asked.purpose, start, m_asked.filter);
    window->setAttribute(Qt::WA_DeleteOnClose);
    m_window = window;
    connect(window, &FileWindow::fileSelected, this, [this](const QString& path) { finish(path); });
    connect(window, &QDialog::rejected, this, [this] { hand(QString()); });
    window->open();
}

void FileQuestion::confirmSuffixed(const QString& path)
{
    FolderLister::probe(this, path, [this, path](FolderLister::Probed probed) {
        if (probed.kind == FolderLister::PathKind::missing) {
            finish(path);
            return;
        }
        DestructiveConfirmation::open(
            m_parent ? m_parent->window() : nullptr, QStringLiteral("Remplacer ?"),
            QStringLiteral("« %1 » existe déjà. Le remplacer ?").arg(LocalFileNames::shown(QFileInfo(path).fileName())),
            QStringLiteral("Remplacer"), [this, path] { finish(path); }, [this] { hand(QString()); });
    });
}

void FileQuestion::finish(const QString& path)
{
    if (LocalFileNames::isExact(path)) {
        const QFileInfo chosen(path);
        SettingsSuite::standard().setString(
            lastFolderKey, m_asked.purpose == FileChooser::Purpose::chooseFolder ? chosen.filePath() : chosen.path());
        hand(path);
        return;
    }
    if (m_asked.purpose == FileChooser::Purpose::chooseFolder) {
        // The folder's path is kept in the settings, which hold text only.
        refuse(QStringLiteral("Ce dossier ne peut pas servir : son chemin n'est pas un texte valide (UTF-8). "
                              "Renomme-le ou choisis-en un autre."));
        return;
    }
    reach(path);
}

void FileQuestion::reach(const QString& path)
{
    auto* made = new QFutureWatcher<QString>(this);
    connect(made, &QFutureWatcherBase::finished, this, [this, made] {
        made->deleteLater();
        const QString link = made->result();
        if (!link.isEmpty()) {
            hand(link);
            return;
        }
        refuse(QStringLiteral("Ce fichier ne peut pas être ouvert : son nom n'est pas un texte valide (UTF-8) et "
                              "aucun lien vers lui n'a pu être fait."));
    });
    const FileChooser::Purpose purpose = m_asked.purpose;
    made->setFuture(QtConcurrent::run(&workerPool(), [path, purpose] { return reachable(path, purpose); }));
}

void FileQuestion::refuse(const QString& why)
{
    auto* refused = new QMessageBox(QMessageBox::Warning, m_asked.caption, why, QMessageBox::Ok,
                                    m_parent ? m_parent->window() : nullptr);
    refused->setAttribute(Qt::WA_DeleteOnClose);
    refused->setWindowModality(Qt::WindowModal);
    connect(refused, &QDialog::finished, this, [this] { hand(QString()); });
    refused->open();
}

void FileQuestion::hand(const QString& path)
{
    if (m_done)
        return;
    m_done = true;
    endBlock();
    deleteLater();
    if (m_answered)
        m_answered(path);
}

void FileQuestion::endBlock()
{
    if (m_block)
        m_block->close();
}

} // namespace tirn
