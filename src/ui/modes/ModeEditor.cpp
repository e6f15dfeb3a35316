/*
 * Lays out a scrolling form for one mode and carries values both ways between its widgets and the
 * shared record. The constructor builds the sections top to bottom, then fills the finished
 * widgets through updateVisibility, updateGlyphs and reloadTriggerApps. For the fields written
 * here, a widget's signal leads to a comparison with the record, then to the assignment, then to
 * touch, which stamps and saves. Toggles, name and language are refilled from the record under
 * signal blockers. Trigger applications take another path: they are read from and saved to
 * m_triggers, and the running ones arrive through a detached coroutine.
 */
#include "ui/modes/ModeEditor.h"

#include "base/Detached.h"
#include "dictation/AppModeTriggers.h"
#include "model/PromptPreset.h"
#include "model/SyncEditable.h"
#include "model/TranscriptionMode.h"
#include "model/TranscriptionProvider.h"
#include "model/store/ModelContext.h"
#include "speech/SystemRecognizer.h"
#include "ui/common/AIModelPicker.h"
#include "ui/common/ColorSwatchPicker.h"
#include "ui/common/FormNote.h"
#include "ui/common/GlyphLabel.h"
#include "ui/common/IconPicker.h"
#include "ui/common/MenuButton.h"
#include "ui/common/ModeIconBadge.h"
#include "ui/common/PromptPresetPicker.h"
#include "ui/common/SpeechModelPicker.h"
#include "ui/common/SymbolIcons.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tirn {

namespace {

// The characters a picker shows at the least; the form gives it more when it has room.
constexpr int kPickerMinimumCharacters = 16;

// Language codes and their names, shown as they are in every interface language.
const std::pair<const char*, const char*> kLanguages[] = {
    {"auto", "Détection automatique"},
    {"fr-CA", "Français (Canada)"},
    {"fr-FR", "Français (France)"},
    {"en-US", "English (US)"},
    {"en-CA", "English (Canada)"},
    {"en-GB", "English (UK)"},
    {"es-ES", "Español"},
    {"de-DE", "Deutsch"},
    {"it-IT", "Italiano"},
    {"pt-BR", "Português (Brasil)"},
};

// Whether the engine can transcribe in the language; the cloud and other on-device engines
// take them all.
bool engineTakesLanguage(TranscriptionProvider provider, const QString& code)
{
    // The recogniser is asked only for the apple provider; with parakeet, "de-DE" is accepted
    // without a look at it.
    return provider != TranscriptionProvider::apple || SystemRecognizer::supportsLanguage(code);
}

// The languages offered for the engine, as (code, name): "auto" is the engine's own language
// for the system recogniser, which does not detect one.
QList<QPair<QString, QString>> offeredLanguages(TranscriptionProvider provider)
{
    // The result keeps the order of kLanguages, so two calls for the same engine can be compared
    // item by item in fillLanguages.
    QList<QPair<QString, QString>> offered;
    for (const auto& [code, name] : kLanguages) {
        const QString id = QString::fromLatin1(code);
        if (!engineTakesLanguage(provider, id))
            continue;
        // The names hold accented letters and need UTF-8 decoding; the codes are plain ASCII.
        QString label = QString::fromUtf8(name);
        // Only the label changes. The code stays "auto", so the record holds the same value
        // whichever engine is chosen.
        if (id == QLatin1String("auto") && provider == TranscriptionProvider::apple)
            label = QCoreApplication::translate("tirn::ModeEditor", "Automatique — English (US)");
        offered.append({id, label});
    }
    return offered;
}

} // namespace

