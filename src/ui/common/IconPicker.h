#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

class QToolButton;

namespace tirn {

// The grid of symbols a mode or a prompt preset may take, by category. Records may hold any
// symbol name: the catalogue only limits what is offered here.
class IconPicker : public QWidget {
    Q_OBJECT
public:
    struct Category {
        QString title; // translated when the catalogue is built
        QStringList icons;
    };
    // 13 categories, 128 names in all, none twice.
    static const std::vector<Category>& catalogue();
    // What a symbol of the catalogue shows, in the interface's words ("Onde sonore"); the name
    // itself for one outside it.
    static QString spokenName(const QString& symbol);

    // As many cells a row as the width takes, each column 54 to 60 pixels wide.
    explicit IconPicker(QWidget* parent = nullptr);

    QString selection() const { return m_selection; }
    // Marks the cell of that name; an empty or unknown name marks none.
    void setSelection(const QString& symbol);
    // The cell of a symbol name, null when the catalogue has none.
    QToolButton* cell(const QString& symbol) const;

Q_SIGNALS:
    // A cell was clicked: its name, even when it was the selected one already.
    void picked(const QString& symbol);

private:
    void paintCell(QToolButton* cell, bool selected) const;

    QString m_selection;
    QList<QToolButton*> m_cells;
};

} // namespace tirn
