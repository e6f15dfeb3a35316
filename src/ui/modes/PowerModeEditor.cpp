/*
 * Shows a window-modal sheet that edits one mode and writes changes as they are made, so closing
 * it by either button neither saves nor undoes anything. Fields of the mode itself go into m_mode
 * and then through touch, which stamps and saves them in the model context. Trigger applications,
 * sites and automatic sending belong to this computer and go through m_triggers, while the default
 * mode is set through static functions of AppModeTriggers. After a change of rules, reloadRules
 * reads them back and rebuilds the rows. The list of running applications is fetched
 * asynchronously whenever its menu opens.
 */
#include "ui/modes/PowerModeEditor.h"

#include "base/Detached.h"
#include "dictation/AppModeTriggers.h"
#include "dictation/DictationShortcuts.h"
#include "model/PromptPreset.h"
#include "model/SyncEditable.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/PlatformLoader.h"
#include "ui/common/ElidedPickerStyle.h"
#include "ui/common/FormNote.h"
#include "ui/common/MenuButton.h"
#include "ui/common/OpeningFocus.h"
#include "ui/common/PromptPresetPicker.h"
#include "ui/common/ShortcutRecorder.h"
#include "ui/common/SpeechModelPicker.h"
#include "ui/common/SymbolIcons.h"
#include "ui/modes/InstalledAppChooser.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tirn {

namespace {

// Makes a flat button owned by parent, with the symbol as icon or, if the symbol is unknown, the
// fallback text. The parent must not be null, since its pixel ratio sizes the icon.
QToolButton* roundButton(const QString& symbol, const QColor& colour, const QString& fallback, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    if (SymbolIcons::knows(symbol))
        button->setIcon(QIcon(SymbolIcons::glyph(symbol, colour, 16, parent->devicePixelRatioF())));
    else
        button->setText(fallback);
    return button;
}

// Recognises this program's own entry, so that it cannot be made a trigger for a mode. The desktop
// file name counts only when one is set; without that check an empty id would equal an unset name.
bool isOwnDesktopID(const QString& id)
{
    const QString own = QGuiApplication::desktopFileName();
    return id == QStringLiteral("tirn") || (!own.isEmpty() && id == own);
}

} // namespace

