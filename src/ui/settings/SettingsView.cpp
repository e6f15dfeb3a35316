#include "ui/settings/SettingsView.h"

#include "base/Detached.h"
#include "base/Localization.h"
#include "base/SettingsSuite.h"
#include "core/KeychainManager.h"
#include "core/LogUploader.h"
#include "core/SecretsVault.h"
#include "core/SharedDefaults.h"
#include "dictation/DictationController.h"
#include "dictation/TextInsertion.h"
#include "platform/GlobalShortcuts.h"
#include "sync/CloudSettingsSync.h"
#include "sync/CloudSyncStatus.h"
#include "sync/SyncFolderDocuments.h"
#include "ui/releasenotes/WhatsNewView.h"
#include "ui/settings/AISettingsSection.h"
#include "ui/settings/APIKeysSection.h"
#include "ui/settings/AboutSection.h"
#include "ui/settings/AppIconSection.h"
#include "ui/settings/DataSettingsSection.h"
#include "ui/settings/DiagnosticLogSection.h"
#include "ui/settings/GeneralSection.h"
#include "ui/settings/KeyBackupSection.h"
#include "ui/settings/LanguageSection.h"
#include "ui/settings/LearningSection.h"
#include "ui/settings/PastePermissionSection.h"
#include "ui/settings/RetentionSection.h"
#include "ui/settings/SettingsSection.h"
#include "ui/settings/ShortcutsSection.h"
#include "ui/shell/AppEnvironment.h"
#include "ui/shell/TirnApp.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tirn {

namespace {

SettingsSection* sectionAround(const QString& heading, QWidget* rows, const QStringList& footer,
                               SettingsSection::FooterStyle style, QWidget* parent)
{
    auto* section = new SettingsSection(heading, parent);
    section->addRow(rows);
    if (!footer.isEmpty())
        section->setFooter(footer, style);
    return section;
}

bool markdownStylingEnabled()
{
    return SettingsSuite::standard().boolean(QLatin1String(SettingsView::markdownStylingKey)).value_or(true);
}

bool autoEnhanceDifficult()
{
    return SharedDefaults::boolean(SharedDefaultsKey::autoEnhanceDifficult).value_or(true);
}

} // namespace

SettingsView::SettingsView(const AppEnvironment& environment, QWidget* parent)
    : SettingsView(environment, Platform{}, parent)
{
}

