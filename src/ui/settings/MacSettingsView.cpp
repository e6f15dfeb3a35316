/*
 * Builds the settings form as one scrolling column of sections and keeps it in step with the
 * stores. The constructor prepares the column, then build picks each service (the one given in
 * Platform, else the shared one) and hands every section to addBlock, which finds its place from
 * the Block enum. Showing the view calls refresh, which pushes stored values back into the
 * controls. The two switches made here write on a user's click only, so a refresh does not write
 * back what it has just read.
 */
#include "ui/settings/MacSettingsView.h"

#include "base/Detached.h"
#include "base/Localization.h"
#include "base/SettingsSuite.h"
#include "core/KeychainManager.h"
#include "core/LogUploader.h"
#include "core/SecretsVault.h"
#include "core/SharedDefaults.h"
#include "dictation/MacDictationController.h"
#include "dictation/TextInsertion.h"
#include "platform/GlobalShortcuts.h"
#include "ui/releasenotes/WhatsNewView.h"
#include "sync/CloudSettingsSync.h"
#include "sync/ICloudSync.h"
#include "sync/CloudSyncStatus.h"
#include "ui/settings/MacAboutSection.h"
#include "ui/settings/MacAISettingsSection.h"
#include "ui/settings/MacAPIKeysSection.h"
#include "ui/settings/MacAppIconSection.h"
#include "ui/settings/MacDataSettingsSection.h"
#include "ui/settings/MacDiagnosticLogSection.h"
#include "ui/settings/MacGeneralSection.h"
#include "ui/settings/MacKeyBackupSection.h"
#include "ui/settings/MacLanguageSection.h"
#include "ui/settings/MacLearningSection.h"
#include "ui/settings/MacPastePermissionSection.h"
#include "ui/settings/MacRetentionSection.h"
#include "ui/settings/MacShortcutsSection.h"
#include "ui/settings/SettingsSection.h"
#include "ui/shell/AppEnvironment.h"
#include "ui/shell/TirnMacApp.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tirn {

namespace {

// Wraps one widget as the single row of a new section. With an empty footer list setFooter is not
// called, so the style is then ignored.
SettingsSection* sectionAround(const QString& heading, QWidget* rows, const QStringList& footer,
                               SettingsSection::FooterStyle style, QWidget* parent)
{
    auto* section = new SettingsSection(heading, parent);
    section->addRow(rows);
    if (!footer.isEmpty())
        section->setFooter(footer, style);
    return section;
}

// Absent reads as on, the state a user has before touching the switch.
bool markdownStylingEnabled()
{
    return SettingsSuite::standard().boolean(QLatin1String(MacSettingsView::markdownStylingKey)).value_or(true);
}

// Absent reads as on here too, but the value comes from the shared settings, not from this
// computer's suite.
bool autoEnhanceDifficult() { return SharedDefaults::boolean(SharedDefaultsKey::autoEnhanceDifficult).value_or(true); }

} // namespace

// An empty Platform makes build take the session's own services throughout.
MacSettingsView::MacSettingsView(const AppEnvironment& environment, QWidget* parent)
    : MacSettingsView(environment, Platform{}, parent)
{
}

