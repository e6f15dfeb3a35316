/*
 * Shows one of three sets of rows, all held by a single body widget that `rebuild` throws away and
 * makes again. The stored migration flag and the state of the run choose the set; its builder then
 * fills the member pointers, and those of rows it lacks stay null. The methods that show or react
 * to a state therefore test these pointers first. A change of folder is stored, shown, and
 * followed by a document pass when the sync switch exists and is on.
 */
#include "ui/settings/SyncSection.h"

#include "base/Localization.h"
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "sync/CloudSyncStatus.h"
#include "sync/SyncFolder.h"
#include "ui/common/SymbolIcons.h"
#include "ui/common/SymbolPainter.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tirn {

namespace {

QString syncSectionFolderText()
{
    const std::optional<QString> root = SyncFolder::standard().root();
    return root ? QDir::toNativeSeparators(*root) : L("Aucun dossier choisi");
}

// At most two lines of a text that may be long (an error), the rest cut.
void limitToTwoLines(QLabel* label)
{
    label->setWordWrap(true);
    // Two line heights and 2 pixels to spare: a line spacing of 17 gives 36. The font is measured
    // once, here, so a later change of font does not move the limit.
    label->setMaximumHeight(label->fontMetrics().lineSpacing() * 2 + 2);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
}

} // namespace

SyncSection::Variant SyncSection::variantFor(bool migrated, bool cloudKitStoreInUse)
{
    // The flag is tested first: without the migration the answer is `documentSync`, even if the
    // mirrored store is said to be in use. Once migrated, false gives `relaunch` and true gives
    // `continuous`.
    if (!migrated)
        return Variant::documentSync;
    return cloudKitStoreInUse ? Variant::continuous : Variant::relaunch;
}

QString SyncSection::timeOfDay(const QLocale& locale, const QTime& time)
{
    // The long form has the seconds; only its time zone goes.
    const QString pattern = locale.timeFormat(QLocale::LongFormat);
    // Copies the pattern without the letters `t` that stand outside quotes: "HH:mm:ss t" leaves
    // "HH:mm:ss ", whose end space `simplified` removes. A `t` within quotes is literal text and
    // stays; a doubled quote flips the flag twice and so changes nothing.
    QString kept;
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        kept += c;
    }
    return locale.toString(time, kept.simplified());
}

SyncSection::SyncSection(Dependencies dependencies, QWidget* parent)
    : SettingsSection(L("Synchronisation"), parent), m_deps(std::move(dependencies))
{
    rebuild();
}

// Takes down the rows and everything that points to them, so that a builder starts from null
// members.
void SyncSection::clearRows()
{
    // These connections have the section itself as receiver, which outlives the rows: left in
    // place, they would pile up with each rebuild. Those of the buttons and the switch end with
    // their senders.
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    // Deletes every row at once, its labels and buttons included, hence the nulls below. `rebuild`
    // must therefore not be called directly from a signal of one of these widgets.
    delete m_body;
    m_body = nullptr;
    m_switch = nullptr;
    m_syncNow = nullptr;
    m_state = nullptr;
    m_lastSyncRow = nullptr;
    m_lastSync = nullptr;
    m_folder = nullptr;
    m_choose = nullptr;
    m_forget = nullptr;
    // `buildRelaunch` sets no footer, so the text of an earlier variant would otherwise stay under
    // its rows.
    setFooter({}, FooterStyle::secondary);
}

void SyncSection::rebuild()
{
    clearRows();
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    addRow(m_body);
    // A flag never stored counts as not migrated, and a missing callback below as a store not in
    // use, so a section given neither shows the document sync.
    const bool migrated = SharedDefaults::boolean(SharedDefaultsKey::cloudKitMigrated).value_or(false);
    const bool inUse = m_deps.cloudKitStoreInUse && m_deps.cloudKitStoreInUse();
    m_variant = variantFor(migrated, inUse);
    switch (m_variant) {
    case Variant::relaunch:
        buildRelaunch();
        break;
    case Variant::continuous:
        buildContinuous();
        break;
    case Variant::documentSync:
        buildDocumentSync();
        break;
    }
}

