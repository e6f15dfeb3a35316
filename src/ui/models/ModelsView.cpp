/*
 * Builds the local models page once, then keeps it current by changing only the failure line and
 * the control at the right of each model row. On a refresh the backend's state for a row becomes a
 * ControlPlan; if the plan's shape differs from the one the row shows, the control is rebuilt,
 * otherwise at most its bar moves. Presses go to the backend or to the page's own delete requests,
 * and the backend's `changed` signal leads back to refresh through scheduleRefresh. build has to
 * run before the first refresh, which looks up the rows build has registered.
 */
#include "ui/models/ModelsView.h"

#include "base/Localization.h"
#include "model/TranscriptionProvider.h"
#include "speech/local/NemotronTranscriptionService.h"
#include "ui/common/DestructiveConfirmation.h"
#include "ui/home/RoundedPanel.h"
#include "ui/models/ModelButtonNames.h"
#include "ui/models/ModelSymbols.h"
#include "ui/models/SharedModelsPageBackend.h"
#include "ui/shell/PageTitle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tirn {

namespace {

const QColor kGreen(0x34, 0xc7, 0x59);
const QColor kRed(0xe0, 0x30, 0x26);
const QColor kBlue(0x00, 0x7a, 0xff);
const QColor kOrange(0xff, 0x95, 0x00);
const QColor kGrey(0x8e, 0x8e, 0x93);

QString css(const QColor& color)
{
    return color.name(QColor::HexRgb);
}

// Caption and caption-2 sizes, relative to the body text.
QFont captionFont(const QFont& base, double scale = 0.88, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    // A 10-point base gives 8.8 points for a caption and 8 for a badge. The base has to be sized
    // in points: pointSizeF returns -1 for a font sized in pixels.
    font.setPointSizeF(base.pointSizeF() * scale);
    font.setWeight(weight);
    return font;
}

QLabel* caption(const QString& text, const QColor& color, QWidget* parent = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setFont(captionFont(label->font()));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(css(color)));
    return label;
}

