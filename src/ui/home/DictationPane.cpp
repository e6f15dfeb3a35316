/*
 * Builds the dictation page once in the constructor, then keeps it in step with the dictation
 * controller through its signals. Nothing about a dictation is decided here: presses and dropped
 * files become detached tasks on the controller, and what comes back is read again from it by the
 * refresh methods, which can be run at any time and in any number. State changes run refresh,
 * narrower signals run only the part they touch, and changes in the model container refetch the
 * mode list. Becoming visible runs appear, which also answers a pending request for the file
 * picker.
 */
#include "ui/home/DictationPane.h"

#include "base/Detached.h"
#include "base/Localization.h"
#include "core/ElapsedText.h"
#include "dictation/DictationController.h"
#include "dictation/LiveTranscriber.h"
#include "dictation/MarkdownClipboard.h"
#include "dictation/ModeChoice.h"
#include "model/TranscriptionMode.h"
#include "model/store/FetchDescriptor.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "platform/MicrophoneSettings.h"
#include "ui/common/AccessibleAnnouncer.h"
#include "ui/common/ActivitySpinner.h"
#include "ui/common/GlyphLabel.h"
#include "ui/common/ModeIconBadge.h"
#include "ui/common/NamePicker.h"
#include "ui/common/SymbolPainter.h"
#include "ui/home/FileDropZone.h"
#include "ui/home/MissingModelBanner.h"
#include "ui/home/RecordButton.h"
#include "ui/home/RoundedPanel.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tirn {

namespace {

// Fixed inks, not palette roles: green and orange tell the two kinds of paste outcome apart, red
// marks the error label.
const QColor green(0x28, 0xA7, 0x45);
const QColor orange(0xC2, 0x6A, 0x00);
const QColor red(0xD7, 0x26, 0x1E);

QString idleHint()
{
    return L("Appuie sur le micro ou utilise le raccourci global n'importe où.");
}

// The colour is set as a role and not as a value, so the label follows the palette when the theme
// changes.
QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// The start of a text, as much as the last dictation's box can show and more: a text of any
// length is laid out on the main thread, and a vendor may answer megabytes.
constexpr qsizetype kShownCharacters = 4000;

// Cuts at a number of UTF-16 units and adds an ellipsis. A text of exactly 4000 units comes back
// whole; one of 5000 gives its first 4000 and the "…".
QString shownPart(const QString& text)
{
    if (text.size() <= kShownCharacters)
        return text;
    qsizetype end = kShownCharacters;
    // A cut between the two halves of a surrogate pair would leave half a character. If unit 3999
    // is a high surrogate, end drops to 3999 and the whole pair is left out.
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QStringLiteral("…");
}

// The weight is set in both cases, so a bold font passed without the last argument comes back
// regular.
QFont scaled(QFont font, double factor, bool bold = false)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

QPushButton* smallButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFont(scaled(button->font(), 0.9));
    return button;
}

// The pointer is taken by value because a coroutine keeps its by-value parameters in its own
// frame. The controller can be gone by the time the task first runs, and the QPointer then reads
// as null.
QCoro::Task<> startWindowDictation(QPointer<DictationController> dictation)
{
    if (!dictation)
        co_return;
    // The state is read when the task runs, not when the button was drawn.
    const RecordingState state = dictation->state();
    // The button is a toggle: it starts from idle or finished and stops from recording. In the
    // other states neither branch is taken, so a press while a model is being prepared or a text
    // transcribed does nothing here.
    if (state == RecordingState::idle || state == RecordingState::finished)
        co_await dictation->start(DictationController::Trigger::window);
    else if (state == RecordingState::recording)
        co_await dictation->stop();
}

// Both parameters are copies held by the coroutine, so neither the caller's URL nor the page has
// to outlive the call. With the controller gone the file is dropped silently.
QCoro::Task<> transcribeFileWith(QPointer<DictationController> dictation, QUrl url)
{
    if (dictation)
        co_await dictation->transcribeFile(url);
}

} // namespace

