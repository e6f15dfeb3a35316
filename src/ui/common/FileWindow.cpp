#include "ui/common/FileWindow.h"

#include "base/LocalFileNames.h"
#include "ui/common/DestructiveConfirmation.h"
#include "ui/common/FileFilters.h"
#include "ui/common/FolderListModel.h"
#include "ui/common/PathField.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace tirn {

QString FileWindow::acceptLabel(Purpose purpose)
{
    switch (purpose) {
    case FileWindow::Purpose::openFile:
        return QStringLiteral("Ouvrir");
    case FileWindow::Purpose::saveFile:
        return QStringLiteral("Enregistrer");
    case FileWindow::Purpose::chooseFolder:
        return QStringLiteral("Choisir");
    }
    return {};
}

FileWindow::FileWindow(QWidget* parent, const QString& caption, Purpose purpose, const QString& start,
                       const QString& filter)
    : QDialog(parent), m_purpose(purpose), m_lister(new FolderLister(this)), m_rows(new FolderListModel(this))
{
    const QList<FileChooser::Filter> filters = FileFilters::parse(filter);
    if (!filters.isEmpty())
        m_filterPatterns = filters.first().patterns;
    build(caption);
    for (const FileChooser::Filter& one : filters) {
        m_filters->addItem(one.label, one.patterns);
        m_filters->setItemData(m_filters->count() - 1, one.label, Qt::ToolTipRole);
    }
    m_filters->view()->setMinimumWidth(m_filters->view()->sizeHintForColumn(0) + 2 * m_filters->view()->frameWidth());
    m_filters->setVisible(m_filters->count() > 0);
    connect(m_filters, &QComboBox::activated, this, &FileWindow::filterChosen);
    connect(m_lister, &FolderLister::listed, this, &FileWindow::takeListing);
    m_field->setQuery(m_filterPatterns, m_purpose == Purpose::chooseFolder);
    // Whether `start` is a folder or a file is the disk's to say: it is read as a folder, and
    // found missing, its parent is shown with its name typed.
    m_startFolder = start.isEmpty() ? QDir::homePath() : QDir::cleanPath(start);
    openFolder(m_startFolder);
    FolderLister::places(this, [this](const QList<FolderPlace>& places) {
        m_commonPlaces = places;
        showPlaces();
    });
}

FileWindow::~FileWindow() = default;

