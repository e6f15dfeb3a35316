#include "ui/common/PathField.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QKeyEvent>
#include <QListView>
#include <QScreen>
#include <QStringListModel>

#include <algorithm>

namespace tirn {

PathField::PathField(QWidget* parent)
    : QLineEdit(parent),
      m_lister(new FolderLister(this)),
      m_names(new QStringListModel(this)),
      m_completer(new QCompleter(m_names, this))
{
    m_completer->setCaseSensitivity(Qt::CaseSensitive);
    m_completer->setModelSorting(QCompleter::CaseSensitivelySortedModel);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_completer->setMaxVisibleItems(10);
    if (auto* popup = qobject_cast<QListView*>(m_completer->popup()))
        popup->setUniformItemSizes(true);
    m_completer->popup()->setAccessibleName(QStringLiteral("Suggestions"));
    setCompleter(m_completer);
    connect(this, &QLineEdit::textChanged, this, &PathField::followText);
    connect(m_lister, &FolderLister::listed, this, [this](const std::shared_ptr<const FolderListing>& listing) {
        // The lister answers only its latest reading, that of the typed folder; one the text
        // has left since for the folder shown as the window lists it is dropped.
        if (!m_typedFolder.isEmpty() || m_listsHidden != m_hidden)
            takeListing(listing);
    });
}

void PathField::setFolder(const QString& folder)
{
    if (folder == m_folder)
        return;
    m_folder = folder;
    m_asked = false;
    m_shownName.clear();
    followText(text());
}

void PathField::showName(const QString& shown, const QString& name)
{
    m_shownName = shown;
    m_rowName = name;
    setText(shown);
}

void PathField::setQuery(const QStringList& patterns, bool foldersOnly, bool hidden)
{
    m_patterns = patterns;
    m_foldersOnly = foldersOnly;
    m_hidden = hidden;
    m_asked = false;
    // The window reads the folder shown again for these names.
    m_shown.reset();
    followText(text());
}

void PathField::showListing(const std::shared_ptr<const FolderListing>& listing)
{
    m_shown = listing;
    if (m_asked && m_typedFolder.isEmpty() && listing->folder == m_folder)
        takeListing(listing);
}

QString PathField::typedFolderPath() const
{
    return m_typedFolder.isEmpty() ? m_folder : resolve(m_typedFolder, m_folder);
}

QString PathField::resolve(const QString& text, const QString& folder)
{
    if (text.isEmpty())
        return {};
    QString path = text;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    else if (!QDir::isAbsolutePath(path))
        path = folder + QLatin1Char('/') + path;
    return QDir::cleanPath(path);
}

QString PathField::resolved() const
{
    if (!m_shownName.isEmpty() && text() == m_shownName)
        return resolve(m_rowName, m_folder);
    return resolve(text(), m_folder);
}

void PathField::followText(const QString& text)
{
    const QString typedFolder = text.left(text.lastIndexOf(QLatin1Char('/')) + 1);
    // A name typed with its leading dot asks for the names that begin with one.
    const bool hidden = m_hidden || text.mid(typedFolder.size()).startsWith(QLatin1Char('.'));
    if (m_asked && typedFolder == m_typedFolder && hidden == m_listsHidden)
        return;
    m_asked = true;
    m_typedFolder = typedFolder;
    m_listsHidden = hidden;
    m_names->setStringList({});
    if (typedFolder.isEmpty() && hidden == m_hidden) {
        if (m_shown && m_shown->folder == m_folder)
            takeListing(m_shown);
        return;
    }
    m_lister->list(FolderQuery{typedFolderPath(), m_patterns, m_foldersOnly, typedFolder, hidden});
}

void PathField::takeListing(const std::shared_ptr<const FolderListing>& listing)
{
    m_names->setStringList(listing->completions);
    // The suggestions are whole paths: their list is as wide as the longest (within the
    // screen), not as narrow as the field may be.
    // Measured on the longest few by length alone: a folder may hold thousands of names.
    QAbstractItemView* popup = m_completer->popup();
    qsizetype longest = 0;
    for (const QString& name : listing->completions)
        longest = std::max(longest, name.size());
    int widest = 0;
    int measured = 0;
    for (const QString& name : listing->completions)
        if (name.size() + 4 >= longest && measured++ < 32)
            widest = std::max(widest, popup->fontMetrics().horizontalAdvance(name));
    const int room = screen() ? screen()->availableGeometry().width() / 2 : 600;
    popup->setMinimumWidth(std::min(room, widest + 4 * popup->frameWidth() + 24));
    // A text typed before the folder came is completed now, as it would have been at its key.
    if (hasFocus() && !text().isEmpty() && text() != m_typedFolder) {
        m_completer->setCompletionPrefix(text());
        if (m_completer->completionCount() > 0)
            m_completer->complete();
    }
}

bool PathField::completeCommonPart()
{
    if (text().isEmpty())
        return false;
    m_completer->setCompletionPrefix(text());
    const int count = m_completer->completionCount();
    if (count == 0)
        return false;
    const QAbstractItemModel* found = m_completer->completionModel();
    QString common = found->index(0, 0).data().toString();
    for (int row = 1; row < count && common.size() > text().size(); ++row) {
        const QString other = found->index(row, 0).data().toString();
        int same = 0;
        while (same < common.size() && same < other.size() && common[same] == other[same])
            ++same;
        common.truncate(same);
    }
    if (common.size() <= text().size())
        return false;
    m_completer->popup()->hide();
    setText(common);
    return true;
}

bool PathField::event(QEvent* event)
{
    // Tab lengthens the text while there is something to add; then it moves on, as elsewhere.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier && completeCommonPart())
            return true;
    }
    return QLineEdit::event(event);
}

void PathField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Backspace && text().isEmpty()) {
        // A key held to clear the name must not go on up the folders once it has.
        if (!event->isAutoRepeat())
            Q_EMIT parentWanted();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace tirn