DictationPane::DictationPane(DictationController& dictation, ModelContext* modelContext, QWidget* parent)
    : QWidget(parent), m_dictation(dictation), m_modelContext(modelContext)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    // The content follows the viewport's width, which is why no horizontal scroll bar is needed
    // and wrapped labels can reflow when the window narrows.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    auto* content = new QWidget;
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(24, 24, 24, 24);
    auto* columnWidget = new QWidget(content);
    // The column takes all the stretch until it reaches 620, then the two springs share the rest
    // and keep it centred. With margins of 24 on each side that happens from a viewport width of
    // 620 + 48 = 668.
    columnWidget->setMaximumWidth(620);
    columnWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    centring->addStretch(0);
    centring->addWidget(columnWidget, 1);
    centring->addStretch(0);
    auto* column = new QVBoxLayout(columnWidget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    m_scroll->setWidget(content);

    // The dictation card.
    m_card = new RoundedPanel(16, QPalette::Base, columnWidget);
    // The size hint is the greatest height, so spare height goes to the stretch at the end of the
    // column and not into the card.
    m_card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* card = new QVBoxLayout(m_card);
    card->setContentsMargins(24, 26, 24, 26);
    card->setSpacing(18);
    card->setAlignment(Qt::AlignHCenter);

    auto* modeRow = new QHBoxLayout;
    modeRow->setSpacing(8);
    m_badge = new ModeIconBadge(30, 7, m_card);
    m_picker = new NamePicker(m_card);
    m_picker->setAccessibleName(QStringLiteral("Mode"));
    modeRow->addStretch();
    modeRow->addWidget(m_badge);
    modeRow->addWidget(m_picker);
    modeRow->addStretch();
    card->addLayout(modeRow);
    // QComboBox emits activated for a user's choice only, not for a change made by code. The "—"
    // entry has an invalid value, which becomes nullopt, and chooseMode ignores it.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (m_updatingPicker)
            return;
        const QVariant value = m_picker->itemData(index);
        chooseMode(value.isValid() ? std::optional<QUuid>(value.value<QUuid>()) : std::nullopt);
    });

    // The banner takes the card's width up to its own greatest, centred between two springs:
    // its text then wraps at the width it really has and the banner is as tall as that text.
    m_bannerSlot = new QHBoxLayout;
    // The two springs take places 0 and 1 for now. refreshModeRow inserts the banner at index 1,
    // between them, so anything added to this row before the second spring would shift it.
    m_bannerSlot->setContentsMargins(0, 0, 0, 0);
    m_bannerSlot->addStretch(0);
    m_bannerSlot->addStretch(0);
    card->addLayout(m_bannerSlot);

    m_record = new RecordButton(m_card);
    card->addWidget(m_record, 0, Qt::AlignHCenter);
    connect(m_record, &QAbstractButton::clicked, this, &DictationPane::pressRecordButton);

    // The status area.
    auto* status = new QVBoxLayout;
    status->setSpacing(6);
    auto* line = new QWidget(m_card);
    // A fixed height, because the widgets in this line come and go with the state and have
    // different heights: the card would otherwise jump at each change.
    line->setFixedHeight(26);
    auto* lineRow = new QHBoxLayout(line);
    lineRow->setContentsMargins(0, 0, 0, 0);
    lineRow->setSpacing(8);
    // All the widgets of this line live in it from the start; refreshStatus shows the ones that
    // belong to the current state and hides the others.
    m_hint = secondaryLabel(idleHint(), line);
    m_spinner = new ActivitySpinner(16, line);
    m_progressText = secondaryLabel(QString(), line);
    m_elapsed = new QLabel(line);
    QFont title2 = scaled(m_elapsed->font(), 1.5);
    // Digits of equal width keep the centred time from shifting sideways as it counts.
    title2.setStyleHint(QFont::Monospace);
    title2.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    m_elapsed->setFont(title2);
    m_cancel = smallButton(L("Annuler"), line);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_dictation.cancel(); });
    m_finishedIcon = new QLabel(line);
    // This text only fills the label until the first finished dictation: showPasteOutcome replaces
    // it, and refreshStatus hides the label in the other states.
    m_finished = new QLabel(paste_outcome::pageText(PasteOutcome::copied), line);
    lineRow->addStretch();
    for (QWidget* w :
         {static_cast<QWidget*>(m_hint), static_cast<QWidget*>(m_spinner), static_cast<QWidget*>(m_progressText),
          static_cast<QWidget*>(m_elapsed), static_cast<QWidget*>(m_cancel), static_cast<QWidget*>(m_finishedIcon),
          static_cast<QWidget*>(m_finished)})
        lineRow->addWidget(w);
    lineRow->addStretch();
    status->addWidget(line);

    m_shortcutRow = new QWidget(m_card);
    auto* shortcut = new QHBoxLayout(m_shortcutRow);
    shortcut->setContentsMargins(0, 0, 0, 0);
    shortcut->setSpacing(5);
    QColor tertiary = palette().color(QPalette::PlaceholderText);
    tertiary.setAlphaF(0.7f);
    m_shortcutLabel = new QLabel(m_shortcutRow);
    m_shortcutLabel->setFont(scaled(m_shortcutLabel->font(), 0.85));
    QPalette tertiaryPalette = m_shortcutLabel->palette();
    tertiaryPalette.setColor(QPalette::WindowText, tertiary);
    m_shortcutLabel->setPalette(tertiaryPalette);
    shortcut->addStretch();
    shortcut->addWidget(m_shortcutLabel);
    shortcut->addStretch();
    status->addWidget(m_shortcutRow);

    m_liveText = secondaryLabel(QString(), m_card);
    // Wrapped labels take the card's width: given an alignment in the layout, a label gets
    // its one-line hint's height and a wrapped second line is cut off.
    m_liveText->setWordWrap(true);
    // This aligns the text inside the label. It is not the layout alignment, which would take the
    // card's width away from it.
    m_liveText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    status->addWidget(m_liveText);

    m_error = new QLabel(m_card);
    m_error->setObjectName(QStringLiteral("dictationError"));
    m_error->setWordWrap(true);
    m_error->setAlignment(Qt::AlignHCenter);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette redPalette = m_error->palette();
    redPalette.setColor(QPalette::WindowText, red);
    m_error->setPalette(redPalette);
    status->addWidget(m_error);
    m_micSettings = smallButton(L("Ouvrir les réglages micro"), m_card);
    connect(m_micSettings, &QPushButton::clicked, this, [] { MicrophoneSettings::open(); });
    status->addWidget(m_micSettings, 0, Qt::AlignHCenter);
    card->addLayout(status);
    column->addWidget(m_card);

    // The last dictation.
    m_lastBlock = new RoundedPanel(16, QPalette::Base, columnWidget);
    m_lastBlock->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* last = new QVBoxLayout(m_lastBlock);
    last->setContentsMargins(14, 14, 14, 14);
    last->setSpacing(8);
    auto* header = new QHBoxLayout;
    auto* quoteIcon = new QLabel(m_lastBlock);
    quoteIcon->setPixmap(SymbolPainter::pixmap(QStringLiteral("text.quote"), 16, palette().color(QPalette::WindowText),
                                               devicePixelRatioF()));
    auto* lastTitle = new QLabel(L("Dernière dictée"), m_lastBlock);
    lastTitle->setFont(scaled(lastTitle->font(), 1.0, true));
    m_copy = new QPushButton(m_lastBlock);
    connect(m_copy, &QPushButton::clicked, this, &DictationPane::copyLastText);
    header->addWidget(quoteIcon);
    header->addWidget(lastTitle);
    header->addStretch();
    header->addWidget(m_copy);
    last->addLayout(header);
    m_lastText = new QTextEdit(m_lastBlock);
    m_lastText->setAccessibleName(L("Dernière dictée"));
    m_lastText->setReadOnly(true);
    m_lastText->setAcceptRichText(false);
    m_lastText->setFrameShape(QFrame::NoFrame);
    // Has to follow setReadOnly, which replaces the interaction flags with its own; set earlier,
    // selection by keyboard would be lost.
    m_lastText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_lastText->document()->setDocumentMargin(12);
    m_lastText->setStyleSheet(QStringLiteral("QTextEdit { border-radius: 10px; background: palette(window); }"));
    // As tall as the text, up to 180; a longer text scrolls inside.
    connect(m_lastText->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, m_lastText,
            [this](const QSizeF& size) {
                // The document's height already holds its margin of 12 above and below. A height
                // of 101.3 gives 102 + 2 = 104, a short line is raised to 44, and anything that
                // would pass 180 stays there and scrolls.
                m_lastText->setFixedHeight(std::clamp(int(std::ceil(size.height())) + 2, 44, 180));
            });
    last->addWidget(m_lastText);
    column->addWidget(m_lastBlock);

    m_dropZone = new FileDropZone(columnWidget);
    // The closure below captures this guarded pointer and not the pane. The drop zone hands copies
    // of the closure to background checks that may end after the pane is destroyed, so it must not
    // reach for any member.
    QPointer<DictationController> controller(&m_dictation);
    m_dropZone->setTranscriber([controller](const QString& path) {
        const QUrl url = QUrl::fromLocalFile(path);
        // A task the page does not keep: it finishes in the controller even if the page goes away.
        launchDetached(qApp, [controller, url] { return transcribeFileWith(controller, url); });
    });
    column->addWidget(m_dropZone);
    column->addStretch();

    // A change of state can alter every part but the mode row, so it runs the full refresh. The
    // signals below go to the one method that shows their value; those from the live transcriber
    // only concern the status area.
    connect(&m_dictation, &DictationController::stateChanged, this, &DictationPane::refresh);
    connect(&m_dictation, &DictationController::errorMessageChanged, this, &DictationPane::refreshStatus);
    connect(&m_dictation, &DictationController::workingNoticeChanged, this, &DictationPane::refreshStatus);
    connect(&m_dictation, &DictationController::errorIsMicPermissionChanged, this, &DictationPane::refreshStatus);
    connect(&m_dictation, &DictationController::elapsedChanged, this, &DictationPane::refreshStatus);
    connect(&m_dictation, &DictationController::lastTextChanged, this, &DictationPane::refreshLastText);
    connect(&m_dictation, &DictationController::activeModeIDChanged, this, &DictationPane::refreshModeRow);
    connect(&m_dictation.live(), &LiveTranscriber::partialTextChanged, this, &DictationPane::refreshStatus);
    connect(&m_dictation.live(), &LiveTranscriber::isRunningChanged, this, &DictationPane::refreshStatus);
    // Without a context there is no mode list to follow, and the picker keeps its single "—"
    // entry. The pane is the connection's context object, so the lambda is not called after its
    // destruction.
    if (m_modelContext)
        connect(&m_modelContext->container(), &ModelContainer::didChange, this, [this] { reloadModes(); });

    // Both calls stay last: the refresh methods use the child widgets without null checks, and
    // most of those pointers have no initial value. refresh does not touch the mode row, hence the
    // separate call.
    reloadModes();
    refresh();
}