// The order matters: the build methods create the rows, boxes and pickers which the later steps
// fill. The presets, the rules and this computer's settings are loaded only after that.
PowerModeEditor::PowerModeEditor(std::shared_ptr<TranscriptionMode> mode, Collaborators collaborators, QWidget* parent)
    : QDialog(parent),
      m_mode(std::move(mode)),
      m_context(collaborators.context),
      m_triggers(collaborators.triggers),
      m_models(collaborators.models),
      m_shortcuts(collaborators.shortcuts)
{
    setObjectName(QStringLiteral("powerModeEditor"));
    setWindowTitle(tr("Power Mode"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(520, 620);
    resize(560, 700);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    auto* bolt = new QLabel(this);
    bolt->setPixmap(SymbolIcons::glyph(QStringLiteral("bolt.fill"), palette().color(QPalette::WindowText), 16,
                                       devicePixelRatioF()));
    header->addWidget(bolt);
    auto* title = new QLabel(tr("Power Mode"), this);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    header->addWidget(title);
    header->addStretch(1);
    QToolButton* close = roundButton(QStringLiteral("xmark.circle.fill"), palette().color(QPalette::PlaceholderText),
                                     QStringLiteral("✕"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setToolTip(tr("Fermer"));
    // Closing with the cross rejects the dialog and "Terminé" accepts it, but the edits are
    // already applied in both cases; only the dialog's result differs.
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close);
    layout->addLayout(header);
    auto divider = [this] {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    };
    layout->addWidget(divider());

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* sections = new QVBoxLayout(content);
    sections->setContentsMargins(16, 12, 16, 16);
    sections->setSpacing(14);
    // The sections appear in the order of these calls. The content widget already carries the
    // layout here, which section relies on to find a parent for its boxes.
    buildGeneral(sections);
    buildApps(sections);
    buildSites(sections);
    buildTranscription(sections);
    buildEnhancement(sections);
    buildAdvanced(sections);
    sections->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    layout->addWidget(divider());
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    footer->addStretch(1);
    auto* done = new QPushButton(tr("Terminé"), this);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(done);
    layout->addLayout(footer);

    // A preset added, renamed or trashed while the sheet is open reaches the prompt picker through
    // this notice.
    connect(&m_context.container(), &ModelContainer::didChange, this, [this](const QStringList& types) {
        if (types.contains(PromptPreset::recordType().name()))
            reloadPresets();
    });
    reloadPresets();

    // What showing the sheet reads: the rules, this computer's settings for the mode, and the
    // mode's own shortcut, registered so that a combination recorded here works at once.
    reloadRules();
    // There may be no default mode at all, so the optional is tested before the ids are compared.
    const auto defaultID = AppModeTriggers::defaultModeID();
    m_isDefault = defaultID && *defaultID == m_mode->id;
    m_autoSend = m_triggers.autoSendModeIDs.contains(AppModeTriggers::modeIDString(m_mode->id));
    // The boxes are already connected and start unchecked. Setting false therefore emits nothing
    // and cannot clear a default that belongs to another mode; setting true runs the slot, which
    // writes back the value just read.
    m_default->setChecked(m_isDefault);
    m_autoSendBox->setChecked(m_autoSend);
    if (collaborators.modeShortcuts)
        collaborators.modeShortcuts->registerModeShortcut(m_mode->id);
}

// Adds a titled box to the column and returns its form; a footer, when given, goes below the box
// as a separate note. The column must already be set on a widget, because both are parented to
// that widget. The builders in turn use form->parentWidget(), which is the box, as parent for
// their controls.
QFormLayout* PowerModeEditor::section(QVBoxLayout* sections, const QString& title, const QString& footer)
{
    auto* box = new QGroupBox(title, sections->parentWidget());
    auto* form = new QFormLayout(box);
    // Set explicitly because the default growth of form fields depends on the platform style; here
    // the fields fill the width everywhere.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    sections->addWidget(box);
    if (!footer.isEmpty())
        sections->addWidget(new FormNote(footer, sections->parentWidget()));
    return form;
}

void PowerModeEditor::buildGeneral(QVBoxLayout* sections)
{
    QFormLayout* form = section(sections, tr("Général"));
    m_name = new QLineEdit(m_mode->name, form->parentWidget());
    m_name->setObjectName(QStringLiteral("powerModeName"));
    OpeningFocus::install(this, m_name);
    // textEdited fires for the user's typing and not for setText, so filling the field from code
    // does not stamp the mode as edited. Each keystroke that changes the name is saved at once.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text == m_mode->name)
            return;
        m_mode->name = text;
        touch();
    });
    form->addRow(tr("Nom"), m_name);
}

// Builds an empty container for the application rows, which reloadRules fills later, and the
// button whose menu offers applications to bind.
void PowerModeEditor::buildApps(QVBoxLayout* sections)
{
    QFormLayout* form = section(sections, tr("Applications déclencheuses"));
    auto* rows = new QWidget(form->parentWidget());
    m_appRows = new QVBoxLayout(rows);
    m_appRows->setContentsMargins(0, 0, 0, 0);
    form->addRow(rows);
    auto* assign = new MenuButton(form->parentWidget());
    assign->setObjectName(QStringLiteral("assignAppButton"));
    assign->setText(tr("Associer une app…"));
    m_appsMenu = new QMenu(assign);
    assign->setMenu(m_appsMenu);
    // Gives the menu its heading and the entry for installed applications from the start. The
    // running ones are added when the asynchronous reading ends, which may be after the menu has
    // opened.
    setRunningApps({});
    // Read again each time, so that an application opened since shows.
    connect(m_appsMenu, &QMenu::aboutToShow, this,
            [this] { startDetached(listRunningApps(QPointer<PowerModeEditor>(this), &m_triggers)); });
    form->addRow(assign);
}

// Builds an empty container for the site rows and the line to enter a new one. The button and the
// Return key both lead to addURLTrigger.
void PowerModeEditor::buildSites(QVBoxLayout* sections)
{
    QFormLayout* form =
        section(sections, tr("Sites web déclencheurs"),
                tr("Quand l'onglet actif du navigateur (Chrome, Arc, Edge, Brave…) contient cette adresse au "
                   "démarrage d'une dictée, ce mode s'active. L'adresse est lue par l'accessibilité du "
                   "navigateur, quand il l'expose."));
    auto* rows = new QWidget(form->parentWidget());
    m_siteRows = new QVBoxLayout(rows);
    m_siteRows->setContentsMargins(0, 0, 0, 0);
    form->addRow(rows);
    auto* entry = new QHBoxLayout;
    m_urlInput = new QLineEdit(form->parentWidget());
    m_urlInput->setObjectName(QStringLiteral("urlInput"));
    m_urlInput->setPlaceholderText(tr("URL du site (ex. mail.google.com)"));
    m_urlInput->setAccessibleName(tr("URL du site"));
    // Return adds the site rather than reach the sheet's default button.
    m_urlInput->installEventFilter(this);
    entry->addWidget(m_urlInput, 1);
    m_addURL = roundButton(QStringLiteral("plus.circle.fill"), palette().color(QPalette::Highlight),
                           QStringLiteral("+"), form->parentWidget());
    m_addURL->setObjectName(QStringLiteral("addURLButton"));
    m_addURL->setToolTip(tr("Ajouter ce site"));
    m_addURL->setEnabled(false);
    connect(m_addURL, &QToolButton::clicked, this, &PowerModeEditor::addURLTrigger);
    // Trims spaces and tabs at both ends only to decide whether the button is enabled: two spaces
    // keep it off, " a.com " turns it on. The field's text is left alone, and addURLTrigger
    // normalises it by itself. Clearing the field also comes through here and turns the button off
    // again.
    connect(m_urlInput, &QLineEdit::textChanged, this, [this](const QString& text) {
        QString trimmed = text;
        while (!trimmed.isEmpty() && (trimmed.front() == QLatin1Char(' ') || trimmed.front() == QLatin1Char('\t')))
            trimmed.remove(0, 1);
        while (!trimmed.isEmpty() && (trimmed.back() == QLatin1Char(' ') || trimmed.back() == QLatin1Char('\t')))
            trimmed.chop(1);
        m_addURL->setEnabled(!trimmed.isEmpty());
    });
    entry->addWidget(m_addURL);
    form->addRow(entry);
}

void PowerModeEditor::buildTranscription(QVBoxLayout* sections)
{
    QFormLayout* form = section(sections, tr("Transcription"));
    m_speech = new SpeechModelPicker(m_mode, m_models, false, form->parentWidget());
    form->addRow(m_speech);
    connect(m_speech, &SpeechModelPicker::providerChanged, this, [this](bool modelChanged) {
        touch();
        // The bool parameter hides the method of the same name, so the call needs this->. A new
        // provider that also changes the model takes the full path, including the check for a
        // missing download.
        if (modelChanged)
            this->modelChanged();
    });
    connect(m_speech, &SpeechModelPicker::modelChanged, this, &PowerModeEditor::modelChanged);
}

// Keeps the form in a member because updateEnhancement needs it to show or hide the prompt row.
void PowerModeEditor::buildEnhancement(QVBoxLayout* sections)
{
    m_enhancementForm = section(sections, tr("Amélioration IA"));
    m_enhancement = new QCheckBox(tr("Activer l'amélioration IA"), m_enhancementForm->parentWidget());
    // Set before the connection is made, so loading the stored value does not count as an edit.
    // The call at the end of the method then gives the prompt row its first visibility.
    m_enhancement->setChecked(m_mode->enableAIEnhancement);
    connect(m_enhancement, &QCheckBox::toggled, this, [this](bool on) {
        if (on == m_mode->enableAIEnhancement)
            return;
        m_mode->enableAIEnhancement = on;
        touch();
        updateEnhancement();
    });
    m_enhancementForm->addRow(m_enhancement);
    m_prompt = new PromptPresetPicker(m_mode, m_enhancementForm->parentWidget());
    connect(m_prompt, &PromptPresetPicker::chosen, this, &PowerModeEditor::touch);
    m_enhancementForm->addRow(tr("Prompt"), m_prompt);
    updateEnhancement();
}

void PowerModeEditor::buildAdvanced(QVBoxLayout* sections)
{
    QFormLayout* form =
        section(sections, tr("Avancé"),
                tr("Envoi automatique : après le collage au curseur, Tirn appuie sur Retour — le message part "
                   "tout seul (Slack, Messages…). Le raccourci du mode l'active et démarre la dictée d'un seul "
                   "geste."));
    m_default = new QCheckBox(tr("Définir comme mode par défaut"), form->parentWidget());
    m_default->setObjectName(QStringLiteral("defaultSwitch"));
    // Connected before the stored value is known; the constructor sets the box once this section
    // is built.
    connect(m_default, &QCheckBox::toggled, this, &PowerModeEditor::setDefaultMode);
    form->addRow(m_default);
    m_autoSendBox = new QCheckBox(tr("Envoi automatique (⏎ après le collage)"), form->parentWidget());
    m_autoSendBox->setObjectName(QStringLiteral("autoSendSwitch"));
    connect(m_autoSendBox, &QCheckBox::toggled, this, &PowerModeEditor::setAutoSend);
    form->addRow(m_autoSendBox);
    // The shortcut's name is derived from the mode's id, so each mode records its own combination
    // and renaming the mode does not affect it.
    m_recorder =
        new ShortcutRecorder(m_shortcuts, DictationShortcuts::modeShortcutName(m_mode->id), form->parentWidget());
    m_recorder->setTitle(tr("Raccourci du mode"));
    form->addRow(tr("Raccourci du mode :"), m_recorder);
}

// Catches Return and the keypad's Enter in the site field before the dialog sees them. Returning
// true consumes the key even when the field is empty and nothing is added; otherwise "Terminé", as
// the default button, would close the sheet.
bool PowerModeEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_urlInput && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            addURLTrigger();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Hands the picker the presets that are not in the trash, by sortOrder. If the fetch fails the
// picker keeps the presets it had, and it is refreshed either way.
void PowerModeEditor::reloadPresets()
{
    FetchDescriptor<PromptPreset> live;
    live.where = {ColumnMatch::equal(QStringLiteral("isTrashed"), false)};
    live.sortBy = {SortDescriptor<PromptPreset>::by(&PromptPreset::sortOrder)};
    if (auto presets = m_context.fetch(live))
        m_prompt->setPresets(*presets);
    m_prompt->refresh();
}

// Hides the whole prompt row, label included, while enhancement is off; the chosen prompt is not
// changed by this.
void PowerModeEditor::updateEnhancement()
{
    m_enhancementForm->setRowVisible(m_prompt, m_mode->enableAIEnhancement);
    m_prompt->refresh();
}

// Called after a field of m_mode has been changed. The stamp comes before the save, so that the
// saved record carries it.
void PowerModeEditor::touch()
{
    markEdited(*m_mode);
    // A failed save leaves the change in the context; the next save takes it along.
    (void)m_context.save();
}

// The new model is stamped and saved before the download is asked for, so the choice does not wait
// for the download.
void PowerModeEditor::modelChanged()
{
    touch();
    m_models.startDownloadIfMissing(*m_mode, m_context);
}

// Reads this mode's rules from m_triggers and rebuilds both groups of rows from nothing. Whatever
// changes the tables calls this afterwards, so the rows need no updating one by one.
void PowerModeEditor::reloadRules()
{
    m_appRules = m_triggers.bundleIDs(m_mode->id);
    m_urlRules = m_triggers.urlPatterns(m_mode->id);
    auto clear = [](QVBoxLayout* rows) {
        while (QLayoutItem* item = rows->takeAt(0)) {
            if (QWidget* widget = item->widget()) {
                // deleteLater leaves the widget in place until the event loop runs; hiding it
                // keeps the old row from showing among the new ones meanwhile.
                widget->hide();
                widget->deleteLater();
            }
            // takeAt hands the layout item over to the caller. Deleting it does not delete the
            // widget, which is dealt with above.
            delete item;
        }
    };
    // Builds one row out of a label and a removal button. The key is what the tables are searched
    // by, and the name is what a screen reader says; for an application the two can differ, for a
    // site they are the same pattern. The remove callable and the key are copied into the
    // connection, so they do not depend on the loop that made the row.
    auto addRow = [this](QVBoxLayout* rows, const QString& key, const QString& name, QLabel* label, const QString& help,
                         auto remove) {
        auto* row = new QWidget(rows->parentWidget());
        row->setProperty("key", key);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        label->setParent(row);
        layout->addWidget(label);
        layout->addStretch(1);
        QToolButton* button =
            roundButton(QStringLiteral("minus.circle.fill"), QColor(255, 59, 48), QStringLiteral("−"), row);
        button->setToolTip(help);
        // Each row's button says which application or site it takes off.
        button->setAccessibleName(QStringLiteral("%1 — %2").arg(help, name));
        // Queued: the removal rebuilds the rows, this button's among them.
        connect(
            button, &QToolButton::clicked, this, [remove, key] { remove(key); }, Qt::QueuedConnection);
        layout->addWidget(button);
        rows->addWidget(row);
    };
    clear(m_appRows);
    for (const QString& bundleID : m_appRules) {
        auto* label = new QLabel(m_triggers.displayName(bundleID));
        // Application names come from outside, so one that contains markup is shown as written
        // instead of being rendered as rich text.
        label->setTextFormat(Qt::PlainText);
        addRow(m_appRows, bundleID, label->text(), label, tr("Retirer cette app"),
               [this](const QString& key) { removeTriggerApp(key); });
    }
    clear(m_siteRows);
    for (const QString& pattern : m_urlRules) {
        // addRow expects a QLabel, so an empty one serves as the container for the globe and the
        // pattern.
        auto* label = new QLabel;
        auto* inner = new QHBoxLayout(label);
        inner->setContentsMargins(0, 0, 0, 0);
        auto* globe = new QLabel(label);
        globe->setPixmap(SymbolIcons::glyph(QStringLiteral("globe"), palette().color(QPalette::WindowText), 14,
                                            devicePixelRatioF()));
        inner->addWidget(globe);
        auto* text = new QLabel(pattern, label);
        text->setTextFormat(Qt::PlainText);
        inner->addWidget(text);
        // A QLabel takes its size from its own content, which is empty here, and not from a layout
        // placed inside it. Without this minimum the row could squeeze the globe and the pattern
        // to nothing.
        label->setMinimumSize(inner->sizeHint());
        addRow(m_siteRows, pattern, pattern, label, tr("Retirer ce site"),
               [this](const QString& key) { removeURLTrigger(key); });
    }
}

// The table maps an application to one mode id, so inserting replaces the previous value: an
// application bound to mode A and assigned here to mode B has only B afterwards. Reached from the
// menu of running applications and from the chooser.
void PowerModeEditor::assignTriggerApp(const QString& bundleID)
{
    // One mode per application: binding it here takes it from any other mode.
    m_triggers.table.insert(bundleID, AppModeTriggers::modeIDString(m_mode->id));
    m_triggers.save();
    reloadRules();
}

void PowerModeEditor::removeTriggerApp(const QString& bundleID)
{
    m_triggers.table.remove(bundleID);
    m_triggers.save();
    reloadRules();
}

// The Return key gets here even while the add button is disabled, so the empty case is tested
// again, on the normalised text. An entry that normalises to nothing stays in the field. A
// successful one clears it, which also disables the button.
void PowerModeEditor::addURLTrigger()
{
    const QString pattern = AppModeTriggers::normalizeURLPattern(m_urlInput->text());
    if (pattern.isEmpty())
        return;
    m_triggers.setURLTrigger(pattern, m_mode->id);
    m_urlInput->clear();
    reloadRules();
}

// The pattern comes from the row's key, which was read from the rules, so it is used as it is and
// not normalised again.
void PowerModeEditor::removeURLTrigger(const QString& pattern)
{
    m_triggers.urlTable.remove(pattern);
    m_triggers.save();
    reloadRules();
}

// There is a single default for all modes: turning it on here replaces the previous one, and
// turning it off leaves no default at all.
void PowerModeEditor::setDefaultMode(bool on)
{
    m_isDefault = on;
    AppModeTriggers::setDefaultModeID(on ? std::optional<QUuid>(m_mode->id) : std::nullopt);
}

// Automatic sending is a set of mode ids kept with the triggers, not a field of the mode, so the
// mode is not stamped as edited. The id must be written by modeIDString, the form in which the
// constructor looks it up.
void PowerModeEditor::setAutoSend(bool on)
{
    m_autoSend = on;
    const QString id = AppModeTriggers::modeIDString(m_mode->id);
    if (on)
        m_triggers.autoSendModeIDs.insert(id);
    else
        m_triggers.autoSendModeIDs.remove(id);
    m_triggers.save();
}

// Opens the chooser without waiting for it; the choice arrives later through the signal, and the
// chooser deletes itself on closing. The chosen id is tested again here, so an empty one or this
// program's own binds nothing.
void PowerModeEditor::pickTriggerApp()
{
    QStringList own{QStringLiteral("tirn")};
    if (const QString name = QGuiApplication::desktopFileName(); !name.isEmpty())
        own.append(name);
    auto* chooser = new InstalledAppChooser(PlatformLoader::shared().applicationEntries(), own, this);
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    connect(chooser, &InstalledAppChooser::chosen, this, [this](const QString& id) {
        if (!id.isEmpty() && !isOwnDesktopID(id))
            assignTriggerApp(id);
    });
    chooser->open();
}

// The sheet can be closed while the list is being read, so it is held by a weak pointer and tested
// after the wait. The triggers are held by a plain pointer and must outlive the reading.
QCoro::Task<> PowerModeEditor::listRunningApps(QPointer<PowerModeEditor> editor, AppModeTriggers* triggers)
{
    const QList<RunningApplication> apps = co_await triggers->runningApps();
    if (editor)
        editor->setRunningApps(apps);
}

// Rebuilds the menu completely, so a later reading replaces an earlier one instead of adding to
// it. Applications without an id, which could not be bound, and this program itself are skipped;
// m_runningApps keeps exactly those offered.
void PowerModeEditor::setRunningApps(const QList<RunningApplication>& apps)
{
    m_runningApps.clear();
    m_appsMenu->clear();
    m_appsMenu->addSection(tr("Apps en cours d'exécution"));
    for (const RunningApplication& app : apps) {
        const QString bundleID = app.bundleIdentifier;
        if (bundleID.isEmpty() || app.isOwnProcess || isOwnDesktopID(bundleID))
            continue;
        m_runningApps.append(app);
        // In a menu text a single ampersand marks the shortcut letter and is not shown, so it is
        // doubled: "R&D" becomes "R&&D" and reads "R&D". The name is copied first because replace
        // works in place.
        QAction* item = m_appsMenu->addAction(QString(app.name).replace(QLatin1Char('&'), QStringLiteral("&&")));
        item->setData(bundleID);
        // The id is captured by value, since the entry can be chosen long after this loop has
        // ended.
        connect(item, &QAction::triggered, this, [this, bundleID] { assignTriggerApp(bundleID); });
    }
    m_appsMenu->addSeparator();
    // clear() above removed this entry too, so it is added again after each reading. It stays
    // available when no running application can be listed.
    QAction* pick = m_appsMenu->addAction(tr("Choisir parmi les applications installées…"));
    pick->setObjectName(QStringLiteral("pickInstalledApp"));
    ElidedPickerStyle::keepWhole(pick);
    connect(pick, &QAction::triggered, this, &PowerModeEditor::pickTriggerApp);
}

} // namespace tirn
