/*
 * Fills one long-lived QMenu from the dictation controller's state and from the modes, presets and
 * transcriptions in the store, then connects its entries to the controller, the clipboard, the
 * settings or the owner's callbacks. rebuild() is the one path that creates entries: the
 * constructor, the menu's aboutToShow and setTextsAsShown() call it directly, while a change in
 * the controller or the store reaches it one event-loop turn later, and only if the menu is
 * visible then. Handlers capture their own copies of texts and instructions, so an entry acts on
 * what it was built with even if the store changes meanwhile.
 */
#include "ui/tray/TrayMenuContent.h"

#include "ai/DictationTransformer.h"
#include "base/Detached.h"
#include "base/Localization.h"
#include "base/SettingsSuite.h"
#include "dictation/MarkdownClipboard.h"
#include "model/PromptPreset.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/Clipboard.h"
#include "platform/SoftwareUpdater.h"
#include "ui/common/ElidedPickerStyle.h"
#include "ui/common/GlyphLabel.h"
#include "ui/tray/MenuBarDictation.h"

#include <QCoreApplication>
#include <QMenu>
#include <QTextBoundaryFinder>
#include <QTimer>

namespace tirn {

namespace {

// Read once, in the constructor, where a missing value counts as on; after that m_powerModeEnabled
// is the working copy and the menu's toggle writes both.
const QString kPowerModeKey = QStringLiteral("tirn.mac.powerModeEnabled");

// The menu's tasks begin on a later turn of the event loop, as the platform's tasks do, so
// that they read the controller's state as it is when they run.
template <typename F>
void later(QObject* context, F body)
{
    // The timer is bound to `context`: if that object dies before the turn comes, the body is
    // dropped, which is what makes capturing `this` in it sound.
    QTimer::singleShot(0, context, std::move(body));
}

// A failed fetch gives the same empty list as a store without modes, so the menu still builds,
// without the active mode line and with an empty mode submenu.
std::vector<std::shared_ptr<TranscriptionMode>> fetchModes(ModelContext& context)
{
    FetchDescriptor<TranscriptionMode> descriptor;
    descriptor.sortBy = {SortDescriptor<TranscriptionMode>::by(&TranscriptionMode::sortOrder)};
    auto modes = context.fetch(descriptor);
    return modes ? std::move(*modes) : std::vector<std::shared_ptr<TranscriptionMode>>{};
}

std::vector<std::shared_ptr<PromptPreset>> fetchPinnedPresets(ModelContext& context)
{
    FetchDescriptor<PromptPreset> descriptor;
    descriptor.predicate = [](const PromptPreset& p) { return !p.isTrashed && p.isPinned; };
    descriptor.sortBy = {SortDescriptor<PromptPreset>::by(&PromptPreset::sortOrder)};
    auto presets = context.fetch(descriptor);
    return presets ? std::move(*presets) : std::vector<std::shared_ptr<PromptPreset>>{};
}

} // namespace

const QList<TrayMenuContent::BuiltInTransform>& TrayMenuContent::builtInTransforms()
{
    // The same four rewrites as a stored dictation's.
    static const QList<BuiltInTransform> transforms = [] {
        // Filled on the first call and kept for the life of the process, so the labels stay as
        // they were at that moment.
        QList<BuiltInTransform> list;
        for (const auto& quick : DictationTransformer::quickTransforms())
            list.append({quick.label, quick.instruction});
        return list;
    }();
    return transforms;
}

QString TrayMenuContent::recentTitle(const QString& text)
{
    // Counts graphemes but cuts by UTF-16 position, so an emoji made of several code units is
    // never split. With 48 plain letters the 48th boundary is at 48, the end of the text, and it
    // returns whole; with 49 letters the cut at 48 lies before the end and "…" is added. Shorter
    // or empty texts run out of boundaries first and fall through to the last return.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (graphemes.toNextBoundary() >= 0) {
        if (++count == recentTitleLength) {
            const qsizetype cut = graphemes.position();
            return cut < text.size() ? text.left(cut) + QStringLiteral("…") : text;
        }
    }
    return text;
}