DictationPane::~DictationPane() = default;

// Keeps the function, not a text. refreshStatus asks it again each time, so a changed shortcut
// appears at the next refresh of the status and not at the moment it changes.
void DictationPane::setShortcutText(ShortcutText text)
{
    m_shortcutText = std::move(text);
    refreshStatus();
}

QString DictationPane::pickerLabel(const TranscriptionMode& mode)
{
    return GlyphLabel(mode.name, mode.icon, mode.emoji).text();
}

// The list is emptied before the fetch, so a failed fetch looks the same as having no modes: the
// picker shows "—" and the badge and banner go away. The sort order matters beyond display, since
// currentModeID falls back to the first element.
void DictationPane::reloadModes()
{
    m_modes.clear();
    if (m_modelContext) {
        FetchDescriptor<TranscriptionMode> descriptor;
        descriptor.sortBy.push_back(SortDescriptor<TranscriptionMode>::by(&TranscriptionMode::sortOrder));
        if (auto fetched = m_modelContext->fetch(descriptor))
            m_modes = std::move(*fetched);
    }
    refreshModeRow();
}

std::vector<std::pair<QString, std::optional<QUuid>>> DictationPane::pickerEntries() const
{
    std::vector<std::pair<QString, std::optional<QUuid>>> entries;
    if (m_modes.empty())
        entries.emplace_back(QStringLiteral("—"), std::nullopt);
    for (const auto& mode : m_modes)
        entries.emplace_back(pickerLabel(*mode), mode->id);
    return entries;
}