// The context and the trigger table are kept as references and must outlive the editor. The mode
// parameter is empty once moved from, so the body reads m_mode.
ModeEditor::ModeEditor(std::shared_ptr<TranscriptionMode> mode, Collaborators collaborators,
                       std::function<void()> onDelete, QWidget* parent)
    : QScrollArea(parent),
      m_mode(std::move(mode)),
      m_context(collaborators.context),
      m_triggers(collaborators.triggers),
      m_onDelete(std::move(onDelete))
{
    setObjectName(QStringLiteral("modeEditor"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(this);
    m_sections = new QVBoxLayout(content);
    m_sections->setContentsMargins(16, 12, 16, 16);
    m_sections->setSpacing(14);
    // This has to come before the build functions: section() takes widget() as the parent of its
    // boxes.
    setWidget(content);

    // The order of these calls is the order of the sections on screen, since each box is appended
    // to m_sections. The speech picker must exist before buildTranscription, which moves it into
    // its box and connects to it.
    buildIdentity();
    m_speech = new SpeechModelPicker(m_mode, collaborators.models, true, content);
    buildTranscription();
    buildDictionaryAndKeyboard();
    buildEnhancement();
    buildTriggers();
    buildIcon();
    buildColours();

    auto* remove = new QPushButton(tr("Supprimer ce mode"), content);
    remove->setObjectName(QStringLiteral("deleteModeButton"));
    remove->setStyleSheet(QStringLiteral("color: #d70015;"));
    // An empty onDelete is allowed; the click then does nothing.
    connect(remove, &QPushButton::clicked, this, [this] {
        if (m_onDelete)
            m_onDelete();
    });
    m_sections->addWidget(remove, 0, Qt::AlignLeft);
    m_sections->addStretch(1);
    // A picker is as wide as the form makes it, not as wide as its longest choice: the
    // editor then fits the narrowest window without scrolling sideways.
    for (QComboBox* picker : content->findChildren<QComboBox*>()) {
        // findChildren searches every depth, so combo boxes nested inside other widgets are
        // reached too, but only those that exist by now: the loop must stay after the build calls.
        picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        picker->setMinimumContentsLength(kPickerMinimumCharacters);
    }

    // These calls use the forms, pickers and labels without null checks, so they can only run once
    // every section is built.
    updateVisibility();
    updateGlyphs();
    reloadTriggerApps();
    // The first listing starts now so that the menu can have entries before it is first opened;
    // the constructor does not wait for the answer.
    startDetached(listRunningApps(QPointer<ModeEditor>(this), &m_triggers));
}

// Hands the new form back through the reference, so a caller can pass a member such as
// m_dictionaryForm and have it filled directly. The returned box is also the form's
// parentWidget(), the parent for the row widgets. A footer goes under the box, not inside it.
QWidget* ModeEditor::section(const QString& title, QFormLayout*& form, const QString& footer)
{
    auto* box = new QGroupBox(title, widget());
    form = new QFormLayout(box);
    // Fields stretch with the form, which is what gives the pickers more than their small minimum
    // width.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_sections->addWidget(box);
    if (!footer.isEmpty())
        m_sections->addWidget(new FormNote(footer, widget()));
    return box;
}

// Binds a check box to one bool of the record through a pointer to member, so a single handler
// serves each such setting.
QCheckBox* ModeEditor::addToggle(QFormLayout* form, const QString& text, bool TranscriptionMode::*field)
{
    auto* toggle = new QCheckBox(text, form->parentWidget());
    // Set before the connection is made, so showing the stored value does not run the handler.
    toggle->setChecked(m_mode.get()->*field);
    connect(toggle, &QCheckBox::toggled, this, [this, field](bool on) {
        if (m_mode.get()->*field == on)
            return;
        m_mode.get()->*field = on;
        touch();
        // A toggle can govern other rows: turning on liveTranscription, for example, brings up the
        // row for liveInsertsDirectly.
        updateVisibility();
    });
    form->addRow(toggle);
    // updateVisibility walks this list to put each box back to its field's value, so a toggle
    // added here needs no refresh code of its own.
    m_toggles.emplace_back(toggle, field);
    return toggle;
}

void ModeEditor::buildIdentity()
{
    QFormLayout* form = nullptr;
    section(tr("Identité"), form);
    m_name = new QLineEdit(m_mode->name, form->parentWidget());
    m_name->setObjectName(QStringLiteral("modeNameField"));
    // A long name shows its beginning, not its end.
    m_name->setCursorPosition(0);
    // textEdited comes from the user's typing only, not from setText, so refresh() can replace the
    // text without writing to the record. Each keystroke that changes the name is saved.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text == m_mode->name)
            return;
        m_mode->name = text;
        touch();
    });
    form->addRow(tr("Nom"), m_name);
}