QLabel* badge(const QString& text, const QColor& color)
{
    auto* label = new QLabel(text);
    label->setFont(captionFont(label->font(), 0.8, QFont::DemiBold));
    // The background is the text's own colour at alpha 38 of 255, about 15 %, so a badge needs one
    // colour only.
    label->setStyleSheet(QStringLiteral("color: %1; background: rgba(%2, %3, %4, 38); border-radius: 7px;"
                                        " padding: 2px 6px;")
                             .arg(css(color))
                             .arg(color.red())
                             .arg(color.green())
                             .arg(color.blue()));
    // Keeps the tinted background tight around the text; a label free to grow would spread it over
    // the spare room of the row.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

QProgressBar* progressBar(double fraction)
{
    auto* bar = new QProgressBar;
    bar->setRange(0, 1000);
    // A thousand steps let the bar move by tenths of a percent: 0.25 gives 250, and 1.2 stops at
    // 1000. applyWhisper and applyPackage convert the same way when they move an existing bar, so
    // the range can change only in all three places together.
    bar->setValue(int(std::clamp(fraction, 0.0, 1.0) * 1000));
    bar->setTextVisible(false);
    bar->setFixedWidth(120);
    bar->setFixedHeight(8);
    return bar;
}

QToolButton* symbolButton(const QString& symbol, const QColor& color, const QString& tooltip, QObject* context,
                          const std::function<void()>& action)
{
    auto* button = new QToolButton;
    button->setIcon(ModelSymbols::icon(symbol, color));
    button->setIconSize(QSize(16, 16));
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    // A first name for screen readers; replaceControl has it extended with the model's name.
    button->setAccessibleName(tooltip);
    // The connection ends with `context` as well as with the button, so an action that captures
    // the page does not run after the page is gone.
    QObject::connect(button, &QToolButton::clicked, context, action);
    return button;
}

QHBoxLayout* row(QWidget* host, int spacing)
{
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QString packageKey(ModelsPageBackend::PackageModel model)
{
    using M = ModelsPageBackend::PackageModel;
    switch (model) {
    case M::parakeetV3:
        return QStringLiteral("parakeetV3");
    case M::parakeetUnified:
        return QStringLiteral("parakeetUnified");
    case M::nemotronLatin:
        return QStringLiteral("nemotronLatin");
    case M::nemotronMultilingual:
        return QStringLiteral("nemotronMultilingual");
    case M::nemotronEnglish:
        return QStringLiteral("nemotronEnglish");
    }
    // Reached only by a value outside the enum, since each model has its case above.
    return {};
}

constexpr ModelsPageBackend::PackageModel kPackageRows[] = {
    ModelsPageBackend::PackageModel::parakeetV3, ModelsPageBackend::PackageModel::parakeetUnified,
    ModelsPageBackend::PackageModel::nemotronLatin, ModelsPageBackend::PackageModel::nemotronMultilingual,
    ModelsPageBackend::PackageModel::nemotronEnglish};

} // namespace

// Sums up what the control's widgets depend on: kind, text and one digit per window, so two
// windows with just the first installed end in "|10". The fraction is left out, otherwise each
// progress report would replace the control, cancel button included, perhaps in the middle of a
// click. The two bars are in every shape, so it never equals an empty string, and a row with no
// shape yet gets its first control.
QString ModelsView::ControlPlan::shape() const
{
    QString s = QString::number(int(kind)) + QLatin1Char('|') + text + QLatin1Char('|');
    for (bool installed : windows)
        s += installed ? QLatin1Char('1') : QLatin1Char('0');
    return s;
}

ModelsView::ModelsView(QWidget* parent) : ModelsView(std::make_shared<SharedModelsPageBackend>(), parent)
{
}

ModelsView::ModelsView(std::shared_ptr<ModelsPageBackend> backend, QWidget* parent)
    : QWidget(parent), m_backend(std::move(backend))
{
    setObjectName(QStringLiteral("MacModelsView"));
    build();
    connect(m_backend.get(), &ModelsPageBackend::changed, this, &ModelsView::scheduleRefresh);
    // Fills the control hosts, which build leaves empty, so the page is complete before the
    // constructor returns.
    refresh();
}

ModelsView::~ModelsView() = default;

std::optional<QString> ModelsView::pendingDeleteName() const
{
    return m_deleteRequest ? std::optional<QString>(m_deleteRequest->name) : std::nullopt;
}

void ModelsView::build()
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // The content takes the width of the visible area, which makes the long notes and failure
    // texts wrap instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("modelsContent"));
    auto* page = new QVBoxLayout(content);
    page->setContentsMargins(28, 24, 28, 24);
    page->setSpacing(6);
    // Called after the content has its layout, as QScrollArea requires; the scroll area owns the
    // content from here on.
    scroll->setWidget(content);
    page->addWidget(new PageTitle(QStringLiteral("Modèles"), content));

    // Whisper.
    QVBoxLayout* rows = nullptr;
    // Each addSection call points `rows` at the new group's layout, so what is added next lands in
    // the section just opened.
    addSection(page, QStringLiteral("Whisper (sherpa-onnx)"),
               L("Transcription hors-ligne, aucune clé requise. Le modèle est optimisé pour la machine après le "
                 "téléchargement (une seule fois)."),
               &rows);
    for (const ModelsPageBackend::WhisperRow& entry : m_backend->whisperRows()) {
        RowUi& ui = m_whisperRows[entry.entry.variant];
        // replaceControl reads this name for the buttons' accessible names, so it has to be set
        // before the first refresh.
        ui.name = entry.entry.name;
        rows->addWidget(modelRow(QStringLiteral("whisper:") + entry.entry.variant, whisperTitle(entry.entry), ui));
        // modelRow creates the error line, so it can be renamed only after that call. This
        // replaces the name "failure", which the package rows keep.
        ui.errorLine->setObjectName(QStringLiteral("whisperError:") + entry.entry.variant);
    }

    // The speech package's models.
    addSection(
        page, QStringLiteral("NVIDIA (sherpa-onnx)"),
        L("Multilingues, très rapides. Modèles téléchargés au premier usage. Nemotron se choisit dans un mode via "
          "le fournisseur NVIDIA ; sa fenêtre d'analyse se règle dans l'éditeur de mode."),
        &rows);
    for (PackageModel model : kPackageRows) {
        RowUi& ui = m_packageRows[model];
        ui.name = m_backend->displayName(model);
        rows->addWidget(modelRow(QStringLiteral("package:") + packageKey(model), packageTitle(model), ui));
    }

    // The system recogniser ships with the application: nothing to download.
    addSection(page, L("Système"), QString(), &rows);
    auto* system = new QWidget;
    system->setObjectName(QStringLiteral("systemRecognizer"));
    QHBoxLayout* systemLayout = row(system, 8);
    systemLayout->setContentsMargins(0, 2, 0, 2);
    systemLayout->addWidget(new QLabel(transcription_provider::displayName(TranscriptionProvider::apple)));
    systemLayout->addStretch(1);
    systemLayout->addWidget(caption(L("Intégré à l'application — rien à télécharger."), kGrey));
    rows->addWidget(system);

    addSection(page, QString(), QString(), &rows);
    auto* deleteAll = new QPushButton(L("Supprimer tous les modèles locaux"));
    deleteAll->setObjectName(QStringLiteral("deleteAll"));
    deleteAll->setFlat(true);
    deleteAll->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; text-align: left; padding: 2px 0; }").arg(css(kRed)));
    connect(deleteAll, &QPushButton::clicked, this, &ModelsView::askDeleteAll);
    rows->addWidget(deleteAll);

    // Takes up the spare height, so the groups stay together at the top of a tall window.
    page->addStretch(1);
}

