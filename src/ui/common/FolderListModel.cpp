/*
 * Serves a finished folder listing to a table view, turning rows and columns into the texts the
 * lister already made. The model shares ownership of an immutable listing and swaps it whole, and
 * data goes through entry, which checks the range. Without a listing the table has its columns and
 * no rows.
 */
#include "ui/common/FolderListModel.h"

#include "base/Localization.h"

#include <QAbstractFileIconProvider>
#include <QIcon>

namespace tirn {

FolderListModel::FolderListModel(QObject* parent) : QAbstractTableModel(parent)
{
}

void FolderListModel::setListing(std::shared_ptr<const FolderListing> listing)
{
    // The reset brackets the swap so that views drop the indexes they hold on the old rows.
    // Pointers obtained from entry or listing belong to the old listing and must not be kept past
    // this call.
    beginResetModel();
    m_listing = std::move(listing);
    endResetModel();
}

const FolderEntry* FolderListModel::entry(int row) const
{
    if (!m_listing || row < 0 || row >= m_listing->entries.size())
        return nullptr;
    return &m_listing->entries[row];
}

int FolderListModel::rowNamed(const QString& name) const
{
    if (!m_listing)
        return -1;
    // Compares the name itself, not the readable form in the shown field, and scans the rows one
    // by one because their order is not that of plain string comparison.
    for (int row = 0; row < m_listing->entries.size(); ++row)
        if (m_listing->entries[row].name == name)
            return row;
    return -1;
}

int FolderListModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, as a table model must answer for a valid parent.
    return parent.isValid() || !m_listing ? 0 : int(m_listing->entries.size());
}

int FolderListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : Column::columns;
}

QVariant FolderListModel::data(const QModelIndex& index, int role) const
{
    // An invalid index has row -1, for which entry gives null, so it ends here too.
    const FolderEntry* row = entry(index.row());
    if (!row)
        return {};
    switch (role) {
    case Qt::AccessibleTextRole:
        // A screen reader hears a name with its kind, and a folder's size said as missing.
        if (index.column() == Column::name)
            return row->shown + QStringLiteral(", ") + row->kind;
        if (index.column() == Column::size && row->size.isEmpty())
            return QStringLiteral("aucune taille");
        // The other cells are read out as displayed; the call goes one level deep, since the
        // display role does not call back.
        return data(index, Qt::DisplayRole);
    case Qt::DisplayRole:
        switch (index.column()) {
        case Column::name:
            return row->shown;
        case Column::size:
            return row->size;
        case Column::kind:
            return row->kind;
        case Column::modified:
            return row->modified;
        }
        return {};
    case Qt::DecorationRole:
        if (index.column() != Column::name)
            return {};
        return FolderLister::icons().icon(row->folder ? QAbstractFileIconProvider::Folder
                                                      : QAbstractFileIconProvider::File);
    case Qt::TextAlignmentRole:
        if (index.column() == Column::size)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    return {};
}

QVariant FolderListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case Column::name:
        return L("Nom");
    case Column::size:
        return L("Taille");
    case Column::kind:
        return L("Type");
    case Column::modified:
        return L("Modifié");
    }
    return {};
}

} // namespace tirn