void ModeEditor::buildTranscription()
{
    QFormLayout* outer = nullptr;
    QWidget* box = section(tr("Transcription"), outer);
    // The picker was created with the content widget as its parent, before this box existed.
    m_speech->setParent(box);
    outer->addRow(m_speech);
    // The section's own rows go under the pickers', in one column of labels.
    m_transcriptionForm = m_speech->form();
    connect(m_speech, &SpeechModelPicker::providerChanged, this, [this](bool modelChanged) {
        // A language the new engine cannot do gives way to the engine's automatic choice.
        if (!engineTakesLanguage(m_mode->transcriptionProvider(), m_mode->language))
            m_mode->language = QStringLiteral("auto");
        // This save covers a change of engine alone. When the model changed as well,
        // modelChanged() saves again before it turns to the download.
        touch();
        // The lambda's parameter hides the method of the same name, hence the explicit this->.
        if (modelChanged)
            this->modelChanged();
        // Refills the language box, so a language just replaced by "auto" shows its new value at
        // once.
        updateVisibility();
    });
    connect(m_speech, &SpeechModelPicker::modelChanged, this, [this] {
        modelChanged();
        updateVisibility();
    });
    // A new chunk window takes the same save and download check as a new model, but no row's
    // visibility hangs on it, so updateVisibility is not called.
    connect(m_speech, &SpeechModelPicker::chunkWindowChanged, this, &ModeEditor::modelChanged);

    m_language = new QComboBox(box);
    m_language->setObjectName(QStringLiteral("languageBox"));
    // fillLanguages casts the box's model to QStandardItemModel to set the flags of single items,
    // so the type set here must stay. The box owns the model.
    m_language->setModel(new QStandardItemModel(m_language));
    // activated reports the user's choices and not setCurrentIndex calls, but it also fires when
    // the current entry is picked again; the comparison keeps that from counting as an edit.
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        const QString code = m_language->itemData(index).toString();
        if (code == m_mode->language)
            return;
        m_mode->language = code;
        touch();
    });
    m_transcriptionForm->addRow(tr("Langue"), m_language);
    // What an engine that runs here keeps here, and what still leaves the computer.
    m_onDeviceNote =
        new FormNote(tr("Avec un moteur local, ta voix reste sur cet ordinateur. Le texte des dictées peut encore "
                        "partir chez le fournisseur d'IA, dès que sa clé est enregistrée et que tu l'as accepté : "
                        "si l'amélioration IA de ce mode est activée, quand « Améliorer automatiquement les dictées "
                        "difficiles » (Réglages, activé par défaut) corrige une dictée à la voix faible ou bruitée, "
                        "et pour le classement des dictées par catégorie, par lots de vingt. Pour tout garder ici : "
                        "laisse l'amélioration IA désactivée, décoche ce réglage et n'enregistre pas de clé pour le "
                        "fournisseur choisi pour la « Classification » (Réglages › Intelligence artificielle)."),
                     box);
    m_onDeviceNote->setObjectName(QStringLiteral("onDeviceNote"));
    m_transcriptionForm->addRow(m_onDeviceNote);
    // No pointer is kept because no rule shows or hides this row; m_toggles still keeps its state
    // in step.
    addToggle(m_transcriptionForm, tr("Retirer les silences (VAD local)"), &TranscriptionMode::trimSilence);
    m_liveTranscription =
        addToggle(m_transcriptionForm, tr("Transcription en direct"), &TranscriptionMode::liveTranscription);
    m_liveInserts =
        addToggle(m_transcriptionForm, tr("Écrire au fil de l'eau"), &TranscriptionMode::liveInsertsDirectly);
    m_liveNote =
        new FormNote(tr("Sur le téléphone, les mots s'écrivent à mesure que tu parles — dans le champ visé par le "
                        "clavier Tirn, directement dans la note, et sur les ordinateurs jumelés : cet ordinateur "
                        "reçoit le texte au fil de l'eau si « Coller automatiquement au curseur » y est activé. Les "
                        "dictées faites SUR cet ordinateur ne sont pas encore concernées."),
                     box);
    m_transcriptionForm->addRow(m_liveNote);
}