// Appends a heading, a bordered group and a note to the page, and hands the group's inner layout
// back through `rows`, which must not be null. An empty header becomes a 14-pixel gap and an empty
// footer adds nothing; the section of the delete button uses both.
QWidget* ModelsView::addSection(QVBoxLayout* page, const QString& header, const QString& footer, QVBoxLayout** rows)
{
    if (!header.isEmpty()) {
        auto* title = new QLabel(header);
        QFont font = title->font();
        font.setWeight(QFont::DemiBold);
        title->setFont(font);
        title->setContentsMargins(4, 10, 0, 0);
        page->addWidget(title);
    } else {
        page->addSpacing(14);
    }
    auto* group = new RoundedPanel(8, QPalette::Base);
    group->setBorder(QPalette::Midlight);
    group->setObjectName(QStringLiteral("group"));
    auto* layout = new QVBoxLayout(group);
    // The panel's border margin of 1 adds to these, so rows start 13 pixels from its left edge and
    // 9 from its top.
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(6);
    page->addWidget(group);
    if (!footer.isEmpty()) {
        QLabel* note = caption(footer, kGrey);
        note->setWordWrap(true);
        note->setContentsMargins(4, 0, 4, 0);
        page->addWidget(note);
    }
    *rows = layout;
    return group;
}

// Lays out the parts of a row that outlast a refresh and stores two of them in `ui`: the host that
// replaceControl fills, and the failure line that showFailure shows and hides. Both methods use
// these pointers without a check, so a row has to pass through here first.
QWidget* ModelsView::modelRow(const QString& objectName, QWidget* title, RowUi& ui)
{
    auto* rowWidget = new QWidget;
    rowWidget->setObjectName(objectName);
    auto* column = new QVBoxLayout(rowWidget);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(2);
    auto* line = new QWidget;
    QHBoxLayout* layout = row(line, 8);
    layout->addWidget(title, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    ui.controlHost = new QWidget;
    auto* hostLayout = new QHBoxLayout(ui.controlHost);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ui.controlHost, 0, Qt::AlignVCenter);
    column->addWidget(line);
    // Every row tells a failure the same way: in red under it, across its whole width, on as
    // many lines as the cause needs; the row's control offers to try again.
    ui.errorLine = caption(QString(), kRed);
    ui.errorLine->setObjectName(QStringLiteral("failure"));
    // Left to itself, QLabel guesses the format and could take a cause that contains tags for rich
    // text; this shows it letter for letter.
    ui.errorLine->setTextFormat(Qt::PlainText);
    ui.errorLine->setWordWrap(true);
    ui.errorLine->hide();
    column->addWidget(ui.errorLine);
    return rowWidget;
}

// Only a missing text hides the line; one that is present but empty still shows it. The previous
// text stays in the label while it is hidden.
void ModelsView::showFailure(RowUi& ui, const std::optional<QString>& text)
{
    if (!text) {
        ui.errorLine->hide();
        return;
    }
    ui.errorLine->setText(*text);
    ui.errorLine->show();
}

// The title block of a row: the name in medium weight followed by `extras` on the first
// line, and `detail` in caption size on the second.
static QWidget* titleBlock(const QString& name, const QList<QWidget*>& extras, const QString& detail)
{
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* first = new QWidget;
    QHBoxLayout* line = row(first, 6);
    auto* title = new QLabel(name);
    QFont font = title->font();
    font.setWeight(QFont::Medium);
    title->setFont(font);
    line->addWidget(title);
    // The extras arrive without a parent; adding them to the line's layout makes `first` their
    // owner.
    for (QWidget* extra : extras)
        line->addWidget(extra);
    line->addStretch(1);
    column->addWidget(first);
    column->addWidget(caption(detail, kGrey));
    return block;
}