std::optional<QString> TrayMenuContent::activeModeName(const std::vector<std::shared_ptr<TranscriptionMode>>& modes,
                                                       const std::optional<QUuid>& activeModeID)
{
    // An ID that matches no mode, such as that of a deleted one, is treated like no ID at all: the
    // first mode of the list is named, so the caller's sort order decides the fallback.
    if (activeModeID) {
        for (const auto& mode : modes)
            if (mode->id == *activeModeID)
                return mode->name;
    }
    if (modes.empty())
        return std::nullopt;
    return modes.front()->name;
}

std::vector<std::shared_ptr<Transcription>> TrayMenuContent::recentDictations(ModelContext& context)
{
    FetchDescriptor<Transcription> descriptor;
    descriptor.where = {ColumnMatch::isNull(QStringLiteral("purgedAt"))};
    // Newest first matters for the limit too: in ascending order the five records kept would be
    // the oldest ones.
    descriptor.sortBy = {SortDescriptor<Transcription>::by(&Transcription::createdAt, SortOrder::reverse)};
    descriptor.fetchLimit = recentCount;
    auto recent = context.fetch(descriptor);
    return recent ? std::move(*recent) : std::vector<std::shared_ptr<Transcription>>{};
}

TrayMenuContent::TrayMenuContent(MenuBarDictation& dictation, ModelContext& context, SoftwareUpdater& updater,
                                 Actions actions, QObject* parent)
    : TrayMenuContent(dictation, context, updater, std::move(actions), Clipboard::system(), parent)
{
}

// The dictation, the context and the clipboard are held by reference and must outlive this object;
// the updater is held by a guarded pointer and may go earlier. The switch is read before the first
// rebuild(), which shows it, and that rebuild gives menu() its entries before it is ever opened.
TrayMenuContent::TrayMenuContent(MenuBarDictation& dictation, ModelContext& context, SoftwareUpdater& updater,
                                 Actions actions, Clipboard& clipboard, QObject* parent)
    : QObject(parent),
      m_dictation(dictation),
      m_context(context),
      m_updater(&updater),
      m_actions(std::move(actions)),
      m_clipboard(clipboard),
      m_menu(std::make_unique<QMenu>())
{
    m_powerModeEnabled = SettingsSuite::standard().boolean(kPowerModeKey).value_or(true);
    connect(m_menu.get(), &QMenu::aboutToShow, this, &TrayMenuContent::rebuild);
    connect(&m_dictation, &MenuBarDictation::changed, this, &TrayMenuContent::rebuildIfShown);
    connect(&m_context.container(), &ModelContainer::didChange, this, &TrayMenuContent::rebuildIfShown);
    rebuild();
}

// Defined here because the header only declares QMenu, and destroying the unique_ptr needs the
// complete type.
TrayMenuContent::~TrayMenuContent() = default;

void TrayMenuContent::rebuildIfShown()
{
    // Later, never inside the signal: the change may come from one of this menu's own actions.
    later(this, [this] {
        // Visibility is tested when the deferred call runs, not when the signal came. A menu that
        // is closed by then needs nothing, since aboutToShow rebuilds it at the next opening.
        if (m_menu->isVisible())
            rebuild();
    });
}

