/*
 * Lets the user pick one installed application and emits its id through chosen(). The constructor
 * builds the widgets and starts read(), which works in two steps on the worker pool: the sorted
 * names fill the list first, the icons follow. Icons are matched to rows by position, so the rows
 * must keep their order between setApplications() and setIcons(). The filter hides rows instead of
 * removing them, and applyFilter() and updateState() keep the current row, the status line and the
 * accept button in agreement. eventFilter() hands keys over between filter and list.
 */
#include "ui/modes/InstalledAppChooser.h"

#include "base/Detached.h"
#include "base/Localization.h"
#include "base/WorkerPool.h"
#include "ui/common/OpeningFocus.h"
#include "ui/common/SymbolIcons.h"

#include <QAccessible>
#include <QApplication>
#include <QCollator>
#include <QDialogButtonBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

constexpr int kAppIconSide = 24;
constexpr int kIDRole = Qt::UserRole;
constexpr int kFoldedRole = Qt::UserRole + 1;

// What the filter compares: without accents or case, so that "editeur" finds "Éditeur".
QString foldedForFilter(const QString& text)
{
    // Decomposition splits an accented letter into its base and a combining mark, and the loop
    // drops the mark: "Éditeur" becomes "E", an acute accent and "diteur", then "Editeur", and
    // case folding gives "editeur". Both sides of the comparison must go through here to match.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString bare;
    bare.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            bare.append(c);
    return bare.toCaseFolded();
}

// An empty square of an icon's size, so that names stay in line before the icons come.
QIcon blankAppIcon(qreal ratio)
{
    // At a ratio of 1.5 the pixmap has 36 pixels a side and, once told its ratio, still draws as
    // 24 units. The fill is needed because a new pixmap's content is undefined.
    QPixmap blank(QSize(kAppIconSide, kAppIconSide) * ratio);
    blank.setDevicePixelRatio(ratio);
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

} // namespace