// An active id that is not in the list, for example of a mode deleted since, is not returned: the
// first mode is shown instead. This only answers what to display and does not change the
// controller's active mode.
std::optional<QUuid> DictationPane::currentModeID() const
{
    const auto active = m_dictation.activeModeID();
    if (active)
        for (const auto& mode : m_modes)
            if (mode->id == *active)
                return mode->id;
    if (!m_modes.empty())
        return m_modes.front()->id;
    return std::nullopt;
}

void DictationPane::chooseMode(const std::optional<QUuid>& id)
{
    if (!id)
        return;
    // The id is looked up again because the list may have been refetched since the picker was
    // filled; an id that has vanished is ignored.
    const auto it = std::find_if(m_modes.begin(), m_modes.end(), [&](const auto& m) { return m->id == *id; });
    if (it == m_modes.end())
        return;
    // A pointer of its own keeps the mode alive until the end of the method. The iterator would
    // not survive a reloadModes set off by a signal during the calls below, as that clears the
    // vector.
    const std::shared_ptr<TranscriptionMode> mode = *it;
    m_dictation.selectMode(*mode);
    // Remembers the mode chosen on this page, apart from the mode last used elsewhere.
    ModeChoice::storeSharedModeID(mode->id, SharedDefaultsKey::lastModeHome);
    refreshModeRow();
}