void FileWindow::build(const QString& caption)
{
    setWindowTitle(caption);
    setAccessibleName(caption);
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    m_up = new QPushButton(QStringLiteral("Dossier parent"), this);
    m_up->setToolTip(QStringLiteral("Dossier parent (Alt+Haut)"));
    m_up->setAutoDefault(false);
    connect(m_up, &QPushButton::clicked, this, &FileWindow::goUp);
    m_location = new QLabel(this);
    m_location->setObjectName(QStringLiteral("fileWindowLocation"));
    m_location->setTextFormat(Qt::PlainText);
    m_location->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_location->setMinimumWidth(80);
    m_location->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_location->setAccessibleName(QStringLiteral("Dossier affiché"));
    m_placesPicker = new QComboBox(this);
    m_placesPicker->setAccessibleName(QStringLiteral("Emplacements"));
    m_placesPicker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_placesPicker->setMinimumContentsLength(16);
    m_placesPicker->addItem(QStringLiteral("Aller à…"), QString());
    connect(m_placesPicker, &QComboBox::activated, this, [this](int index) {
        const QString folder = m_placesPicker->itemData(index).toString();
        m_placesPicker->setCurrentIndex(0);
        if (!folder.isEmpty()) {
            m_field->clear();
            openFolder(folder);
        }
    });
    m_newFolder = new QPushButton(QStringLiteral("Nouveau dossier…"), this);
    m_newFolder->setAutoDefault(false);
    m_newFolder->setVisible(m_purpose != Purpose::openFile);
    connect(m_newFolder, &QPushButton::clicked, this, &FileWindow::askNewFolderName);
    top->addWidget(m_up);
    top->addWidget(m_location, 1);
    top->addWidget(m_placesPicker);
    top->addWidget(m_newFolder);
    layout->addLayout(top);

    m_list = new QTreeView(this);
    m_list->setObjectName(QStringLiteral("fileWindowList"));
    m_list->setModel(m_rows);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setAccessibleName(QStringLiteral("Contenu du dossier"));
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(FolderListModel::name, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(FolderListModel::size, QHeaderView::Interactive);
    m_list->header()->setSectionResizeMode(FolderListModel::kind, QHeaderView::Interactive);
    m_list->header()->setSectionResizeMode(FolderListModel::modified, QHeaderView::Interactive);
    m_list->header()->resizeSection(FolderListModel::size, 80);
    m_list->header()->resizeSection(FolderListModel::kind, 110);
    m_list->header()->resizeSection(FolderListModel::modified, 125);
    connect(m_list, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { rowActivated(index.row()); });
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { rowChosen(current.row()); });
    layout->addWidget(m_list, 1);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("fileWindowStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setVisible(false);
    layout->addWidget(m_status);
    m_slowReading = new QTimer(this);
    m_slowReading->setSingleShot(true);
    m_slowReading->setInterval(150);
    connect(m_slowReading, &QTimer::timeout, this, [this] {
        m_status->setText(QStringLiteral("Lecture du dossier…"));
        m_status->setVisible(true);
    });

    auto* pathRow = new QHBoxLayout;
    auto* fieldLabel = new QLabel(m_purpose == Purpose::saveFile           ? QStringLiteral("Nom :")
                                      : m_purpose == Purpose::chooseFolder ? QStringLiteral("Dossier :")
                                                                           : QStringLiteral("Fichier :"),
                                  this);
    m_field = new PathField(this);
    m_field->setObjectName(QStringLiteral("fileNameEdit"));
    m_field->setAccessibleName(m_purpose == Purpose::saveFile           ? QStringLiteral("Nom du fichier")
                                   : m_purpose == Purpose::chooseFolder ? QStringLiteral("Chemin du dossier")
                                                                        : QStringLiteral("Chemin du fichier"));
    fieldLabel->setBuddy(m_field);
    connect(m_field, &QLineEdit::returnPressed, this, &FileWindow::accept);
    connect(m_field, &PathField::parentWanted, this, &FileWindow::goUp);
    connect(m_field, &QLineEdit::textEdited, this, [this] { say({}); });
    m_filters = new QComboBox(this);
    m_filters->setAccessibleName(QStringLiteral("Types de fichiers"));
    // A filter's label lists its patterns and may be long: the path keeps the room, the list of
    // filters opens as wide as its labels.
    m_filters->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_filters->setMinimumContentsLength(18);
    pathRow->addWidget(fieldLabel);
    pathRow->addWidget(m_field, 1);
    pathRow->addWidget(m_filters);
    layout->addLayout(pathRow);
    m_hidden = new QCheckBox(QStringLiteral("Fichiers cachés"), this);
    m_hidden->setToolTip(QStringLiteral("Montrer les noms qui commencent par un point (Ctrl+H)"));
    connect(m_hidden, &QCheckBox::toggled, this, &FileWindow::showHidden);

    auto* bottom = new QHBoxLayout;
    m_refusal = new QLabel(this);
    m_refusal->setObjectName(QStringLiteral("fileWindowRefusal"));
    m_refusal->setTextFormat(Qt::PlainText);
    m_refusal->setWordWrap(true);
    auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_acceptButton = new QPushButton(acceptLabel(m_purpose), this);
    m_acceptButton->setObjectName(QStringLiteral("fileWindowAccept"));
    m_acceptButton->setAutoDefault(false);
    connect(m_acceptButton, &QPushButton::clicked, this, &FileWindow::accept);
    bottom->addWidget(m_hidden);
    bottom->addWidget(m_refusal, 1);
    bottom->addWidget(cancel);
    bottom->addWidget(m_acceptButton);
    layout->addLayout(bottom);

    auto* up = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Up), this);
    connect(up, &QShortcut::activated, this, &FileWindow::goUp);
    auto* back = new QShortcut(QKeySequence(Qt::Key_Backspace), m_list, nullptr, nullptr, Qt::WidgetShortcut);
    // Once per press: a key held does not climb to the root.
    back->setAutoRepeat(false);
    connect(back, &QShortcut::activated, this, &FileWindow::goUp);
    auto* hidden = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_H), this);
    connect(hidden, &QShortcut::activated, m_hidden, &QCheckBox::toggle);

    setTabOrder(m_field, m_filters);
    setTabOrder(m_filters, m_list);
    setTabOrder(m_list, m_acceptButton);
    setTabOrder(m_acceptButton, cancel);
    setTabOrder(cancel, m_hidden);
    setTabOrder(m_hidden, m_up);
    setTabOrder(m_up, m_placesPicker);
    setTabOrder(m_placesPicker, m_newFolder);
    m_field->setFocus();

    setMinimumSize(560, 340);
    QSize size(760, 480);
    if (const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize() * 0.9);
    resize(size);
}