InstalledAppChooser::InstalledAppChooser(const ApplicationEntries& entries, QStringList leftOut, QWidget* parent)
    : QDialog(parent), m_entries(entries)
{
    setObjectName(QStringLiteral("installedAppChooser"));
    setWindowTitle(tr("Applications installées"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(380, 420);
    resize(440, 520);
    auto* layout = new QVBoxLayout(this);

    auto* message = new QLabel(tr("Choisis l'application déclencheuse"), this);
    message->setObjectName(QStringLiteral("chooserMessage"));
    message->setWordWrap(true);
    QFont headline = message->font();
    headline.setWeight(QFont::DemiBold);
    message->setFont(headline);
    layout->addWidget(message);

    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("appFilter"));
    m_filter->setPlaceholderText(tr("Filtrer par nom"));
    m_filter->setAccessibleName(tr("Filtrer les applications"));
    m_filter->setClearButtonEnabled(true);
    message->setBuddy(m_filter);
    layout->addWidget(m_filter);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("appList"));
    m_list->setAccessibleName(tr("Applications installées"));
    m_list->setIconSize(QSize(kAppIconSide, kAppIconSide));
    m_list->setUniformItemSizes(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_list, 1);

    m_status = new QLabel(tr("Lecture des applications installées…"), this);
    m_status->setObjectName(QStringLiteral("chooserStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(tr("Annuler"), QDialogButtonBox::RejectRole);
    m_choose = buttons->addButton(tr("Choisir"), QDialogButtonBox::AcceptRole);
    m_choose->setObjectName(QStringLiteral("chooseAppButton"));
    m_choose->setDefault(true);
    m_choose->setEnabled(false);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Return, in the filter or on a row, reaches the default button: one road to the choice.
    connect(buttons, &QDialogButtonBox::accepted, this, &InstalledAppChooser::choose);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &InstalledAppChooser::choose);
    layout->addWidget(buttons);

    connect(m_filter, &QLineEdit::textChanged, this, &InstalledAppChooser::applyFilter);
    connect(m_list, &QListWidget::currentRowChanged, this, &InstalledAppChooser::updateState);
    m_filter->installEventFilter(this);
    m_list->installEventFilter(this);
    OpeningFocus::install(this, m_filter);

    // Started last, when the widgets that receive the results exist. The locale is read here and
    // handed over by value, so the worker does not ask for it.
    startDetached(read(QPointer<InstalledAppChooser>(this), &m_entries, std::move(leftOut), Localization::locale()));
}

QCoro::Task<> InstalledAppChooser::read(QPointer<InstalledAppChooser> chooser, const ApplicationEntries* entries,
                                        QStringList leftOut, QLocale locale)
{
    // Runs on a worker thread, so it holds copies and touches no widget. The entries are reached
    // through a bare pointer and must outlive the work, even if the dialog goes first.
    auto list = [entries, leftOut, locale] {
        QList<Listed> listed;
        for (const DesktopEntry& entry : entries->menuApplications()) {
            if (leftOut.contains(entry.id))
                continue;
            const QString name = entry.displayName();
            // The searched text joins the shown name and the entry's own name, so an application
            // shown as "Fichiers" and named "Files" is found by either. The line break keeps a
            // word from matching across the two, as "sfi" would in "fichiersfiles".
            listed.append({entry, name, foldedForFilter(name + QLatin1Char('\n') + entry.name)});
        }
        QCollator collator(locale);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        collator.setNumericMode(true);
        // Numeric mode puts "App 2" before "App 10". Names that compare equal are ordered by id,
        // so the result does not hang on the order menuApplications() gives.
        std::stable_sort(listed.begin(), listed.end(), [&collator](const Listed& a, const Listed& b) {
            const int order = collator.compare(a.name, b.name);
            return order != 0 ? order < 0 : a.entry.id < b.entry.id;
        });
        return listed;
    };
    QFuture<QList<Listed>> reading = QtConcurrent::run(&workerPool(), list);
    const QList<Listed> applications = co_await reading;
    if (!chooser)
        co_return;
    chooser->setApplications(applications);
    QStringList icons;
    for (const Listed& application : applications)
        icons.append(application.entry.icon);
    const QString theme = QIcon::themeName();
    // Rounds to the nearest pixel: a ratio of 1.25 gives 30, and 1.15 gives 27.6, hence 28.
    const int pixels = int(kAppIconSide * chooser->devicePixelRatioF() + 0.5);
    auto draw = [entries, icons, theme, pixels] { return entries->iconImages(icons, theme, pixels); };
    QFuture<std::vector<QImage>> drawing = QtConcurrent::run(&workerPool(), draw);
    const std::vector<QImage> images = co_await drawing;
    if (chooser)
        chooser->setIcons(images);
}

void InstalledAppChooser::setApplications(const QList<Listed>& applications)
{
    const QIcon blank = blankAppIcon(devicePixelRatioF());
    for (const Listed& application : applications) {
        auto* row = new QListWidgetItem(blank, application.name, m_list);
        row->setData(kIDRole, application.entry.id);
        row->setData(kFoldedRole, application.folded);
        // Two applications may share a name: the id tells them apart.
        row->setToolTip(application.entry.id);
    }
    // Set before applyFilter(), whose call to updateState() would otherwise still report the
    // reading. The filter has to run now because text may have been typed before the rows came.
    m_read = true;
    applyFilter();
    Q_EMIT applicationsRead();
}

void InstalledAppChooser::setIcons(const std::vector<QImage>& images)
{
    const qreal ratio = devicePixelRatioF();
    const QColor placeholder = palette().color(QPalette::PlaceholderText);
    const QIcon missing = SymbolIcons::knows(QStringLiteral("app.dashed"))
        ? QIcon(SymbolIcons::glyph(QStringLiteral("app.dashed"), placeholder, kAppIconSide, ratio))
        : QIcon();
    // The shorter of the two sequences ends the loop. A row with a null image gets the dashed
    // symbol if there is one, and otherwise keeps its blank square.
    for (int i = 0; i < m_list->count() && size_t(i) < images.size(); ++i) {
        QListWidgetItem* row = m_list->item(i);
        if (images[size_t(i)].isNull()) {
            if (!missing.isNull())
                row->setIcon(missing);
            row->setData(hasIconRole, false);
            continue;
        }
        QPixmap pixmap = QPixmap::fromImage(images[size_t(i)]);
        pixmap.setDevicePixelRatio(ratio);
        row->setIcon(QIcon(pixmap));
        row->setData(hasIconRole, true);
    }
    m_iconsRead = true;
    Q_EMIT iconsRead();
}

QStringList InstalledAppChooser::shownIDs() const
{
    QStringList ids;
    for (int i = 0; i < m_list->count(); ++i)
        if (!m_list->item(i)->isHidden())
            ids.append(m_list->item(i)->data(kIDRole).toString());
    return ids;
}

void InstalledAppChooser::applyFilter()
{
    // Each word must occur, in any order: "edit text" finds "Text Editor". An empty filter gives
    // no words, and all_of over nothing is true, so every row shows.
    const QStringList words = foldedForFilter(m_filter->text()).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* row = m_list->item(i);
        const QString folded = row->data(kFoldedRole).toString();
        row->setHidden(
            !std::all_of(words.begin(), words.end(), [&folded](const QString& w) { return folded.contains(w); }));
    }
    QListWidgetItem* current = m_list->currentItem();
    // The current row is kept while it still matches. Otherwise the first match takes its place,
    // or none when firstShown() returns null.
    if (!current || current->isHidden())
        m_list->setCurrentItem(firstShown());
    updateState();
}