// Refills the picker from pickerEntries, then sets the badge and the banner from the same current
// id, so the three cannot show different modes.
void DictationPane::refreshModeRow()
{
    const auto entries = pickerEntries();
    const auto current = currentModeID();
    // While this is set the picker's handler returns at once, so refilling can never be taken for
    // a user's choice and stored as one.
    m_updatingPicker = true;
    m_picker->clear();
    // Index 0 is right for the "—" entry too, which has no id and so never matches below.
    int selected = 0;
    for (int i = 0; i < int(entries.size()); ++i) {
        m_picker->addItem(entries[i].first, entries[i].second ? QVariant::fromValue(*entries[i].second) : QVariant());
        if (entries[i].second && entries[i].second == current)
            selected = i;
    }
    m_picker->setCurrentIndex(selected);
    m_updatingPicker = false;

    // Stays null when the list is empty; the badge is then hidden and no banner is made.
    std::shared_ptr<TranscriptionMode> mode;
    for (const auto& m : m_modes)
        if (current && m->id == *current)
            mode = m;
    m_badge->setVisible(bool(mode));
    m_badge->setMode(mode.get());
    // The banner follows the mode shown; the banner itself decides whether it shows anything.
    const std::optional<QUuid> bannerMode = mode ? std::optional<QUuid>(mode->id) : std::nullopt;
    // A banner is tied to the mode it was built with. Going from mode A to B deletes it and builds
    // another, going from A to no mode only deletes it, and staying on A just refreshes it.
    if (bannerMode != m_bannerModeID || (mode && !m_banner)) {
        delete m_banner;
        // Cleared at once because refresh and the banner accessor read this pointer, and no new
        // banner follows when there is no mode.
        m_banner = nullptr;
        m_bannerModeID = bannerMode;
        if (mode) {
            m_banner = new MissingModelBanner(mode, MissingModelEngines::shared(), m_card);
            // Index 1 is the place between the two springs, and the stretch of 1 against their 0
            // gives the banner the width first.
            m_bannerSlot->insertWidget(1, m_banner, 1);
        }
    } else if (m_banner) {
        m_banner->refresh();
    }
}

// Leaves the mode row alone, since that follows the active mode and the stored list rather than
// the recording state.
void DictationPane::refresh()
{
    const RecordingState state = m_dictation.state();
    m_record->setState(state);
    m_dropZone->setState(state);
    refreshStatus();
    refreshLastText();
    if (m_banner)
        m_banner->refresh();
}