void ModeEditor::buildDictionaryAndKeyboard()
{
    section(tr("Dictionnaire"), m_dictionaryForm);
    // Kept, with its note, because updateVisibility hides both for parakeet. The replacements
    // toggle below works on the finished text and stays visible for each engine.
    m_dictionaryBias =
        addToggle(m_dictionaryForm, tr("Envoyer le dictionnaire"), &TranscriptionMode::sendsDictionaryBias);
    m_dictionaryBiasNote =
        new FormNote(tr("Le vocabulaire du dictionnaire guide l'orthographe des termes pendant la transcription."),
                     m_dictionaryForm->parentWidget());
    m_dictionaryForm->addRow(m_dictionaryBiasNote);
    addToggle(m_dictionaryForm, tr("Appliquer les remplacements"), &TranscriptionMode::appliesDictionaryReplacements);
    m_dictionaryForm->addRow(
        new FormNote(tr("Les remplacements du dictionnaire corrigent le texte après la transcription."),
                     m_dictionaryForm->parentWidget()));

    QFormLayout* keyboard = nullptr;
    section(tr("Clavier Tirn"), keyboard);
    addToggle(keyboard, tr("Touche Entrée après la dictée"), &TranscriptionMode::sendsReturnAfterInsert);
    keyboard->addRow(
        new FormNote(tr("Sur le téléphone, le clavier Tirn envoie un saut de ligne juste après avoir inséré la "
                        "dictée : dans un champ de message ou de recherche, ça l'envoie directement. Sans effet "
                        "sur cet ordinateur."),
                     keyboard->parentWidget()));
}

void ModeEditor::buildEnhancement()
{
    section(tr("Amélioration IA"), m_enhancementForm);
    m_enhancement =
        addToggle(m_enhancementForm, tr("Activer l'amélioration IA"), &TranscriptionMode::enableAIEnhancement);
    // The editor assigns no field for this picker or the prompt picker: both are given the record
    // itself, and their chosen signal leads only to the stamp and save.
    m_aiModel = new AIModelPicker(m_mode, m_enhancementForm->parentWidget());
    connect(m_aiModel, &AIModelPicker::chosen, this, &ModeEditor::touch);
    m_enhancementForm->addRow(tr("Modèle IA"), m_aiModel);
    m_prompt = new PromptPresetPicker(m_mode, m_enhancementForm->parentWidget());
    connect(m_prompt, &PromptPresetPicker::chosen, this, &ModeEditor::touch);
    m_enhancementForm->addRow(tr("Prompt"), m_prompt);
}

void ModeEditor::buildTriggers()
{
    QFormLayout* form = nullptr;
    QWidget* box =
        section(tr("Applications déclencheuses (cet ordinateur)"), form,
                tr("Quand une de ces apps passe au premier plan, Tirn bascule automatiquement sur ce mode — ex. "
                   "Mail → formel, Slack → détendu."));
    // The rows get a widget and layout of their own, so reloadTriggerApps can empty and refill
    // them without disturbing the button below.
    auto* rows = new QWidget(box);
    m_triggerRows = new QVBoxLayout(rows);
    m_triggerRows->setContentsMargins(0, 0, 0, 0);
    form->addRow(rows);
    auto* assign = new MenuButton(box);
    assign->setObjectName(QStringLiteral("assignAppButton"));
    assign->setText(tr("Associer une app ouverte…"));
    // One menu lives as long as the button. It may open with the earlier entries, which
    // setRunningApps replaces when the new list comes in.
    m_appsMenu = new QMenu(assign);
    assign->setMenu(m_appsMenu);
    // The list is asked again each time, so that an application opened since shows.
    connect(m_appsMenu, &QMenu::aboutToShow, this,
            [this] { startDetached(listRunningApps(QPointer<ModeEditor>(this), &m_triggers)); });
    form->addRow(assign);
}

void ModeEditor::buildIcon()
{
    QFormLayout* form = nullptr;
    QWidget* box = section(tr("Icône"), form);
    m_badge = ModeIconBadge::forMode(*m_mode, 56, 12, box);
    // Equal stretches on both sides keep the badge centred.
    auto* badgeRow = new QHBoxLayout;
    badgeRow->setContentsMargins(0, 2, 0, 2);
    badgeRow->addStretch(1);
    badgeRow->addWidget(m_badge);
    badgeRow->addStretch(1);
    form->addRow(badgeRow);

    auto* header = new QHBoxLayout;
    m_symbolToggle = new QToolButton(box);
    m_symbolToggle->setObjectName(QStringLiteral("symbolDisclosure"));
    m_symbolToggle->setText(tr("Symbole"));
    m_symbolToggle->setCheckable(true);
    m_symbolToggle->setAutoRaise(true);
    m_symbolToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_symbolToggle->setArrowType(Qt::RightArrow);
    connect(m_symbolToggle, &QToolButton::toggled, this, &ModeEditor::setIconGridExpanded);
    m_symbolGlyph = new QLabel(box);
    m_symbolGlyph->setObjectName(QStringLiteral("symbolGlyph"));
    header->addWidget(m_symbolToggle);
    header->addStretch(1);
    header->addWidget(m_symbolGlyph);
    form->addRow(header);
    // Stays empty until the first unfolding and holds the grid's place under the header row.
    m_iconLayout = new QVBoxLayout;
    m_iconLayout->setContentsMargins(0, 4, 0, 4);
    form->addRow(m_iconLayout);
}