void InstalledAppChooser::updateState()
{
    QListWidgetItem* current = m_list->currentItem();
    const bool picked = current && !current->isHidden();
    m_choose->setEnabled(picked);
    if (picked)
        current->setSelected(true);
    QString status;
    // Tested before the count, since the list is also empty while the reading goes on.
    if (!m_read)
        status = tr("Lecture des applications installées…");
    else if (m_list->count() == 0)
        status = tr("Aucune application installée n'a été trouvée.");
    else if (!picked)
        status = tr("Aucune application ne correspond à ce nom.");
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
}

bool InstalledAppChooser::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool moves = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_PageUp
        || key->key() == Qt::Key_PageDown;
    // The arrows take the keyboard into the list, onto the row already marked: a row the list
    // moved to while the keyboard stayed in the filter would be shown but never said to a
    // screen reader, which follows the keyboard.
    if (watched == m_filter && moves && key->modifiers() == Qt::NoModifier) {
        QListWidgetItem* current = m_list->currentItem();
        if (!current || current->isHidden())
            return true;
        m_list->setFocus(Qt::TabFocusReason);
        // The list says it has the keyboard, not on which row: the row is told as one reached.
        if (QAccessible::isActive()) {
            QAccessibleEvent reached(m_list, QAccessible::Focus);
            reached.setChild(m_list->row(current));
            QAccessible::updateAccessibility(&reached);
        }
        // The key is not passed on, so the first arrow only enters the list; the next one moves
        // the row.
        return true;
    }
    // Typing on a row goes on in the filter, as if the keyboard had stayed there; Up on the
    // first row goes back to it.
    if (watched == m_list) {
        // The text of Return is not printable, so it does not count as typing and can still reach
        // the default button. Combinations with Ctrl, Alt or Meta are not typing either.
        const bool typed = !key->text().isEmpty() && key->text().at(0).isPrint()
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        const bool erases = key->key() == Qt::Key_Backspace;
        const bool leavesTop =
            key->key() == Qt::Key_Up && key->modifiers() == Qt::NoModifier && m_list->currentItem() == firstShown();
        if (typed || erases || leavesTop) {
            m_filter->setFocus(Qt::ShortcutFocusReason);
            // A QLineEdit that gains focus by shortcut selects its whole text, which the key sent
            // next would replace. With no selection and the cursor at the end, a letter is
            // appended and Backspace removes the last one.
            m_filter->deselect();
            m_filter->end(false);
            // Up is not forwarded, as the filter's branch above would send the focus straight
            // back. The other keys pass through this method again for m_filter and, not being
            // moves, reach the line edit.
            if (!leavesTop)
                QApplication::sendEvent(m_filter, event);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QListWidgetItem* InstalledAppChooser::firstShown() const
{
    for (int i = 0; i < m_list->count(); ++i)
        if (!m_list->item(i)->isHidden())
            return m_list->item(i);
    return nullptr;
}

void InstalledAppChooser::choose()
{
    QListWidgetItem* current = m_list->currentItem();
    // m_done lets a single choice through. The row is tested again because a double click does not
    // pass by the button and its enabled state.
    if (m_done || !current || current->isHidden())
        return;
    m_done = true;
    // The id is taken out before accept(), and chosen() comes after it, so receivers find the
    // dialog already accepted.
    const QString id = current->data(kIDRole).toString();
    accept();
    Q_EMIT chosen(id);
}

} // namespace tirn