// Works out the whole status area from the controller's present values and keeps nothing between
// calls, so signals may arrive in any order or twice.
void DictationPane::refreshStatus()
{
    const RecordingState state = m_dictation.state();
    const bool working = state == RecordingState::preparing || state == RecordingState::transcribing
        || state == RecordingState::enhancing;
    m_hint->setVisible(state == RecordingState::idle);
    m_spinner->setVisible(working);
    m_progressText->setVisible(working);
    // A press refused meanwhile, or the paste under way, is said in place of the state's own text.
    const std::optional<QString> notice = m_dictation.workingNotice(false);
    // A notice goes into whichever label the state shows: the progress text while working, the
    // hint while idle. Recording and finished have no place for it and leave it unsaid. Once the
    // notice is gone, the next refresh falls through to the state's own text.
    if (notice && (working || state == RecordingState::idle))
        (working ? m_progressText : m_hint)->setText(*notice);
    else if (state == RecordingState::idle)
        m_hint->setText(idleHint());
    else if (state == RecordingState::preparing)
        m_progressText->setText(L("Préparation du modèle…"));
    else if (state == RecordingState::transcribing)
        m_progressText->setText(L("Transcription…"));
    else if (state == RecordingState::enhancing)
        m_progressText->setText(L("Amélioration IA…"));
    m_elapsed->setVisible(state == RecordingState::recording);
    m_cancel->setVisible(state == RecordingState::recording);
    m_elapsed->setText(ElapsedText::format(m_dictation.elapsed()));
    m_finished->setVisible(state == RecordingState::finished);
    m_finishedIcon->setVisible(state == RecordingState::finished);
    if (state == RecordingState::finished)
        showPasteOutcome(m_dictation.pasteOutcome());

    // The function may be unset, or set and return nothing; both hide the row. It is shown in the
    // idle state only.
    const std::optional<QString> shortcut = m_shortcutText ? m_shortcutText() : std::nullopt;
    m_shortcutRow->setVisible(state == RecordingState::idle && shortcut.has_value());
    m_shortcutLabel->setText(L("Raccourci global : ") + shortcut.value_or(QString()));

    LiveTranscriber& live = m_dictation.live();
    // The partial text needs all three: a recording, a running transcriber and some text. An empty
    // one hides the label, so no blank line is held open for it.
    const bool liveShown = state == RecordingState::recording && live.isRunning() && !live.partialText().isEmpty();
    m_liveText->setVisible(liveShown);
    if (liveShown) {
        // At most four lines of the text recognised so far.
        const QFontMetrics metrics(m_liveText->font());
        // With a line spacing of 17 the limit is 17 * 4 + 2 = 70 pixels. It is worked out from the
        // label's current font each time.
        m_liveText->setMaximumHeight(metrics.lineSpacing() * 4 + 2);
        m_liveText->setText(live.partialText());
    }

    const auto error = m_dictation.errorMessage();
    // The error does not depend on the state, so it can stand beneath any of the status texts. The
    // microphone button needs an error as well as the permission flag.
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));
    m_micSettings->setVisible(error.has_value() && m_dictation.errorIsMicPermission());
}

void DictationPane::showPasteOutcome(PasteOutcome outcome)
{
    // Said as the overlay says it: green once the text is where it was meant to be.
    const bool delivered = paste_outcome::delivered(outcome);
    const QColor ink = delivered ? green : orange;
    m_finishedIcon->setPixmap(SymbolPainter::pixmap(delivered ? QStringLiteral("checkmark.circle.fill")
                                                              : QStringLiteral("exclamationmark.triangle.fill"),
                                                    15, ink, devicePixelRatioF()));
    m_finished->setText(paste_outcome::pageText(outcome));
    // A copy of the label's own palette with one role changed, so its other colours stay as they
    // were.
    QPalette palette = m_finished->palette();
    palette.setColor(QPalette::WindowText, ink);
    m_finished->setPalette(palette);
}

// Gives the shortened text of the box. For the whole text, as copyLastText uses it, ask the
// controller.
QString DictationPane::lastDictationText() const
{
    return m_lastText->toPlainText();
}