void TrayMenuContent::rebuild()
{
    // Actions may be running their own handler right now: they go on the next turn.
    for (QAction* action : m_menu->actions()) {
        // Removed at once, deleted later, so the new entries never stand beside the old ones. An
        // action that opens a submenu has that submenu as its parent; it is left alone here and
        // goes with the submenu below.
        m_menu->removeAction(action);
        if (action->parent() == m_menu.get())
            action->deleteLater();
    }
    // Direct children are enough, as nested submenus die with their parent. A second rebuild in
    // the same turn may find a submenu already due for deletion; asking again does no harm.
    for (QMenu* submenu : m_menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        submenu->deleteLater();

    QMenu* menu = m_menu.get();
    const auto modes = fetchModes(m_context);
    const RecordingState state = m_dictation.state();

    // Because of the fallback to the first mode, this line can name a mode that the mode submenu
    // does not tick. A name such as "R&D" is stored as "R&&D" so that the menu displays the single
    // "&".
    if (const auto name = activeModeName(modes, m_dictation.activeModeID())) {
        QAction* line = menu->addAction(
            Localization::format("Mode actif : %@", {QString(*name).replace(QLatin1Char('&'), QStringLiteral("&&"))}));
        line->setEnabled(false);
    }

    // While preparing, transcribing or enhancing, the entry reads "Dicter" and dictateOrStop()
    // ignores the click.
    const bool recording = state == RecordingState::recording;
    connect(menu->addAction(recording ? L("Arrêter la dictée") : L("Dicter")), &QAction::triggered, this,
            &TrayMenuContent::dictateOrStop);
    if (recording)
        connect(menu->addAction(L("Annuler la dictée")), &QAction::triggered, this, [this] { m_dictation.cancel(); });

    if (const auto last = m_dictation.lastText(); last && !last->isEmpty()) {
        const QString text = *last;
        connect(menu->addAction(L("Copier la dernière dictée")), &QAction::triggered, this,
                [this, text] { MarkdownClipboard::copy(text, m_clipboard); });
    }

    const auto recent = recentDictations(m_context);
    if (!recent.empty()) {
        QMenu* submenu = menu->addMenu(L("Dictées récentes"));
        // Their titles are cut at 48 characters already, and show whole up to there.
        ElidedPickerStyle::keepEntriesAsCut(submenu);
        for (const auto& record : recent) {
            // The title is cut before its "&" are doubled, so the doubling does not use up any of
            // the 48 characters. The copy action gets the whole text, not the title.
            const QString text = record->text;
            QAction* item = submenu->addAction(QString());
            // Shown verbatim: "&" is no mnemonic here.
            item->setText(recentTitle(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
            connect(item, &QAction::triggered, this, [this, text] { MarkdownClipboard::copy(text, m_clipboard); });
        }
    }

    menu->addSeparator();
    buildModeMenu(menu->addMenu(L("Mode")), modes);
    buildTransformMenu(menu->addMenu(L("Transformer la sélection")));

    QAction* powerMode = menu->addAction(L("Power Mode automatique"));
    powerMode->setCheckable(true);
    powerMode->setChecked(m_powerModeEnabled);
    // Connected after setChecked(), so that showing the stored state does not write it back to the
    // settings.
    connect(powerMode, &QAction::toggled, this, [this](bool on) {
        m_powerModeEnabled = on;
        SettingsSuite::standard().setBoolean(kPowerModeKey, on);
    });

    menu->addSeparator();
    // Without a callback the entry is still listed and a click does nothing.
    connect(menu->addAction(L("Ouvrir Tirn")), &QAction::triggered, this, [this] {
        if (m_actions.openMainWindow)
            m_actions.openMainWindow();
    });
    connect(menu->addAction(L("Réglages…")), &QAction::triggered, this, [this] {
        if (m_actions.openSettings)
            m_actions.openSettings();
    });
    // Unlike the application menu's command, this item stays enabled while a check runs.
    connect(menu->addAction(L("Rechercher les mises à jour…")), &QAction::triggered, this, [this] {
        if (m_updater)
            m_updater->checkForUpdates();
    });
    menu->addSeparator();
    connect(menu->addAction(L("Quitter Tirn")), &QAction::triggered, this, [this] {
        if (m_actions.quit)
            m_actions.quit();
        else
            QCoreApplication::quit();
    });
    // Comes last, once the submenus are filled, because it rewrites the texts of finished entries.
    if (m_textsAsShown)
        putShownTexts(menu);
}

void TrayMenuContent::setTextsAsShown(bool asShown)
{
    // Shortening overwrites the entries' texts, so the whole names come back only through a fresh
    // build.
    m_textsAsShown = asShown;
    rebuild();
}

void TrayMenuContent::putShownTexts(QMenu* menu)
{
    // An entry that opens a submenu keeps its own label; only the entries inside it are rewritten.
    for (QAction* action : menu->actions()) {
        if (QMenu* submenu = action->menu())
            putShownTexts(submenu);
        else if (!action->isSeparator())
            action->setText(ElidedPickerStyle::shownMenuText(action->text(), menu));
    }
}

void TrayMenuContent::buildModeMenu(QMenu* submenu, const std::vector<std::shared_ptr<TranscriptionMode>>& modes)
{
    // The raw ID is compared here, without activeModeName()'s fallback: with no active mode, or an
    // unknown one, nothing is ticked.
    const auto active = m_dictation.activeModeID();
    for (const auto& mode : modes) {
        QAction* item = submenu->addAction(QString());
        item->setText(QString(mode->name).replace(QLatin1Char('&'), QStringLiteral("&&")));
        if (active && mode->id == *active) {
            item->setCheckable(true);
            item->setChecked(true);
        }
        // The item stays as the user sees it, whatever they clicked.
        connect(item, &QAction::triggered, this, [this, mode, item] {
            // Qt flips a checkable action before it emits triggered, so a click on the active mode
            // would otherwise untick it. The other entries are not checkable and gain no tick from
            // the click.
            if (item->isCheckable())
                item->setChecked(true);
            // The handler holds a shared pointer, so the mode exists for this call even if the
            // store's list has changed since the menu was built.
            m_dictation.selectMode(*mode);
        });
    }
}

void TrayMenuContent::buildTransformMenu(QMenu* submenu)
{
    // Handlers take this helper by copy, since the local one is gone once the method returns.
    const auto transformWith = [this](const QString& instruction) {
        launchDetached(this, [this, instruction] { return m_dictation.transformSelection(instruction); });
    };
    for (const BuiltInTransform& transform : builtInTransforms()) {
        const QString instruction = transform.instruction;
        connect(submenu->addAction(transform.label), &QAction::triggered, this,
                [transformWith, instruction] { transformWith(instruction); });
    }
    const auto pinned = fetchPinnedPresets(m_context);
    if (!pinned.empty()) {
        submenu->addSeparator();
        for (const auto& preset : pinned) {
            QAction* item = submenu->addAction(QString());
            GlyphLabel::forPreset(*preset).apply(item);
            // Copied now: an edit to the preset reaches the entry at the next rebuild.
            const QString instruction = preset->prompt;
            connect(item, &QAction::triggered, this, [transformWith, instruction] { transformWith(instruction); });
        }
    }
    if (m_actions.modelOverrideMenu) {
        submenu->addSeparator();
        // The callback is handed the submenu as parent, so what it creates there can go with it at
        // the next rebuild; a null result adds no entry.
        if (QMenu* overrides = m_actions.modelOverrideMenu(submenu))
            submenu->addMenu(overrides);
    }
}

void TrayMenuContent::dictateOrStop()
{
    later(this, [this] {
        // The state at this moment decides, not the label that was clicked. Without a default
        // case, the compiler can point out a newly added state that is not handled here.
        switch (m_dictation.state()) {
        case RecordingState::idle:
        case RecordingState::finished: {
            startDetached(m_dictation.start());
            break;
        }
        case RecordingState::recording: {
            startDetached(m_dictation.stop());
            break;
        }
        case RecordingState::preparing:
        case RecordingState::transcribing:
        case RecordingState::enhancing:
            break;
        }
    });
}

} // namespace tirn