// Builds two sections with one local form pointer, which the second section() call points at the
// new form. Both swatch pickers end in pickColour and differ only in the field they pass.
void ModeEditor::buildColours()
{
    QFormLayout* form = nullptr;
    section(tr("Couleur du symbole"), form);
    m_foreground = new ColorSwatchPicker(7, form->parentWidget());
    m_foreground->setObjectName(QStringLiteral("foregroundSwatches"));
    m_foreground->setPurpose(tr("couleur du symbole"));
    connect(m_foreground, &ColorSwatchPicker::picked, this,
            [this](const QString& key) { pickColour(&TranscriptionMode::iconForegroundColorRaw, key); });
    form->addRow(m_foreground);
    section(tr("Couleur du fond"), form);
    m_background = new ColorSwatchPicker(7, form->parentWidget());
    m_background->setObjectName(QStringLiteral("backgroundSwatches"));
    m_background->setPurpose(tr("couleur du fond"));
    connect(m_background, &ColorSwatchPicker::picked, this,
            [this](const QString& key) { pickColour(&TranscriptionMode::iconBackgroundColorRaw, key); });
    form->addRow(m_background);
}

void ModeEditor::setPresets(const std::vector<std::shared_ptr<PromptPreset>>& presets)
{
    m_prompt->setPresets(presets);
}

void ModeEditor::refresh()
{
    // The text is set only when it differs, because setText moves the cursor to the end and would
    // disturb someone typing in the field.
    if (m_name->text() != m_mode->name) {
        const QSignalBlocker block(m_name);
        m_name->setText(m_mode->name);
    }
    m_speech->refresh();
    updateVisibility();
    updateGlyphs();
}

// Callers change the field first and then call this, so that the new value and its stamp go into
// the same save.
void ModeEditor::touch()
{
    markEdited(*m_mode);
    // A failed save leaves the change in the context; the next save takes it along.
    (void)m_context.save();
}

// The record already holds the new model and has been through a save when the choice object
// receives it for the download check.
void ModeEditor::modelChanged()
{
    touch();
    m_speech->choice().startDownloadIfMissing(*m_mode, m_context);
}

// Holds the rules for which rows show, and rewrites the toggles, languages and pickers from the
// record. It changes no field itself, so it can be called after any change.
void ModeEditor::updateVisibility()
{
    for (const auto& [toggle, field] : m_toggles) {
        // The state being set is the record's own, so there is no edit to report.
        const QSignalBlocker block(toggle);
        toggle->setChecked(m_mode.get()->*field);
    }
    const TranscriptionProvider provider = m_mode->transcriptionProvider();
    fillLanguages(provider);
    m_transcriptionForm->setRowVisible(m_liveTranscription, provider == TranscriptionProvider::apple);
    m_transcriptionForm->setRowVisible(m_liveInserts, m_mode->liveTranscription);
    m_transcriptionForm->setRowVisible(m_liveNote, m_mode->liveTranscription);
    m_transcriptionForm->setRowVisible(m_onDeviceNote, transcription_provider::isOnDevice(provider));
    // Hiding a row leaves its stored value alone: a mode moved to parakeet and back finds its
    // dictionary setting as it was.
    const bool bias = provider != TranscriptionProvider::parakeet;
    m_dictionaryForm->setRowVisible(m_dictionaryBias, bias);
    m_dictionaryForm->setRowVisible(m_dictionaryBiasNote, bias);
    m_enhancementForm->setRowVisible(m_aiModel, m_mode->enableAIEnhancement);
    m_enhancementForm->setRowVisible(m_prompt, m_mode->enableAIEnhancement);
    m_aiModel->refresh();
    m_prompt->refresh();
}