QWidget* ModelsView::whisperTitle(const WhisperModel& entry)
{
    return titleBlock(entry.name, {caption(QString::number(entry.sizeMB) + QStringLiteral(" Mo"), kGrey)},
                      entry.description);
}

QWidget* ModelsView::packageTitle(PackageModel model)
{
    using M = PackageModel;
    QList<QWidget*> tags{badge(L("Transcription"), kBlue)};
    QString detail;
    switch (model) {
    case M::parakeetV3:
        detail = L("parakeet-tdt-0.6b-v3 — multilingue (français inclus)");
        break;
    case M::parakeetUnified:
        tags << badge(L("Expérimental"), kOrange);
        detail = L("anglais seulement — temps réel natif (~1,2 Go)");
        break;
    case M::nemotronLatin:
        detail = L("nemotron streaming — de, en, es, fr, it, pt (~620 Mo)");
        break;
    case M::nemotronMultilingual:
        detail = L("nemotron streaming — ~25 langues (~672 Mo)");
        break;
    case M::nemotronEnglish:
        detail = L("nemotron streaming EN — anglais seulement (~620 Mo par fenêtre)");
        break;
    }
    return titleBlock(m_backend->displayName(model), tags, detail);
}

void ModelsView::scheduleRefresh()
{
    // Several reports in one turn of the event loop make one redraw, after the click or
    // report that caused them has returned.
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // With the page as context, the call is dropped if the page is destroyed first. The flag is
    // cleared before refresh runs, so a change reported during the redraw queues another one
    // instead of being lost.
    QTimer::singleShot(0, this, [this] {
        m_refreshPending = false;
        refresh();
    });
}

// Reads the state of each row again rather than tracking which one changed; a row whose shape is
// the same gets no new widgets, which keeps frequent progress reports cheap. No rows are added
// here: a variant that build did not see is passed over.
void ModelsView::refresh()
{
    for (const ModelsPageBackend::WhisperRow& entry : m_backend->whisperRows()) {
        const auto it = m_whisperRows.find(entry.entry.variant);
        if (it != m_whisperRows.end())
            applyWhisper(entry, it->second);
    }
    for (auto& [model, ui] : m_packageRows)
        applyPackage(model, ui);
}

// The first match wins: a row with progress 0.4 that is also marked downloaded shows the bar, and
// specializing goes before both. The error plays no part here. applyWhisper shows it under
// whichever control results, so after a failure with no other state set the download button is
// back.
ModelsView::ControlPlan ModelsView::whisperPlan(const ModelsPageBackend::WhisperRow& row) const
{
    using K = ControlPlan::Kind;
    if (row.specializing)
        return {K::specializing, 0, {}, {}};
    if (row.progress)
        return {K::whisperDownloading, *row.progress, {}, {}};
    if (row.downloaded)
        return {K::whisperInstalled, 0, {}, {}};
    return {K::download, 0, {}, {}};
}

ModelsView::ControlPlan ModelsView::packagePlan(PackageModel model) const
{
    using K = ControlPlan::Kind;
    const EngineModelState state = m_backend->modelState(model);
    const bool windows = ModelsPageBackend::hasWindows(model);
    // One flag per window, in the order of supportedChunkMs, and empty for models without windows.
    // As part of the shape, the flags cause the control and its menu to be rebuilt when a window
    // is added or removed.
    QList<bool> installedWindows;
    if (windows)
        for (int chunkMs : NemotronTranscriptionService::supportedChunkMs())
            installedWindows << m_backend->isWindowInstalled(model, chunkMs);
    switch (state.kind()) {
    case EngineModelState::Kind::notLoaded:
        // Files on disk count as installed even when no engine has loaded them this run.
        if (m_backend->isInstalledOnDisk(model))
            return {windows ? K::windowsInstalled : K::installed, 0, {}, installedWindows};
        return {windows ? K::windowsDownload : K::download, 0, {}, installedWindows};
    case EngineModelState::Kind::downloading:
        // No window flags for downloading, optimizing and failed: their controls have no menu, so
        // a change of windows need not rebuild them.
        return {K::downloading, m_backend->downloadProgress(model), {}, {}};
    case EngineModelState::Kind::optimizing:
        return {K::optimizing, m_backend->downloadProgress(model), {}, {}};
    case EngineModelState::Kind::ready:
        return {windows ? K::windowsInstalled : K::installed, 0, {}, installedWindows};
    case EngineModelState::Kind::failed:
        return {K::failed, 0, state.message(), {}};
    }
    return {};
}

