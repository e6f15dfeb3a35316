#pragma once

#include "ui/common/FolderLister.h"

#include <QAbstractTableModel>

#include <memory>

namespace tirn {

// The rows of the folder a file window shows, as its lister read them: a name, a size, a kind
// and a date, all texts made off the window's thread, so that showing a row of a folder of
// thousands asks the disk nothing and formats nothing. A new listing replaces the rows in one
// piece. Main thread.
class FolderListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { name, size, kind, modified, columns };

    explicit FolderListModel(QObject* parent = nullptr);

    void setListing(std::shared_ptr<const FolderListing> listing);
    const FolderListing* listing() const { return m_listing.get(); }
    // The row at `row`, or nothing out of range.
    const FolderEntry* entry(int row) const;
    // The row named `name`, or -1.
    int rowNamed(const QString& name) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    std::shared_ptr<const FolderListing> m_listing;
};

} // namespace tirn