// Rebuilds the language box for the engine and selects the mode's language, adding an entry for it
// when the engine does not offer it.
void ModeEditor::fillLanguages(TranscriptionProvider provider)
{
    QList<QPair<QString, QString>> items = offeredLanguages(provider);
    // A stored language the engine cannot do (chosen on another device, or before) shows as it
    // is, but cannot be picked again.
    const bool unsupported =
        std::none_of(items.cbegin(), items.cend(), [&](const auto& item) { return item.first == m_mode->language; });
    if (unsupported) {
        // A code in kLanguages gets its name: "de-DE", when refused, shows as "Deutsch" with the
        // suffix. A code missing from the table, such as "ja-JP", is shown raw.
        QString name = m_mode->language;
        for (const auto& [code, known] : kLanguages)
            if (QString::fromLatin1(code) == name)
                name = QString::fromUtf8(known);
        // Appended last, which the lookup by rowCount() - 1 below relies on.
        items.append({m_mode->language, name + tr(" — non prise en charge par ce moteur")});
    }
    // Reads back what the box shows now. updateVisibility runs after each toggle, and an unchanged
    // list is then left as it is. The suffix makes a refused language's entry differ from its
    // normal one, so a change of support always leads to a rebuild.
    QList<QPair<QString, QString>> shown;
    for (int i = 0; i < m_language->count(); ++i)
        shown.append({m_language->itemData(i).toString(), m_language->itemText(i)});
    const QSignalBlocker block(m_language);
    if (shown != items) {
        auto* model = static_cast<QStandardItemModel*>(m_language->model());
        model->clear();
        for (const auto& [code, name] : items) {
            auto* item = new QStandardItem(name);
            // UserRole is the role that itemData and findData read by default.
            item->setData(code, Qt::UserRole);
            model->appendRow(item);
        }
        // Without ItemIsEnabled the entry is greyed out and cannot be picked, yet setCurrentIndex
        // can still make it the current one.
        if (unsupported)
            model->item(model->rowCount() - 1)->setFlags(Qt::ItemIsSelectable);
    }
    // Runs even when the list was kept, as the mode's language may have changed within it. The
    // language is in the list by now, either offered or appended.
    m_language->setCurrentIndex(m_language->findData(m_mode->language));
}

void ModeEditor::updateGlyphs()
{
    m_badge->setMode(m_mode.get());
    // An emoji takes precedence over the symbol; the symbol is drawn only when emojiCharacter
    // yields nothing.
    if (const auto emoji = GlyphLabel::emojiCharacter(m_mode->emoji)) {
        // A QLabel holds either text or a pixmap, and setting one drops the other. The unused kind
        // is therefore cleared first; in the reverse order the clearing would wipe the new
        // content.
        m_symbolGlyph->setPixmap(QPixmap());
        m_symbolGlyph->setText(*emoji);
    } else {
        // The empty text is also what symbolRowText() returns while a symbol shows.
        m_symbolGlyph->setText(QString());
        m_symbolGlyph->setPixmap(
            SymbolIcons::glyph(m_mode->icon, palette().color(QPalette::PlaceholderText), 18, devicePixelRatioF()));
    }
    m_foreground->setSelection(m_mode->iconForegroundColorRaw);
    m_background->setSelection(m_mode->iconBackgroundColorRaw);
    // The grid is null until first unfolded; setIconGridExpanded gives it the current selection
    // when it builds it.
    if (m_iconGrid)
        m_iconGrid->setSelection(m_mode->icon);
}

bool ModeEditor::isIconGridExpanded() const
{
    // isHidden() tells whether the grid itself was folded away. isVisible() would also be false
    // whenever the editor or one of its parents is not on screen.
    return m_iconGrid && !m_iconGrid->isHidden();
}

QString ModeEditor::symbolRowText() const
{
    return m_symbolGlyph->text();
}

void ModeEditor::setIconGridExpanded(bool expanded)
{
    if (expanded && !m_iconGrid) {
        // The grid is long: it is only built for a user who opens it.
        m_iconGrid = new IconPicker(m_symbolToggle->parentWidget());
        m_iconGrid->setObjectName(QStringLiteral("iconGrid"));
        m_iconGrid->setSelection(m_mode->icon);
        connect(m_iconGrid, &IconPicker::picked, this, &ModeEditor::pickSymbol);
        m_iconLayout->addWidget(m_iconGrid);
    }
    // Folding before the first unfolding finds no grid and only sets the button.
    if (m_iconGrid)
        m_iconGrid->setVisible(expanded);
    // This runs from the button's toggled signal and from direct calls. The blocker lets a direct
    // call set the button without coming back into this function.
    const QSignalBlocker block(m_symbolToggle);
    m_symbolToggle->setChecked(expanded);
    m_symbolToggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
}