void ModelsView::replaceControl(RowUi& ui, QWidget* control, QProgressBar* bar)
{
    QLayout* layout = ui.controlHost->layout();
    // takeAt hands over the layout item but does not free the widget, so each is dealt with
    // separately. The old control is hidden at once, or it would stand beside the new one until
    // the event loop deletes it.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater(); // may be the button whose click is being handled
        }
        delete item;
    }
    // Runs for each new control, because its buttons are new too. It overwrites the name
    // symbolButton gave: the trash button becomes "Supprimer ce modèle — " followed by the row's
    // name.
    nameButtonsByModel(control, ui.name);
    layout->addWidget(control);
    // Set even when null: the previous bar goes away with its control, and a pointer left over
    // would be used by the next refresh.
    ui.bar = bar;
}

void ModelsView::applyWhisper(const ModelsPageBackend::WhisperRow& entry, RowUi& ui)
{
    using K = ControlPlan::Kind;
    const ControlPlan plan = whisperPlan(entry);
    // Comes before the shape test, as an error can appear or go while the control stays the same.
    showFailure(ui, entry.error);
    const QString shape = plan.shape();
    if (shape == ui.shape) {
        if (ui.bar && plan.kind == K::whisperDownloading)
            ui.bar->setValue(int(std::clamp(plan.fraction, 0.0, 1.0) * 1000));
        return;
    }
    ui.shape = shape;
    // Copied for the handlers below: `entry` belongs to the list that refresh is walking through
    // and is gone by the time a button is pressed.
    const QString variant = entry.entry.variant;
    const std::shared_ptr<ModelsPageBackend> backend = m_backend;
    QProgressBar* bar = nullptr;
    QWidget* control = nullptr;
    switch (plan.kind) {
    case K::specializing: {
        control = new QWidget;
        QHBoxLayout* layout = row(control, 6);
        auto* spinner = new QProgressBar;
        // An empty range makes Qt draw a busy indicator; WhisperRow carries no fraction for this
        // step.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(40, 8);
        layout->addWidget(spinner);
        layout->addWidget(caption(L("Optimisation…"), kGrey));
        break;
    }
    case K::whisperDownloading:
        control = downloadingControl(
            plan.fraction, [backend, variant] { backend->cancelWhisperDownload(variant); }, false, &bar);
        break;
    case K::whisperInstalled:
        // Deleted on the first press: a Whisper model is quick to fetch again.
        control = installedControl([backend, variant] { backend->deleteWhisper(variant); });
        break;
    // Stands for K::download, the one other kind whisperPlan returns.
    default:
        control = textButton(L("Télécharger"), [backend, variant] { backend->downloadWhisper(variant); });
        break;
    }
    replaceControl(ui, control, bar);
}

void ModelsView::applyPackage(PackageModel model, RowUi& ui)
{
    using K = ControlPlan::Kind;
    const ControlPlan plan = packagePlan(model);
    // Any state other than failed clears the message. The text is also in the shape, so a
    // different cause rebuilds the retry button as well.
    showFailure(ui, plan.kind == K::failed ? std::optional<QString>(plan.text) : std::nullopt);
    const QString shape = plan.shape();
    if (shape == ui.shape) {
        // Only downloading and optimizing leave a bar in `ui`, so the kind needs no test here.
        if (ui.bar)
            ui.bar->setValue(int(std::clamp(plan.fraction, 0.0, 1.0) * 1000));
        return;
    }
    ui.shape = shape;
    const std::shared_ptr<ModelsPageBackend> backend = m_backend;
    QProgressBar* bar = nullptr;
    QWidget* control = nullptr;
    // Asks the page for the deletion, where the Whisper trash button calls the backend directly.
    // Capturing `this` works because installedControl connects the button with the page as
    // context.
    const auto trash = [this, model] { requestDelete(model); };
    switch (plan.kind) {
    case K::installed:
        control = installedControl(trash);
        break;
    case K::windowsInstalled: {
        control = new QWidget;
        QHBoxLayout* layout = row(control, 8);
        layout->addWidget(windowMenuButton(model, L("Fenêtres")));
        layout->addWidget(installedControl(trash));
        break;
    }
    case K::windowsDownload:
        // The same menu as under "Fenêtres": pressing the button starts nothing, and the entry
        // chosen says which window to load.
        control = windowMenuButton(model, L("Télécharger"));
        break;
    case K::downloading:
        control = downloadingControl(
            plan.fraction, [backend, model] { backend->cancelDownload(model); }, true, &bar);
        break;
    case K::optimizing:
        control = optimizingControl(plan.fraction, &bar);
        break;
    case K::failed: {
        control = textButton(L("Réessayer"), [backend, model] {
            // A Nemotron model retries the window chosen in the settings, else 1120 ms.
            std::optional<int> window;
            // Read at the press and not when the button is made, so a setting changed since the
            // failure counts. `window` stays empty for models without windows.
            if (ModelsPageBackend::hasWindows(model))
                window = NemotronTranscriptionService::storedChunkMs().value_or(1120);
            backend->load(model, window);
        });
        break;
    }
    // packagePlan gives K::download only to models without windows, so there is no window to pass.
    default:
        control = textButton(L("Télécharger"), [backend, model] { backend->load(model, std::nullopt); });
        break;
    }
    replaceControl(ui, control, bar);
}

