/*
 * Builds the settings form as a scrolling column of blocks made on demand. The constructor settles
 * which services to use and turns them into a queue of closures, one per block, then runs the
 * first. The rest of the queue is drained from two sides: makeNext, started by showEvent, takes
 * one block per turn of the event loop, while the accessors go through madeUpTo to have theirs at
 * once. Each closure hands its widget to placeBlock, which records it in the map and inserts it
 * into the layout. Once the form has been shown, refresh reads again for the blocks already made,
 * and madeUpTo does so for each later one.
 */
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
#include "ui/common/FileDialogs.h"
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
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace tirn {

namespace {

// The blocks made with the form: the top of the window, until the others come.
constexpr qsizetype madeAtOnce = 1;

// Puts a plain widget into a section with a heading and footer, for blocks that are not sections
// themselves. The section, not the widget, is what goes on the form; adding the widget as a row
// makes it a child of the section's panel, so it is deleted along with the section.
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
    // A setting that was never stored counts as on, both here and in autoEnhanceDifficult, so a
    // fresh profile shows the two boxes ticked.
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
    // The content takes the width of the viewport, which is why the horizontal bar can be off:
    // long texts have to wrap inside that width, as nothing could scroll them into view.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(this);
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(20, 18, 20, 18);
    m_column->setSpacing(18);
    // The stretch stays last and takes up the spare height, so the blocks keep together at the
    // top. placeBlock inserts by index, which puts them before it.
    m_column->addStretch(1);
    // Must come before the first block is made: the makers use widget() as the parent of their
    // sections, and it is null until this call.
    setWidget(content);
    m_toMake = makers(environment, std::move(platform));
    // Making, laying out and drawing every block at once would hold the window for as long as
    // all of them take: the first comes with the form, the others once it is on screen.
    for (qsizetype i = 0; i < madeAtOnce && !m_toMake.empty(); ++i)
        madeUpTo(m_toMake.front().block);
}

// Makes no block, only the closures that will. They run long after this call returns, so they
// capture pointers and copies rather than the two parameters, which may be gone by then. What the
// pointers lead to must live as long as the form. The services are chosen here, once: what the
// platform gives wins over the session's own.
std::deque<SettingsView::Maker> SettingsView::makers(const AppEnvironment& environment, Platform platform)
{
    using Style = SettingsSection::FooterStyle;
    KeychainManager* keychain = platform.keychain ? platform.keychain : &KeychainManager::shared();
    SecretsVault* vault = platform.vault;
    // The order of choice is the given vault, then the dictation controller's, then a new one
    // owned by this view. The new one is built on the keychain picked just above, so it works on
    // the same store as the key blocks.
    if (!vault)
        vault = environment.dictation ? &environment.dictation->vault() : new SecretsVault(keychain, this);
    GlobalShortcuts* shortcuts = platform.shortcuts ? platform.shortcuts : &GlobalShortcuts::shared();
    std::function<bool()> isTrusted = platform.isTrusted;
    // The default asks again at each call instead of keeping an answer, so a permission granted
    // while the form is open is seen at the next refresh.
    if (!isTrusted)
        isTrusted = [] { return TextInsertion::shared().isTrusted(); };
    ModelContext* context = environment.modelContext;
    // Shared because the closure that uses it is a copyable std::function: copying the closure
    // then copies a pointer and not the whole set of hooks.
    auto sync = std::make_shared<SyncSection::Dependencies>(runSyncDependencies(std::move(platform.sync)));
    LogUploader* uploader = platform.logUploader ? platform.logUploader : &LogUploader::shared();
    std::function<void(const QUrl&)> openURL = platform.openURL;
    if (!openURL)
        openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    // The entries must be pushed in the order of the Block enum. madeUpTo stops at the first entry
    // beyond the block it was asked for, so an entry out of order could be left unmade while an
    // accessor returns its null pointer.
    std::deque<Maker> all;
    all.push_back({Block::apiKeys, [this, vault, keychain] {
                       m_apiKeys = new APIKeysSection(*vault, *keychain, widget());
                       placeBlock(Block::apiKeys,
                                  sectionAround(L("Clés API"), m_apiKeys,
                                                {L("Stockées dans le trousseau de la session. La transcription 100 % "
                                                   "locale (système, Whisper, NVIDIA) n'a besoin d'aucune clé.")},
                                                Style::secondary, widget()));
                   }});
    all.push_back({Block::keyBackup, [this, keychain, context] {
                       placeBlock(Block::keyBackup, new KeyBackupSection(*keychain, context, widget()));
                   }});
    all.push_back(
        {Block::pastePermission, [this, isTrusted] {
             // The connection below needs m_apiKeys to be set already. It is, since the API keys
             // block comes earlier in the queue and madeUpTo never skips an entry.
             m_paste = new PastePermissionSection(isTrusted, widget());
             placeBlock(Block::pastePermission,
                        sectionAround(L("Collage au curseur (Super+Alt+D)"), m_paste, {}, Style::secondary, widget()));
             // Saving the keys reads the paste permission again as well.
             connect(m_apiKeys, &APIKeysSection::keysSaved, m_paste, &PastePermissionSection::refresh);
         }});
    all.push_back(
        {Block::shortcuts, [this, shortcuts] {
             m_shortcuts = new ShortcutsSection(*shortcuts, widget());
             placeBlock(
                 Block::shortcuts,
                 sectionAround(L("Raccourcis"), m_shortcuts,
                               {L("Hybride : un appui bref démarre puis arrête la dictée ; un appui maintenu dicte "
                                  "tant que la touche est enfoncée et colle au relâchement."),
                                L("Astuce : une touche de fonction SEULE (F13, F14…) est acceptée comme raccourci — "
                                  "pratique pour l'appuyer-pour-parler. Une combinaison de modificateurs seuls "
                                  "(Super+Alt) ne l'est pas.")},
                               Style::secondary, widget()));
         }});
    all.push_back({Block::general, [this] {
                       m_general = new GeneralSection(widget());
                       placeBlock(Block::general,
                                  sectionAround(L("Général"), m_general, {}, Style::secondary, widget()));
                   }});
    all.push_back({Block::notes, [this] { placeBlock(Block::notes, makeNotesBlock()); }});
    all.push_back({Block::appIcon, [this] { placeBlock(Block::appIcon, new AppIconSection(widget())); }});
    all.push_back({Block::aiProvider, [this] { placeBlock(Block::aiProvider, new AISettingsSection(widget())); }});
    all.push_back({Block::autoEnhance, [this] { placeBlock(Block::autoEnhance, makeAutoEnhanceBlock()); }});
    all.push_back({Block::learning, [this] {
                       m_learning = new LearningSection(widget());
                       placeBlock(Block::learning, m_learning);
                   }});
    all.push_back({Block::retention, [this, context] {
                       m_retention = new RetentionSection(context, widget());
                       placeBlock(Block::retention, m_retention);
                   }});
    all.push_back({Block::language, [this] {
                       m_language = new LanguageSection(widget());
                       placeBlock(Block::language, m_language);
                   }});
    all.push_back(
        {Block::data, [this, context] { placeBlock(Block::data, new DataSettingsSection(context, widget())); }});
    all.push_back({Block::iCloudSync, [this, sync] {
                       m_sync = new SyncSection(*sync, widget());
                       placeBlock(Block::iCloudSync, m_sync);
                   }});
    all.push_back({Block::about, [this] {
                       m_about = new AboutSection(widget());
                       connect(m_about, &AboutSection::whatsNewRequested, this, &SettingsView::showWhatsNew);
                       placeBlock(Block::about, m_about);
                   }});
    all.push_back({Block::diagnosticLog, [this, uploader, openURL] {
                       m_diagnosticLog = new DiagnosticLogSection(*uploader, openURL, widget());
                       placeBlock(Block::diagnosticLog, m_diagnosticLog);
                   }});
    return all;
}

// Runs the queue from the front up to the wanted block. With keyBackup (1) at the front, asking
// for shortcuts (3) makes 1, 2 and 3 and leaves general (4) next; asking for 2 afterwards makes
// nothing. It is const so that the const accessors can call it, hence the mutable queue and the
// cast.
void SettingsView::madeUpTo(Block block) const
{
    auto* self = const_cast<SettingsView*>(this);
    while (!m_toMake.empty() && m_toMake.front().block <= block) {
        // The entry leaves the queue before it runs, so a call that comes back here while the
        // block is being made does not make it a second time. The local copy keeps the closure
        // alive until it has returned.
        const Maker next = std::move(m_toMake.front());
        m_toMake.pop_front();
        next.make();
        // Made after the form came on screen: it shows what the refresh then read.
        if (m_appeared)
            self->refreshBlock(next.block);
    }
    // The flag makes the signal go out once: later calls also find the queue empty. It can be
    // emitted from within an accessor, when that call makes the last block.
    if (m_toMake.empty() && !self->m_whole) {
        self->m_whole = true;
        Q_EMIT self->becameWhole();
    }
}

// Between two blocks the event loop can paint and handle input. An accessor may have emptied the
// queue since the last turn, so it is checked before the front is read. After the last block the
// chain ends at once, without a further turn.
void SettingsView::makeNext()
{
    if (!m_toMake.empty())
        madeUpTo(m_toMake.front().block);
    if (m_toMake.empty()) {
        m_making = false;
        return;
    }
    QTimer::singleShot(0, this, &SettingsView::makeNext);
}

// Fills in only the hooks left empty, one by one, so a caller can replace a single one and keep
// the run's services for the others. The defaults look up the shared objects when called, not
// here; only the status pointer is taken at once.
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
            // Both connections are handed back so that the caller can cut them early; otherwise
            // they end with the context object.
            return QList<QMetaObject::Connection>{
                QObject::connect(&sync, &SyncFolderDocuments::lastMessageChanged, context, changed),
                QObject::connect(&sync, &SyncFolderDocuments::lastSyncedAtChanged, context, changed)};
        };
    // The instance is tested first, so without a running application the answer is false and the
    // store is not asked about.
    if (!given.cloudKitStoreInUse)
        given.cloudKitStoreInUse = [] { return TirnApp::instance() && TirnApp::openedSyncedStore(); };
    if (!given.status)
        given.status = &CloudSyncStatus::shared();
    if (!given.syncSettingsNow)
        given.syncSettingsNow = [](std::function<void()> then) {
            CloudSettingsSync::shared().syncNow(std::move(then));
        };
    if (!given.chooseFolder)
        given.chooseFolder = [](QWidget* parent, const QString& start, std::function<void(const QString&)> chosen) {
            FileDialogs::ask(parent,
                             {FileChooser::Purpose::chooseFolder, L("Dossier de synchronisation"), {}, start, {}},
                             std::move(chosen));
        };
    return given;
}