void ModeEditor::pickSymbol(const QString& symbol)
{
    // Picking the current symbol again saves nothing and leaves the grid open.
    if (symbol == m_mode->icon)
        return;
    m_mode->icon = symbol;
    // The grid is hidden, not deleted, so it outlives the handling of its own picked signal.
    setIconGridExpanded(false);
    touch();
    updateGlyphs();
}

// The pointer to member selects the symbol's or the background's colour; updateGlyphs then passes
// the changed mode to the badge and the selection to both swatch pickers.
void ModeEditor::pickColour(QString TranscriptionMode::*field, const QString& key)
{
    if (m_mode.get()->*field == key)
        return;
    m_mode.get()->*field = key;
    touch();
    updateGlyphs();
}

void ModeEditor::reloadTriggerApps()
{
    // Read again from the table each time, so the rows follow the table and not the previous list.
    m_triggerBundleIDs = m_triggers.bundleIDs(m_mode->id);
    // takeAt only detaches an item from the layout, so the widget and the item each have to be
    // deleted. It returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = m_triggerRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString& bundleID : m_triggerBundleIDs) {
        auto* row = new QWidget(m_triggerRows->parentWidget());
        row->setObjectName(QStringLiteral("triggerApp:") + bundleID);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new QLabel(m_triggers.displayName(bundleID), row));
        layout->addStretch(1);
        auto* remove = new QToolButton(row);
        remove->setAutoRaise(true);
        remove->setToolTip(tr("Retirer cette app"));
        // When the symbol set lacks this glyph, the button shows a minus sign as text instead of
        // staying blank.
        if (SymbolIcons::knows(QStringLiteral("minus.circle.fill")))
            remove->setIcon(QIcon(
                SymbolIcons::glyph(QStringLiteral("minus.circle.fill"), QColor(255, 59, 48), 16, devicePixelRatioF())));
        else
            remove->setText(QStringLiteral("\u2212"));
        // Queued: the removal rebuilds the rows, this button's among them.
        connect(
            remove, &QToolButton::clicked, this, [this, bundleID] { removeTriggerApp(bundleID); },
            Qt::QueuedConnection);
        layout->addWidget(remove);
        m_triggerRows->addWidget(row);
    }
}

void ModeEditor::assignTriggerApp(const QString& bundleID)
{
    // One mode per application: binding it here takes it from any other mode.
    m_triggers.table.insert(bundleID, AppModeTriggers::modeIDString(m_mode->id));
    m_triggers.save();
    reloadTriggerApps();
    // Emitted last, so that listeners find the table and the rows already changed.
    Q_EMIT triggerAppsChanged();
}

void ModeEditor::removeTriggerApp(const QString& bundleID)
{
    // The entry goes by application alone, without a look at which mode it names.
    m_triggers.table.remove(bundleID);
    m_triggers.save();
    reloadTriggerApps();
    Q_EMIT triggerAppsChanged();
}

// Static, with a guarded pointer in place of this, because the editor can be deleted while the
// answer is awaited. The result is then dropped.
QCoro::Task<> ModeEditor::listRunningApps(QPointer<ModeEditor> editor, AppModeTriggers* triggers)
{
    const QList<RunningApplication> apps = co_await triggers->runningApps();
    if (editor)
        editor->setRunningApps(apps);
}

void ModeEditor::setRunningApps(const QList<RunningApplication>& apps)
{
    m_runningApps = apps;
    // Clearing also deletes the actions the menu owns, and their connections go with them.
    m_appsMenu->clear();
    for (const RunningApplication& app : apps) {
        const QString bundleID = app.bundleIdentifier;
        // Without an identifier there is no key for the trigger table. Such an application gets no
        // menu entry but stays in m_runningApps, so that list can be longer than the menu.
        if (bundleID.isEmpty())
            continue;
        // A single & in a menu text marks a shortcut letter: "R&D" is passed as "R&&D" and shows
        // as "R&D". replace works in place, hence the copy.
        QAction* item = m_appsMenu->addAction(QString(app.name).replace(QLatin1Char('&'), QStringLiteral("&&")));
        item->setData(bundleID);
        connect(item, &QAction::triggered, this, [this, bundleID] { assignTriggerApp(bundleID); });
    }
}

} // namespace tirn