MacSettingsView::MacSettingsView(const AppEnvironment& environment, Platform platform, QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("settingsForm"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(20, 18, 20, 18);
    m_column->setSpacing(18);
    // The stretch takes the spare height and keeps the blocks at the top. addBlock inserts at an
    // index counted from the first block, so the stretch stays last.
    m_column->addStretch(1);
    // This must come before build: build, addBlock and the two make methods all reach the content
    // through widget(), which is null until now.
    setWidget(content);
    build(environment, std::move(platform));
}

// Runs once, from the constructor. The order of the addBlock calls does not decide the order on
// screen, which comes from the enum. Platform is taken by value, so its callbacks can be moved
// into the sections that keep them.
void MacSettingsView::build(const AppEnvironment& environment, Platform platform)
{
    using Style = SettingsSection::FooterStyle;
    QWidget* content = widget();
    KeychainManager& keychain = platform.keychain ? *platform.keychain : KeychainManager::shared();
    // Three sources in turn: the vault given, the dictation controller's, so that the form and
    // dictation work on the same one, and without a controller a new vault owned by this view and
    // backed by the keychain chosen above.
    SecretsVault* vault = platform.vault;
    if (!vault)
        vault = environment.dictation ? &environment.dictation->vault() : new SecretsVault(&keychain, this);
    GlobalShortcuts& shortcuts = platform.shortcuts ? *platform.shortcuts : GlobalShortcuts::shared();
    // An empty std::function throws when called, so the default has to be in place before the
    // paste section receives it.
    std::function<bool()> isTrusted = platform.isTrusted;
    if (!isTrusted)
        isTrusted = [] { return TextInsertion::shared().isTrusted(); };

    m_apiKeys = new MacAPIKeysSection(*vault, keychain, content);
    addBlock(Block::apiKeys,
             sectionAround(L("Clés API"), m_apiKeys,
                           {L("Stockées dans le trousseau de la session. La transcription 100 % locale (système, Whisper, "
                              "NVIDIA) n'a besoin d'aucune clé.")},
                           Style::secondary, content));

    addBlock(Block::keyBackup, new MacKeyBackupSection(keychain, environment.modelContext, content));

    m_paste = new MacPastePermissionSection(std::move(isTrusted), content);
    addBlock(Block::pastePermission, sectionAround(L("Collage au curseur (Super+Alt+D)"), m_paste, {}, Style::secondary, content));
    // Saving the keys reads the paste permission again as well.
    connect(m_apiKeys, &MacAPIKeysSection::keysSaved, m_paste, &MacPastePermissionSection::refresh);

    m_shortcuts = new MacShortcutsSection(shortcuts, content);
    addBlock(Block::shortcuts,
             sectionAround(L("Raccourcis"), m_shortcuts,
                           {L("Hybride : un appui bref démarre puis arrête la dictée ; un appui maintenu dicte tant que "
                              "la touche est enfoncée et colle au relâchement."),
                            L("Astuce : une touche de fonction SEULE (F13, F14…) est acceptée comme raccourci — pratique "
                              "pour l'appuyer-pour-parler. Une combinaison de modificateurs seuls (Super+Alt) ne l'est pas.")},
                           Style::secondary, content));

    m_general = new MacGeneralSection(content);
    addBlock(Block::general, sectionAround(L("Général"), m_general, {}, Style::secondary, content));
    addBlock(Block::notes, makeNotesBlock());
    addBlock(Block::appIcon, new MacAppIconSection(content));
    addBlock(Block::aiProvider, new MacAISettingsSection(content));
    addBlock(Block::autoEnhance, makeAutoEnhanceBlock());
    m_learning = new MacLearningSection(content);
    addBlock(Block::learning, m_learning);
    m_retention = new MacRetentionSection(environment.modelContext, content);
    addBlock(Block::retention, m_retention);
    m_language = new MacLanguageSection(content);
    addBlock(Block::language, m_language);
    addBlock(Block::data, new MacDataSettingsSection(environment.modelContext, content));
    // Only the sync member is moved out of platform; openURL and logUploader are still read from
    // it below.
    m_sync = new MacSyncSection(runSyncDependencies(std::move(platform.sync)), content);
    addBlock(Block::iCloudSync, m_sync);
    m_about = new MacAboutSection(content);
    connect(m_about, &MacAboutSection::whatsNewRequested, this, &MacSettingsView::showWhatsNew);
    addBlock(Block::about, m_about);
    std::function<void(const QUrl&)> openURL = platform.openURL;
    if (!openURL)
        openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    m_diagnosticLog = new MacDiagnosticLogSection(platform.logUploader ? *platform.logUploader : LogUploader::shared(),
                                                  std::move(openURL), content);
    addBlock(Block::diagnosticLog, m_diagnosticLog);
}

// Each hook is filled in separately, so a caller can replace one, say chooseFolder, and keep the
// run's services for the others. A hook already set is returned untouched.
MacSyncSection::Dependencies MacSettingsView::runSyncDependencies(MacSyncSection::Dependencies given)
{
    // Without hooks given (tests give their own), the run's own services.
    if (!given.documentSync.syncNow)
        given.documentSync.syncNow = [] {
            launchDetached(&ICloudSync::shared(), [] { return ICloudSync::shared().syncNow(); });
        };
    if (!given.documentSync.lastMessage)
        given.documentSync.lastMessage = [] { return ICloudSync::shared().lastMessage(); };
    if (!given.documentSync.lastSyncedAt)
        given.documentSync.lastSyncedAt = [] { return ICloudSync::shared().lastSyncedAt(); };
    if (!given.documentSync.observe)
        given.documentSync.observe = [](QObject* context, std::function<void()> changed) {
            // Both connections have the caller's object as context, so Qt drops them when it is
            // destroyed. They are also returned, which lets the caller disconnect sooner.
            ICloudSync& sync = ICloudSync::shared();
            return QList<QMetaObject::Connection>{QObject::connect(&sync, &ICloudSync::lastMessageChanged, context, changed),
                                                  QObject::connect(&sync, &ICloudSync::lastSyncedAtChanged, context, changed)};
        };
    // The instance is tested first, so without a running TirnMacApp the answer is false and the
    // store is not asked about.
    if (!given.cloudKitStoreInUse)
        given.cloudKitStoreInUse = [] { return TirnMacApp::instance() && TirnMacApp::openedCloudKitStore(); };
    if (!given.status)
        given.status = &CloudSyncStatus::shared();
    if (!given.syncSettingsNow)
        given.syncSettingsNow = [](std::function<void()> then) { CloudSettingsSync::shared().syncNow(std::move(then)); };
    if (!given.chooseFolder)
        given.chooseFolder = [](QWidget* parent, const QString& start) {
            return QFileDialog::getExistingDirectory(parent, L("Dossier de synchronisation"), start);
        };
    return given;
}

SettingsSection* MacSettingsView::makeNotesBlock()
{
    m_markdown = new QCheckBox(L("Mise en forme Markdown"), widget());
    m_markdown->setChecked(markdownStylingEnabled());
    // The signal is clicked and not toggled: setChecked, used just above and in refresh, does not
    // emit clicked, so only the user's action writes the setting.
    connect(m_markdown, &QCheckBox::clicked, this,
            [](bool on) { SettingsSuite::standard().setBoolean(QLatin1String(markdownStylingKey), on); });
    return sectionAround(L("Notes"), m_markdown,
                         {L("Masque les symboles Markdown (##, **) dans les notes et affiche le texte mis en forme. "
                            "Désactivée, les notes montrent le texte brut.")},
                         SettingsSection::FooterStyle::caption, widget());
}

SettingsSection* MacSettingsView::makeAutoEnhanceBlock()
{
    m_autoEnhance = new QCheckBox(L("Améliorer automatiquement les dictées difficiles"), widget());
    m_autoEnhance->setChecked(autoEnhanceDifficult());
    // Through the shared settings, which also hand it to the user's other devices.
    connect(m_autoEnhance, &QCheckBox::clicked, this,
            [](bool on) { SharedDefaults::setBoolean(on, SharedDefaultsKey::autoEnhanceDifficult); });
    // The empty heading leaves the switch to stand under the AI provider block, which comes just
    // before it in the enum.
    return sectionAround(QString(), m_autoEnhance,
                         {L("Quand la voix est faible (chuchotée) ou le bruit ambiant constant, l'amélioration IA est "
                            "appliquée même si le mode ne l'active pas.")},
                         SettingsSection::FooterStyle::caption, widget());
}

// Puts a section at the place its enum value gives, whatever is already there, and replaces an
// earlier section of the same block. The view's content becomes its parent and so its owner.
void MacSettingsView::addBlock(Block block, QWidget* section)
{
    // The old section leaves the map at once, so it is not counted below, but is deleted only when
    // control returns to the event loop; a call from one of its own signal handlers can therefore
    // finish.
    if (QWidget* previous = m_blocks.take(block))
        previous->deleteLater();
    // The blocks before it in the form's order are the map's keys below it.
    int index = 0;
    // QMap iterates in key order, so the loop can stop at the first key that is not smaller. With
    // apiKeys, general and data present, adding shortcuts counts apiKeys alone and inserts at
    // index 1, ahead of general.
    for (auto it = m_blocks.cbegin(); it != m_blocks.cend() && it.key() < block; ++it)
        ++index;
    section->setParent(widget());
    m_column->insertWidget(index, section);
    m_blocks.insert(block, section);
}

// The values come out sorted by key, which is the form's order and not the order of insertion.
QList<QWidget*> MacSettingsView::blocks() const { return m_blocks.values(); }

// Null when the block is absent, and also when its widget is not a SettingsSection; block()
// returns the widget whatever its class.
SettingsSection* MacSettingsView::section(Block block) const { return qobject_cast<SettingsSection*>(m_blocks.value(block)); }

void MacSettingsView::refresh()
{
    // The order the stores are read in: microphones, then the stored dictation settings,
    // then the keys and the paste permission.
    m_general->refresh();
    m_shortcuts->refresh();
    // The two switches have no section class to refresh them, so their values are read again here
    // with the same defaults as at construction.
    m_autoEnhance->setChecked(autoEnhanceDifficult());
    m_markdown->setChecked(markdownStylingEnabled());
    m_learning->refresh();
    m_sync->rebuild();
    m_apiKeys->refresh();
    m_paste->refresh();
}

// This is what fills the form for a first showing as well as after the view was hidden by the
// application, for example when another part of the window took its place.
void MacSettingsView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // A spontaneous show is the window coming back from the task bar: the form was already
    // on screen, so nothing is read again.
    if (!event->spontaneous())
        refresh();
}

void MacSettingsView::showWhatsNew()
{
    // m_whatsNew is a QPointer and turns null by itself once the sheet is deleted. While the sheet
    // exists, a second request raises it instead of stacking another; after that a new one is
    // made.
    if (m_whatsNew) {
        m_whatsNew->raise();
        return;
    }
    // The parent is whichever window holds the view at this moment, since the form can sit in the
    // settings window or the main one; window modality then blocks that window. open() returns at
    // once, without waiting for the sheet to close.
    m_whatsNew = new WhatsNewSheet(window());
    m_whatsNew->setWindowModality(Qt::WindowModal);
    m_whatsNew->open();
}

} // namespace tirn
