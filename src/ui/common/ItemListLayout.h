#pragma once

#include <QLayout>
#include <QList>

namespace tirn {

// A layout that keeps its items in a list, in the order they came, and deletes them with it:
// what the layouts that place them by their own rule (`AdaptiveGridLayout`, `FlowLayout`)
// share.
class ItemListLayout : public QLayout {
public:
    using QLayout::QLayout;
    ~ItemListLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;

protected:
    const QList<QLayoutItem*>& items() const { return m_items; }

private:
    QList<QLayoutItem*> m_items;
};

} // namespace tirn