void DictationPane::refreshLastText()
{
    const auto text = m_dictation.lastText();
    const bool shown = text && !text->isEmpty();
    m_lastBlock->setVisible(shown);
    // The comparison is with the whole text, not the part shown, so two long texts with the same
    // start still count as different. Skipping an unchanged text avoids a new layout and keeps the
    // reader's selection and scroll position through the refreshes that each state change brings.
    if (shown && m_shownLastText != *text) {
        m_shownLastText = *text;
        m_lastText->setPlainText(shownPart(*text));
    }
    m_copy->setText(m_copied ? L("Copié") : L("Copier"));
    const QColor ink = palette().color(QPalette::ButtonText);
    m_copy->setIcon(QIcon(SymbolPainter::pixmap(m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
                                                14, ink, devicePixelRatioF())));
}

void DictationPane::pressRecordButton()
{
    QPointer<DictationController> controller(&m_dictation);
    // A task the page does not keep: it finishes in the controller even if the page goes away.
    launchDetached(qApp, [controller] { return startWindowDictation(controller); });
}

// Copies the controller's whole text, not the shortened one in the box. With no last text it
// returns before any confirmation.
void DictationPane::copyLastText()
{
    const auto text = m_dictation.lastText();
    if (!text)
        return;
    MarkdownClipboard::copy(*text);
    m_copied = true;
    // Comes before the announcement, which reads the button's new text.
    refreshLastText();
    // The button's new text is not what a reader says of a button it is on.
    AccessibleAnnouncer::of(m_copy)->announce(m_copy->text());
    // Each press ends its own confirmation; the first one still pending ends it for all.
    QTimer::singleShot(1200, this, [this] {
        m_copied = false;
        refreshLastText();
    });
}

void DictationPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show event comes from the window system, as when a minimised window is
    // restored. Only a show made by the application counts as coming to the page.
    if (!event->spontaneous())
        appear();
}

// The order matters: the controller gets its model context before it is asked to select the stored
// mode, and the list and status are read after that choice. The picker request comes last, when
// the drop zone already knows the current state.
void DictationPane::appear()
{
    m_dictation.setModelContext(m_modelContext);
    m_dictation.selectStoredMode(SharedDefaultsKey::lastModeHome);
    reloadModes();
    refresh();
    consumePendingPicker();
}

// A page already on screen gets no further show event, so the request is answered here; otherwise
// it waits for appear.
void DictationPane::setPendingPicker(PendingPicker pending)
{
    m_pendingPicker = std::move(pending);
    if (isVisible())
        consumePendingPicker();
}

void DictationPane::consumePendingPicker()
{
    // Calling an empty std::function throws, and both are empty until setPendingPicker has been
    // called.
    if (!m_pendingPicker.isPending || !m_pendingPicker.setPending)
        return;
    bool pending = m_pendingPicker.isPending();
    if (!pending)
        return;
    // The zone clears the flag through the reference even when it is busy and opens nothing, so
    // the write below takes the request back in both cases and it is not answered again later.
    m_dropZone->consumePendingPicker(pending);
    m_pendingPicker.setPending(pending);
}

QString DictationPane::statusText() const
{
    switch (m_dictation.state()) {
    case RecordingState::idle:
        return m_hint->text();
    case RecordingState::recording:
        return m_elapsed->text();
    case RecordingState::finished:
        return m_finished->text();
    // The working states share the progress label, which also carries a notice that stands in for
    // their own text.
    default:
        return m_progressText->text();
    }
}

// isHidden tells whether this widget itself was hidden. isVisible would also be false whenever the
// page or its window is not on screen, so the answers here and below hold for a page that was
// never shown.
bool DictationPane::isShortcutHintShown() const
{
    return !m_shortcutRow->isHidden();
}
// Without a shortcut this is the bare prefix, so ask isShortcutHintShown first.
QString DictationPane::shortcutHintText() const
{
    return m_shortcutLabel->text();
}
bool DictationPane::isLiveTextShown() const
{
    return !m_liveText->isHidden();
}
bool DictationPane::isErrorShown() const
{
    return !m_error->isHidden();
}
bool DictationPane::isMicSettingsButtonShown() const
{
    return !m_micSettings->isHidden();
}
bool DictationPane::isLastDictationShown() const
{
    return !m_lastBlock->isHidden();
}

} // namespace tirn