void FileWindow::selectFile(const QString& name)
{
    m_field->setText(name);
    // Typing replaces the name, its suffix kept.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    m_field->setSelection(0, dot > 0 ? dot : name.size());
}

QStringList FileWindow::places() const
{
    QStringList folders;
    for (int i = 1; i < m_placesPicker->count(); ++i)
        folders.append(m_placesPicker->itemData(i).toString());
    return folders;
}

void FileWindow::showPlaces()
{
    while (m_placesPicker->count() > 1)
        m_placesPicker->removeItem(1);
    const auto offer = [&](const QString& label, const QString& folder) {
        m_placesPicker->addItem(label, folder);
        m_placesPicker->setItemData(m_placesPicker->count() - 1,
                                    LocalFileNames::shown(QDir::toNativeSeparators(folder)), Qt::ToolTipRole);
    };
    for (const FolderPlace& place : m_commonPlaces)
        offer(place.label, place.folder);
}

void FileWindow::showHidden(bool shown)
{
    m_field->setQuery(m_filterPatterns, m_purpose == Purpose::chooseFolder, shown);
    openFolder(m_folder);
}

void FileWindow::openFolder(const QString& folder)
{
    m_folder = QDir::cleanPath(folder);
    m_location->setText(LocalFileNames::shown(QDir::toNativeSeparators(m_folder)));
    m_location->setToolTip(m_location->text());
    m_up->setEnabled(m_folder != QLatin1String("/"));
    m_field->setFolder(m_folder);
    say({});
    m_slowReading->start();
    m_lister->list(
        FolderQuery{m_folder, m_filterPatterns, m_purpose == Purpose::chooseFolder, {}, m_hidden->isChecked()});
}

void FileWindow::takeListing(const std::shared_ptr<const FolderListing>& listing)
{
    m_slowReading->stop();
    const bool fromTheStart = listing->folder == m_startFolder;
    m_startFolder.clear();
    if (fromTheStart && listing->state == FolderListing::State::missing) {
        // The start named a file: its folder, with its name typed.
        const QFileInfo start(listing->folder);
        if (m_field->text().isEmpty())
            selectFile(start.fileName());
        openFolder(start.path());
        return;
    }
    m_rows->setListing(listing);
    m_field->showListing(listing);
    switch (listing->state) {
    case FolderListing::State::listed:
        m_status->setText(listing->entries.isEmpty() ? QStringLiteral("Ce dossier est vide.") : QString());
        break;
    case FolderListing::State::missing:
        m_status->setText(QStringLiteral("Ce dossier n'existe pas."));
        break;
    case FolderListing::State::unreadable:
        m_status->setText(QStringLiteral("Ce dossier ne peut pas être lu."));
        break;
    case FolderListing::State::failed:
        m_status->setText(QStringLiteral("Ce dossier n'a pas pu être lu en entier : une erreur de lecture l'a "
                                         "interrompu."));
        break;
    case FolderListing::State::stopped:
        break;
    }
    m_status->setVisible(!m_status->text().isEmpty());
    m_list->setAccessibleDescription(m_status->text());
    Q_EMIT folderListed();
}

QString FileWindow::status() const
{
    return m_refusal->text().isEmpty() ? m_status->text() : m_refusal->text();
}

void FileWindow::goUp()
{
    const QString parent = QFileInfo(m_folder).path();
    if (parent != m_folder)
        openFolder(parent);
}

void FileWindow::rowActivated(int row)
{
    const FolderEntry* entry = m_rows->entry(row);
    if (!entry)
        return;
    const QString path = QDir(m_folder).filePath(entry->name);
    if (entry->folder) {
        m_field->clear();
        openFolder(path);
        return;
    }
    m_field->showName(entry->shown, entry->name);
    accept();
}

void FileWindow::rowChosen(int row)
{
    const FolderEntry* entry = m_rows->entry(row);
    if (!entry || (entry->folder && m_purpose != Purpose::chooseFolder))
        return;
    m_field->showName(entry->shown, entry->name);
}

void FileWindow::filterChosen(int index)
{
    m_filterPatterns = m_filters->itemData(index).toStringList();
    m_field->setQuery(m_filterPatterns, m_purpose == Purpose::chooseFolder, m_hidden->isChecked());
    openFolder(m_folder);
}