SettingsView::SettingsView(const AppEnvironment& environment, Platform platform, QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("settingsForm"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(20, 18, 20, 18);
    m_column->setSpacing(18);
    m_column->addStretch(1);
    setWidget(content);
    build(environment, std::move(platform));
}

void SettingsView::build(const AppEnvironment& environment, Platform platform)
{
    using Style = SettingsSection::FooterStyle;
    QWidget* content = widget();
    KeychainManager& keychain = platform.keychain ? *platform.keychain : KeychainManager::shared();
    SecretsVault* vault = platform.vault;
    if (!vault)
        vault = environment.dictation ? &environment.dictation->vault() : new SecretsVault(&keychain, this);
    GlobalShortcuts& shortcuts = platform.shortcuts ? *platform.shortcuts : GlobalShortcuts::shared();
    std::function<bool()> isTrusted = platform.isTrusted;
    if (!isTrusted)
        isTrusted = [] { return TextInsertion::shared().isTrusted(); };

    m_apiKeys = new APIKeysSection(*vault, keychain, content);
    addBlock(
        Block::apiKeys,
        sectionAround(L("Clés API"), m_apiKeys,
                      {L("Stockées dans le trousseau de la session. La transcription 100 % locale (système, Whisper, "
                         "NVIDIA) n'a besoin d'aucune clé.")},
                      Style::secondary, content));

    addBlock(Block::keyBackup, new KeyBackupSection(keychain, environment.modelContext, content));

    m_paste = new PastePermissionSection(std::move(isTrusted), content);
    addBlock(Block::pastePermission,
             sectionAround(L("Collage au curseur (Super+Alt+D)"), m_paste, {}, Style::secondary, content));
    // Saving the keys reads the paste permission again as well.
    connect(m_apiKeys, &APIKeysSection::keysSaved, m_paste, &PastePermissionSection::refresh);

    m_shortcuts = new ShortcutsSection(shortcuts, content);
    addBlock(Block::shortcuts,
             sectionAround(
                 L("Raccourcis"), m_shortcuts,
                 {L("Hybride : un appui bref démarre puis arrête la dictée ; un appui maintenu dicte tant que "
                    "la touche est enfoncée et colle au relâchement."),
                  L("Astuce : une touche de fonction SEULE (F13, F14…) est acceptée comme raccourci — pratique "
                    "pour l'appuyer-pour-parler. Une combinaison de modificateurs seuls (Super+Alt) ne l'est pas.")},
                 Style::secondary, content));

    m_general = new GeneralSection(content);
    addBlock(Block::general, sectionAround(L("Général"), m_general, {}, Style::secondary, content));
    addBlock(Block::notes, makeNotesBlock());
    addBlock(Block::appIcon, new AppIconSection(content));
    addBlock(Block::aiProvider, new AISettingsSection(content));
    addBlock(Block::autoEnhance, makeAutoEnhanceBlock());
    m_learning = new LearningSection(content);
    addBlock(Block::learning, m_learning);
    m_retention = new RetentionSection(environment.modelContext, content);
    addBlock(Block::retention, m_retention);
    m_language = new LanguageSection(content);
    addBlock(Block::language, m_language);
    addBlock(Block::data, new DataSettingsSection(environment.modelContext, content));
    m_sync = new SyncSection(runSyncDependencies(std::move(platform.sync)), content);
    addBlock(Block::iCloudSync, m_sync);
    m_about = new AboutSection(content);
    connect(m_about, &AboutSection::whatsNewRequested, this, &SettingsView::showWhatsNew);
    addBlock(Block::about, m_about);
    std::function<void(const QUrl&)> openURL = platform.openURL;
    if (!openURL)
        openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    m_diagnosticLog = new DiagnosticLogSection(platform.logUploader ? *platform.logUploader : LogUploader::shared(),
                                               std::move(openURL), content);
    addBlock(Block::diagnosticLog, m_diagnosticLog);
}

SyncSection::Dependencies SettingsView::runSyncDependencies(SyncSection::Dependencies given)
{
    // Without hooks given (tests give their own), the run's own services.
    if (!given.documentSync.syncNow)
        given.documentSync.syncNow = [] {
            launchDetached(&SyncFolderDocuments::shared(), [] { return SyncFolderDocuments::shared().syncNow(); });
        };
    if (!given.documentSync.lastMessage)
        given.documentSync.lastMessage = [] { return SyncFolderDocuments::shared().lastMessage(); };
    if (!given.documentSync.lastSyncedAt)
        given.documentSync.lastSyncedAt = [] { return SyncFolderDocuments::shared().lastSyncedAt(); };
    if (!given.documentSync.observe)
        given.documentSync.observe = [](QObject* context, std::function<void()> changed) {
            SyncFolderDocuments& sync = SyncFolderDocuments::shared();
            return QList<QMetaObject::Connection>{
                QObject::connect(&sync, &SyncFolderDocuments::lastMessageChanged, context, changed),
                QObject::connect(&sync, &SyncFolderDocuments::lastSyncedAtChanged, context, changed)};
        };
    if (!given.cloudKitStoreInUse)
        given.cloudKitStoreInUse = [] { return TirnApp::instance() && TirnApp::openedSyncedStore(); };
    if (!given.status)
        given.status = &CloudSyncStatus::shared();
    if (!given.syncSettingsNow)
        given.syncSettingsNow = [](std::function<void()> then) {
            CloudSettingsSync::shared().syncNow(std::move(then));
        };
    if (!given.chooseFolder)
        given.chooseFolder = [](QWidget* parent, const QString& start) {
            return QFileDialog::getExistingDirectory(parent, L("Dossier de synchronisation"), start);
        };
    return given;
}

SettingsSection* SettingsView::makeNotesBlock()
{
    m_markdown = new QCheckBox(L("Mise en forme Markdown"), widget());
    m_markdown->setChecked(markdownStylingEnabled());
    connect(m_markdown, &QCheckBox::clicked, this,
            [](bool on) { SettingsSuite::standard().setBoolean(QLatin1String(markdownStylingKey), on); });
    return sectionAround(L("Notes"), m_markdown,
                         {L("Masque les symboles Markdown (##, **) dans les notes et affiche le texte mis en forme. "
                            "Désactivée, les notes montrent le texte brut.")},
                         SettingsSection::FooterStyle::caption, widget());
}

SettingsSection* SettingsView::makeAutoEnhanceBlock()
{
    m_autoEnhance = new QCheckBox(L("Améliorer automatiquement les dictées difficiles"), widget());
    m_autoEnhance->setChecked(autoEnhanceDifficult());
    // Through the shared settings, which also hand it to the user's other devices.
    connect(m_autoEnhance, &QCheckBox::clicked, this,
            [](bool on) { SharedDefaults::setBoolean(on, SharedDefaultsKey::autoEnhanceDifficult); });
    return sectionAround(QString(), m_autoEnhance,
                         {L("Quand la voix est faible (chuchotée) ou le bruit ambiant constant, l'amélioration IA est "
                            "appliquée même si le mode ne l'active pas.")},
                         SettingsSection::FooterStyle::caption, widget());
}

void SettingsView::addBlock(Block block, QWidget* section)
{
    if (QWidget* previous = m_blocks.take(block))
        previous->deleteLater();
    // The blocks before it in the form's order are the map's keys below it.
    int index = 0;
    for (auto it = m_blocks.cbegin(); it != m_blocks.cend() && it.key() < block; ++it)
        ++index;
    section->setParent(widget());
    m_column->insertWidget(index, section);
    m_blocks.insert(block, section);
}

QList<QWidget*> SettingsView::blocks() const
{
    return m_blocks.values();
}

SettingsSection* SettingsView::section(Block block) const
{
    return qobject_cast<SettingsSection*>(m_blocks.value(block));
}

void SettingsView::refresh()
{
    // The order the stores are read in: microphones, then the stored dictation settings,
    // then the keys and the paste permission.
    m_general->refresh();
    m_shortcuts->refresh();
    m_autoEnhance->setChecked(autoEnhanceDifficult());
    m_markdown->setChecked(markdownStylingEnabled());
    m_learning->refresh();
    m_retention->refresh();
    m_sync->rebuild();
    m_apiKeys->refresh();
    m_paste->refresh();
}

void SettingsView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // A spontaneous show is the window coming back from the task bar: the form was already
    // on screen, so nothing is read again.
    if (!event->spontaneous())
        refresh();
}

void SettingsView::showWhatsNew()
{
    if (m_whatsNew) {
        m_whatsNew->raise();
        return;
    }
    m_whatsNew = new WhatsNewSheet(window());
    m_whatsNew->setWindowModality(Qt::WindowModal);
    m_whatsNew->open();
}

} // namespace tirn