QWidget* ModelsView::installedControl(const std::function<void()>& onTrash)
{
    auto* control = new QWidget;
    QHBoxLayout* layout = row(control, 8);
    auto* check = new QLabel;
    check->setObjectName(QStringLiteral("installed"));
    check->setPixmap(ModelSymbols::icon(QStringLiteral("checkmark.circle.fill"), kGreen).pixmap(QSize(16, 16)));
    layout->addWidget(check);
    layout->addWidget(symbolButton(QStringLiteral("trash"), palette().color(QPalette::WindowText),
                                   L("Supprimer ce modèle"), this, onTrash));
    return control;
}

// `bar` receives the new progress bar, for replaceControl to store so that later refreshes can
// move it; the control remains its owner. The Whisper rows leave out the text beside it.
QWidget* ModelsView::downloadingControl(double fraction, const std::function<void()>& cancel, bool withText,
                                        QProgressBar** bar)
{
    auto* control = new QWidget;
    QHBoxLayout* layout = row(control, 6);
    *bar = progressBar(fraction);
    layout->addWidget(*bar);
    if (withText)
        layout->addWidget(caption(L("Téléchargement…"), kGrey));
    layout->addWidget(
        symbolButton(QStringLiteral("xmark.circle.fill"), kGrey, L("Annuler le téléchargement"), this, cancel));
    return control;
}

// Has no cancel button, unlike downloadingControl. The two plans differ in kind, so the step from
// downloading to optimizing swaps the control and takes that button away.
QWidget* ModelsView::optimizingControl(double fraction, QProgressBar** bar)
{
    auto* control = new QWidget;
    QHBoxLayout* layout = row(control, 6);
    *bar = progressBar(fraction);
    layout->addWidget(*bar);
    layout->addWidget(caption(L("Optimisation…"), kGrey));
    return control;
}

QWidget* ModelsView::windowMenuButton(PackageModel model, const QString& title)
{
    auto* button = new QPushButton(title);
    // setMenu does not take ownership, so the button is made the menu's parent and both go
    // together.
    auto* menu = new QMenu(button);
    const std::shared_ptr<ModelsPageBackend> backend = m_backend;
    for (int chunkMs : NemotronTranscriptionService::supportedChunkMs()) {
        const QString label = NemotronTranscriptionService::chunkLabel(chunkMs);
        if (m_backend->isWindowInstalled(model, chunkMs)) {
            // An installed window stays listed, ticked and disabled, so it cannot be loaded again
            // from here.
            QAction* done = menu->addAction(QStringLiteral("✓ ") + label);
            done->setEnabled(false);
        } else {
            QAction* fetch = menu->addAction(Localization::format(QStringLiteral("Télécharger %@"), {label}));
            // chunkMs is captured by value: the handler runs long after the loop, and each entry
            // needs its own window.
            connect(fetch, &QAction::triggered, this, [backend, model, chunkMs] { backend->load(model, chunkMs); });
        }
    }
    button->setMenu(menu);
    return button;
}

QWidget* ModelsView::textButton(const QString& text, const std::function<void()>& action)
{
    auto* button = new QPushButton(text);
    // clicked also carries a checked flag; Qt drops it, as the action takes no argument.
    connect(button, &QPushButton::clicked, this, action);
    return button;
}

} // namespace tirn