SettingsSection* SettingsView::makeNotesBlock()
{
    m_markdown = new QCheckBox(L("Mise en forme Markdown"), widget());
    m_markdown->setChecked(markdownStylingEnabled());
    // The clicked signal comes from the user's action and not from setChecked. The refresh can
    // therefore tick or untick the box without writing the value back to the store; the switch for
    // difficult dictations relies on the same thing.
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
    // With the empty heading this block shows no title, and its panel follows the block before
    // directly.
    return sectionAround(QString(), m_autoEnhance,
                         {L("Quand la voix est faible (chuchotée) ou le bruit ambiant constant, l'amélioration IA est "
                            "appliquée même si le mode ne l'active pas."),
                          L("Le texte de la dictée part alors chez le fournisseur d'IA (dès que sa clé est "
                            "enregistrée et que tu l'as accepté), même dans un mode à moteur local : décoche pour que "
                            "les dictées d'un mode local restent sur cet ordinateur. Le classement des dictées par "
                            "catégorie envoie lui aussi leur texte, par lots de vingt, au modèle choisi pour la "
                            "« Classification » (Intelligence artificielle) : pour le garder ici, n'enregistre pas "
                            "de clé pour son fournisseur.")},
                         SettingsSection::FooterStyle::caption, widget());
}

