#pragma once

#include "platform/ApplicationEntries.h"

#include <QDialog>
#include <QImage>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QStringList>

#include <vector>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace tirn {

// The installed applications as the user's menus show them, by their name in the interface's
// language and their icon, filtered as the user types: where a power mode's trigger application
// is chosen. A window-modal sheet over its parent, the filter holding the keyboard from the
// start; the arrows take the keyboard into the list, where typing goes on in the filter; Return
// chooses. The desktop files and then the icons are read on workers; the window's thread only
// fills the list.
class InstalledAppChooser : public QDialog {
    Q_OBJECT
public:
    // A row's data: whether its icon was found (false: the placeholder shows), once read.
    static constexpr int hasIconRole = Qt::UserRole + 2;

    // `leftOut`: desktop-file ids not offered (this program's own).
    InstalledAppChooser(const ApplicationEntries& entries, QStringList leftOut, QWidget* parent = nullptr);

    QLineEdit* filterField() const { return m_filter; }
    QListWidget* list() const { return m_list; }
    QPushButton* chooseButton() const { return m_choose; }
    // The ids of the rows the filter leaves, in their order.
    QStringList shownIDs() const;
    bool hasApplications() const { return m_read; }
    bool hasIcons() const { return m_iconsRead; }

Q_SIGNALS:
    // The application picked (its desktop-file id); the sheet then closes.
    void chosen(const QString& id);
    void applicationsRead();
    void iconsRead();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Listed {
        DesktopEntry entry;
        QString name;   // as shown
        QString folded; // what the filter meets: the shown and the untranslated names, folded
    };
    static QCoro::Task<> read(QPointer<InstalledAppChooser> chooser, const ApplicationEntries* entries,
                              QStringList leftOut, QLocale locale);
    void setApplications(const QList<Listed>& applications);
    void setIcons(const std::vector<QImage>& images);
    void applyFilter();
    QListWidgetItem* firstShown() const;
    void updateState();
    void choose();

    const ApplicationEntries& m_entries;
    QLineEdit* m_filter = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_choose = nullptr;
    bool m_read = false;
    bool m_iconsRead = false;
    bool m_done = false;
};

} // namespace tirn