void FileWindow::accept()
{
    const QString path = m_field->text().isEmpty() ? QString() : m_field->resolved();
    if (path.isEmpty()) {
        if (m_purpose == Purpose::chooseFolder)
            finish(m_folder);
        else
            say(QStringLiteral("Tape ou choisis un nom de fichier."));
        return;
    }
    decideOnceProbed(path, false);
}

void FileWindow::decideOnceProbed(const QString& path, bool suffixed)
{
    // Only the latest path asked about is acted on.
    const quint64 check = ++m_checks;
    FolderLister::probe(this, path, [this, path, suffixed, check](FolderLister::Probed probed) {
        if (check == m_checks)
            decide(path, int(probed.kind), int(probed.folder), suffixed);
    });
}

void FileWindow::decide(const QString& path, int found, int folderFound, bool suffixed)
{
    using Kind = FolderLister::PathKind;
    const auto kind = Kind(found);
    // A path whose folder is missing, or typed as a folder ("archives/"), names a folder.
    const bool folderMissing =
        Kind(folderFound) != Kind::folder || (kind == Kind::missing && m_field->text().endsWith(QLatin1Char('/')));
    if (kind == Kind::folder) {
        if (m_purpose == Purpose::chooseFolder) {
            finish(path);
            return;
        }
        m_field->clear();
        openFolder(path);
        return;
    }
    if (kind == Kind::missing && folderMissing) {
        say(QStringLiteral("Ce dossier n'existe pas."));
        return;
    }
    switch (m_purpose) {
    case Purpose::openFile:
        if (kind == Kind::file)
            finish(path);
        else
            say(QStringLiteral("Ce fichier n'existe pas."));
        return;
    case Purpose::chooseFolder:
        if (kind == Kind::file)
            say(QStringLiteral("Ce n'est pas un dossier."));
        else
            makeFolder(path, true);
        return;
    case Purpose::saveFile:
        break;
    }
    if (!suffixed) {
        QString named = FileFilters::named(path, m_filterPatterns);
        if (named == path && !m_defaultSuffix.isEmpty() && !QFileInfo(path).fileName().contains(QLatin1Char('.')))
            named = path + QLatin1Char('.') + m_defaultSuffix;
        if (named != path) {
            decideOnceProbed(named, true);
            return;
        }
    }
    if (kind == Kind::file)
        askToReplace(path);
    else
        finish(path);
}

void FileWindow::askNewFolderName()
{
    auto* asked = new QInputDialog(this);
    asked->setAttribute(Qt::WA_DeleteOnClose);
    asked->setWindowTitle(QStringLiteral("Nouveau dossier"));
    asked->setLabelText(QStringLiteral("Nom du dossier à créer dans « %1 » :").arg(m_location->text()));
    asked->setOkButtonText(QStringLiteral("Créer"));
    asked->setCancelButtonText(QStringLiteral("Annuler"));
    asked->setTextValue(QStringLiteral("Nouveau dossier"));
    connect(asked, &QInputDialog::textValueSelected, this, [this](const QString& typed) {
        const QString name = typed.trimmed();
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".")
            || name == QLatin1String("..")) {
            say(QStringLiteral("Ce nom ne peut pas être celui d'un dossier."));
            return;
        }
        makeFolder(QDir(m_folder).filePath(name), false);
    });
    connect(asked, &QDialog::finished, m_field, [this] { m_field->setFocus(); });
    asked->open();
}

void FileWindow::makeFolder(const QString& path, bool choose)
{
    const quint64 check = ++m_checks;
    FolderLister::makeFolder(this, path, [this, path, choose, check](const QString& failure) {
        if (check != m_checks)
            return;
        if (!failure.isEmpty()) {
            say(failure);
            return;
        }
        if (choose) {
            finish(path);
            return;
        }
        m_field->clear();
        openFolder(path);
        say(QStringLiteral("Dossier « %1 » créé.").arg(QFileInfo(path).fileName()));
    });
}

void FileWindow::askToReplace(const QString& path)
{
    DestructiveConfirmation::open(
        this, QStringLiteral("Remplacer ?"),
        QStringLiteral("« %1 » existe déjà. Le remplacer ?").arg(LocalFileNames::shown(QFileInfo(path).fileName())),
        QStringLiteral("Remplacer"), [this, path] { finish(path); }, [this] { m_field->setFocus(); });
}

void FileWindow::finish(const QString& path)
{
    m_chosen = path;
    Q_EMIT fileSelected(path);
    QDialog::accept();
}

void FileWindow::say(const QString& text)
{
    m_refusal->setText(text);
    m_refusal->setAccessibleName(text);
}

} // namespace tirn