void SettingsView::addBlock(Block block, QWidget* section)
{
    // The block made there first, so that it is the one replaced.
    madeUpTo(block);
    placeBlock(block, section);
}

// Puts the widget on the form and gives it to the form's content widget, which then owns it. The
// makers pass that parent already; a section coming through addBlock may have another or none.
void SettingsView::placeBlock(Block block, QWidget* section)
{
    // Deleted later rather than at once, as the call may come from a signal of the very widget
    // being replaced.
    if (QWidget* previous = m_blocks.take(block))
        previous->deleteLater();
    // The blocks before it in the form's order are the map's keys below it.
    int index = 0;
    // When the blocks are made in turn, shortcuts (3) finds three keys below its own and goes in
    // at index 3, after them and before the stretch.
    for (auto it = m_blocks.cbegin(); it != m_blocks.cend() && it.key() < block; ++it)
        ++index;
    section->setParent(widget());
    m_column->insertWidget(index, section);
    m_blocks.insert(block, section);
}

QList<QWidget*> SettingsView::blocks() const
{
    // Naming the last block of the enum is what makes all of them; a block added after it would
    // have to be named here instead. The map is sorted by key, so the values come out in the
    // form's order.
    madeUpTo(Block::diagnosticLog);
    return m_blocks.values();
}