// Moves `value` into a new row, where it takes all the spare width. The row is returned so that a
// caller can hide the name and the value together, as is done for the last sync.
QWidget* SyncSection::labelledRow(const QString& label, QLabel* value)
{
    auto* row = new QWidget(m_body);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(label, row);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    line->addWidget(name, 0, Qt::AlignTop);
    value->setParent(row);
    line->addWidget(value, 1);
    m_body->layout()->addWidget(row);
    return row;
}

QWidget* SyncSection::symbolRow(const QString& symbol, const QString& text)
{
    auto* row = new QWidget(m_body);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    auto* icon = new QLabel(row);
    // The desktop's theme may lack the symbol: a check mark that is always drawn stands in.
    const QIcon themed = SymbolIcons::icon(symbol);
    icon->setPixmap(themed.isNull() ? SymbolPainter::pixmap(QStringLiteral("checkmark.circle.fill"), 16, green(),
                                                            icon->devicePixelRatioF())
                                    : themed.pixmap(16, 16));
    line->addWidget(icon);
    line->addWidget(new QLabel(text, row), 1);
    m_body->layout()->addWidget(row);
    return row;
}

// Makes neither switch nor state label, so a folder chosen in this variant is stored and shown but
// starts no document pass.
void SyncSection::buildRelaunch()
{
    symbolRow(QStringLiteral("checkmark.icloud"), L("Mise à niveau terminée"));
    auto* text = secondaryLabel(
        L("Quitte puis relance Tirn pour activer la synchronisation continue via le dossier de synchronisation."),
        m_body);
    text->setWordWrap(true);
    m_body->layout()->addWidget(text);
    addFolderRow();
}

void SyncSection::buildContinuous()
{
    symbolRow(QStringLiteral("checkmark.icloud"), L("Synchronisation continue via le dossier de synchronisation"));
    m_state = secondaryLabel(QString(), m_body);
    limitToTwoLines(m_state);
    labelledRow(L("État"), m_state);
    if (CloudSyncStatus* status = m_deps.status) {
        // One function serves the first display and the four signals, since `statusText` gives the
        // whole text whichever part changed.
        const auto show = [this, status] {
            if (m_state)
                m_state->setText(status->statusText());
        };
        show();
        // The list compiles only while the four signals have the same signature; one with other
        // arguments needs its own `connect`.
        for (auto signal : {&CloudSyncStatus::lastImportAtChanged, &CloudSyncStatus::lastExportAtChanged,
                            &CloudSyncStatus::lastErrorDescriptionChanged, &CloudSyncStatus::isBusyChanged})
            m_connections << connect(status, signal, this, show);
    }
    addFolderRow();
    setFooter({L("Tes modes, dictées, notes, dictionnaire et prompts se synchronisent en continu avec tes autres "
                 "appareils (même dossier de synchronisation).")},
              FooterStyle::secondary);
}

void SyncSection::buildDocumentSync()
{
    m_switch = new QCheckBox(L("Synchroniser via le dossier de synchronisation"), m_body);
    // A choice never stored counts as on.
    m_switch->setChecked(SharedDefaults::boolean(SharedDefaultsKey::iCloudSyncEnabled).value_or(true));
    m_body->layout()->addWidget(m_switch);
    m_state = secondaryLabel(QString(), m_body);
    limitToTwoLines(m_state);
    labelledRow(L("État"), m_state);
    m_lastSync = secondaryLabel(QString(), m_body);
    m_lastSync->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The row is kept as well as its value: `showDocumentState` hides it whole while there is no
    // time to show.
    m_lastSyncRow = labelledRow(L("Dernière synchro"), m_lastSync);
    m_syncNow = new QPushButton(L("Synchroniser maintenant"), m_body);
    // Follows the switch: set here for the stored value, then by the `clicked` handler for each
    // change.
    m_syncNow->setEnabled(m_switch->isChecked());
    m_body->layout()->addWidget(m_syncNow);
    m_body->layout()->setAlignment(m_syncNow, Qt::AlignLeft);
    addFolderRow();
    setFooter({L("Tes modes, dictées, notes, dictionnaire et prompts se synchronisent avec tes autres appareils (même "
                 "dossier de synchronisation).")},
              FooterStyle::secondary);

    // `clicked` is the user's change only, never the stored value being shown.
    connect(m_switch, &QCheckBox::clicked, this, [this](bool on) {
        SharedDefaults::setBoolean(on, SharedDefaultsKey::iCloudSyncEnabled);
        m_syncNow->setEnabled(on);
        // Switching off stops nothing already under way.
        if (on && m_deps.documentSync.syncNow)
            m_deps.documentSync.syncNow();
    });
    connect(m_syncNow, &QPushButton::clicked, this, &SyncSection::syncNow);
    // Kept in `m_connections` so that `clearRows` can end them. The observer reports only changes,
    // hence the direct call that follows.
    if (m_deps.documentSync.observe)
        m_connections += m_deps.documentSync.observe(this, [this] { showDocumentState(); });
    showDocumentState();
}

void SyncSection::showDocumentState()
{
    // Both are tested because the continuous variant also has a state label, which must not
    // receive the document sync's message.
    if (!m_state || !m_lastSync)
        return;
    const auto& sync = m_deps.documentSync;
    m_state->setText(sync.lastMessage ? sync.lastMessage() : QString());
    const std::optional<QDateTime> at = sync.lastSyncedAt ? sync.lastSyncedAt() : std::nullopt;
    m_lastSyncRow->setVisible(at.has_value());
    // The time of day is the local one: a pass completed at 14:05 UTC reads 16:05 where the clock
    // is two hours ahead. The date is not shown.
    m_lastSync->setText(at ? timeOfDay(Localization::locale(), at->toLocalTime().time()) : QString());
}

void SyncSection::syncNow()
{
    // The settings mirror's whole exchange ends before the document pass begins.
    const std::function<void()> pass = m_deps.documentSync.syncNow;
    // The continuation holds a copy of `pass` and not `this`, so it does not depend on the section
    // still being there when the exchange ends. Without a settings exchange the pass starts
    // directly.
    if (m_deps.syncSettingsNow)
        m_deps.syncSettingsNow([pass] {
            if (pass)
                pass();
        });
    else if (pass)
        pass();
}

// Common to the three builders. It ends with `showFolder`, which needs both the label and the
// remove button to exist.
void SyncSection::addFolderRow()
{
    auto* row = new QWidget(m_body);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(new QLabel(L("Dossier de synchronisation"), row));
    m_folder = secondaryLabel(QString(), row);
    m_folder->setObjectName(QStringLiteral("syncFolderPath"));
    m_folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_folder->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(m_folder, 1);
    m_choose = new QPushButton(L("Choisir…"), row);
    m_forget = new QPushButton(L("Retirer"), row);
    line->addWidget(m_choose);
    line->addWidget(m_forget);
    m_body->layout()->addWidget(row);
    connect(m_choose, &QPushButton::clicked, this, &SyncSection::chooseFolder);
    connect(m_forget, &QPushButton::clicked, this, &SyncSection::forgetFolder);
    showFolder();
}

void SyncSection::showFolder()
{
    if (!m_folder)
        return;
    m_folder->setText(syncSectionFolderText());
    // With no folder chosen there is nothing to remove.
    m_forget->setEnabled(SyncFolder::standard().root().has_value());
}

void SyncSection::chooseFolder()
{
    if (!m_deps.chooseFolder)
        return;
    // The dialog opens on the present folder, or on the home folder when there is none.
    const QString start = SyncFolder::standard().root().value_or(QDir::homePath());
    m_deps.chooseFolder(this, start, [this](const QString& chosen) {
        // Empty means the user cancelled: the stored folder stays and no pass starts.
        if (chosen.isEmpty())
            return;
        // The passes read the folder each time (the store's mirror from the next launch).
        SettingsSuite::standard().setString(SyncFolder::rootKey, QDir::cleanPath(QDir(chosen).absolutePath()));
        folderChanged();
    });
}

void SyncSection::forgetFolder()
{
    SettingsSuite::standard().remove(SyncFolder::rootKey);
    folderChanged();
}

// Reached after a choice and after a removal alike. It starts the document pass alone, without the
// settings exchange that `syncNow` puts before it.
void SyncSection::folderChanged()
{
    showFolder();
    // What the block says of the last pass was about the folder before: a pass on the new one
    // replaces it.
    if (m_switch && m_switch->isChecked() && m_deps.documentSync.syncNow)
        m_deps.documentSync.syncNow();
}

} // namespace tirn