QWidget* SettingsView::block(Block block) const
{
    madeUpTo(block);
    return m_blocks.value(block);
}

SettingsSection* SettingsView::section(Block block) const
{
    // Null when the widget placed there is not a SettingsSection, which addBlock allows since it
    // takes any widget.
    return qobject_cast<SettingsSection*>(this->block(block));
}

APIKeysSection* SettingsView::apiKeys() const
{
    // The member goes to made by reference, here and in the accessors below. Passed by value it
    // would be read before madeUpTo runs, and the first call would return null.
    return made(Block::apiKeys, m_apiKeys);
}

PastePermissionSection* SettingsView::pastePermission() const
{
    return made(Block::pastePermission, m_paste);
}

ShortcutsSection* SettingsView::shortcuts() const
{
    return made(Block::shortcuts, m_shortcuts);
}

GeneralSection* SettingsView::general() const
{
    return made(Block::general, m_general);
}

QCheckBox* SettingsView::markdownSwitch() const
{
    return made(Block::notes, m_markdown);
}

QCheckBox* SettingsView::autoEnhanceSwitch() const
{
    return made(Block::autoEnhance, m_autoEnhance);
}

LearningSection* SettingsView::learning() const
{
    return made(Block::learning, m_learning);
}

RetentionSection* SettingsView::retention() const
{
    return made(Block::retention, m_retention);
}

LanguageSection* SettingsView::language() const
{
    return made(Block::language, m_language);
}

SyncSection* SettingsView::sync() const
{
    return made(Block::iCloudSync, m_sync);
}

AboutSection* SettingsView::about() const
{
    return made(Block::about, m_about);
}

DiagnosticLogSection* SettingsView::diagnosticLog() const
{
    return made(Block::diagnosticLog, m_diagnosticLog);
}

void SettingsView::refresh()
{
    // The order the stores are read in: microphones, then the stored dictation settings,
    // then the keys and the paste permission. A block still to come reads them when made.
    for (const Block block : {Block::general, Block::shortcuts, Block::autoEnhance, Block::notes, Block::learning,
                              Block::retention, Block::iCloudSync, Block::apiKeys, Block::pastePermission})
        refreshBlock(block);
}

// The null checks are needed because refresh also names blocks that are not made yet. Those are
// read again one at a time from madeUpTo, as they are made.
void SettingsView::refreshBlock(Block block)
{
    switch (block) {
    case Block::general:
        if (m_general)
            m_general->refresh();
        break;
    case Block::shortcuts:
        if (m_shortcuts)
            m_shortcuts->refresh();
        break;
    case Block::autoEnhance:
        if (m_autoEnhance)
            m_autoEnhance->setChecked(autoEnhanceDifficult());
        break;
    case Block::notes:
        if (m_markdown)
            m_markdown->setChecked(markdownStylingEnabled());
        break;
    case Block::learning:
        if (m_learning)
            m_learning->refresh();
        break;
    case Block::retention:
        if (m_retention)
            m_retention->refresh();
        break;
    case Block::iCloudSync:
        if (m_sync)
            m_sync->rebuild();
        break;
    case Block::apiKeys:
        if (m_apiKeys)
            m_apiKeys->refresh();
        break;
    case Block::pastePermission:
        if (m_paste)
            m_paste->refresh();
        break;
    // The remaining blocks, such as language or data, have nothing read again when the form
    // appears.
    default:
        break;
    }
}

void SettingsView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // A spontaneous show is the window coming back from the task bar: the form was already
    // on screen, so nothing is read again.
    if (!event->spontaneous()) {
        // From here on madeUpTo refreshes each block it makes. The refresh below reaches only the
        // blocks that exist now.
        m_appeared = true;
        refresh();
    }
    // Hiding and showing the form again while blocks are still to come would otherwise start a
    // second chain of timers beside the first, making two blocks per turn.
    if (!m_making && !m_toMake.empty()) {
        m_making = true;
        QTimer::singleShot(0, this, &SettingsView::makeNext);
    }
}

// At most one sheet exists at a time. The guarded pointer goes back to null when the sheet is
// destroyed, and the next call then makes a new one.
void SettingsView::showWhatsNew()
{
    if (m_whatsNew) {
        m_whatsNew->raise();
        return;
    }
    m_whatsNew = new WhatsNewSheet(window());
    m_whatsNew->setWindowModality(Qt::WindowModal);
    // Returns at once, unlike exec, so no nested event loop runs and the remaining blocks go on
    // being made under the sheet.
    m_whatsNew->open();
}

} // namespace tirn
