/*
 * Shows a warning panel when a mode's on-device model is not downloaded, with a button that starts
 * the fetch and then gives way to its progress. The constructor builds the widgets once,
 * subscribes to the engine behind the mode, then calls refresh(), which works out what to show
 * from the mode and the engine callbacks. A press goes through download() to the engine and
 * changes nothing here directly: the engine's signals lead back to refresh(). The one value passed
 * between the two is the chunk size, stored by refresh() for the next press.
 */
#include "ui/home/MissingModelBanner.h"

#include "base/Localization.h"
#include "model/TranscriptionMode.h"
#include "model/WhisperModel.h"
#include "speech/local/LocalModelEngine.h"
#include "ui/common/ActivitySpinner.h"
#include "ui/common/SymbolPainter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tirn {

namespace {
const QColor orange(0xFF, 0x95, 0x00);
} // namespace

// Any of the engine callbacks may be empty, so the methods below test each one before calling it.
// The two calls at the end must stay last, since refresh() writes to nearly all the widgets
// created above them.
MissingModelBanner::MissingModelBanner(std::shared_ptr<TranscriptionMode> mode, MissingModelEngines engines,
                                       QWidget* parent)
    : QWidget(parent), m_mode(std::move(mode)), m_engines(std::move(engines))
{
    setMaximumWidth(560);
    // The labels wrap, so the height hint is a minimum: the panel may grow but is not squeezed
    // below its text.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);

    m_icon = new QLabel(this);
    m_icon->setPixmap(
        SymbolPainter::pixmap(QStringLiteral("exclamationmark.triangle.fill"), 16, orange, devicePixelRatioF()));
    m_icon->setFixedSize(18, 18);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    column->addWidget(m_text);
    // A failed download says why, rather than only bringing the button back.
    m_failure = new QLabel(this);
    // The reason comes from an engine or the store. As plain text, any angle brackets in it are
    // shown as they are instead of being taken for markup.
    m_failure->setTextFormat(Qt::PlainText);
    m_failure->setWordWrap(true);
    m_failure->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    QFont smaller = m_failure->font();
    smaller.setPointSizeF(smaller.pointSizeF() * 0.9);
    m_failure->setFont(smaller);
    m_failure->hide();
    column->addWidget(m_failure);
    row->addLayout(column, 1);
    row->addSpacing(8);

    m_button = new QPushButton(L("Télécharger"), this);
    QFont small = m_button->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    m_button->setFont(small);
    connect(m_button, &QPushButton::clicked, this, &MissingModelBanner::download);
    row->addWidget(m_button, 0, Qt::AlignVCenter);

    m_progressRow = new QWidget(this);
    auto* progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    m_bar = new QProgressBar(m_progressRow);
    m_bar->setFixedWidth(90);
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setMaximumHeight(8);
    m_spinner = new ActivitySpinner(14, m_progressRow);
    m_progressLabel = new QLabel(m_progressRow);
    QFont caption = m_progressLabel->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_progressLabel->setFont(caption);
    m_progressLabel->setForegroundRole(QPalette::PlaceholderText);
    progress->addWidget(m_bar);
    progress->addWidget(m_spinner);
    progress->addWidget(m_progressLabel);
    row->addWidget(m_progressRow, 0, Qt::AlignVCenter);

    observeEngines();
    refresh();
}

// Subscribes once, to the engine the mode maps to at construction. Passing this as context or
// receiver ties the connections to the banner's lifetime.
void MissingModelBanner::observeEngines()
{
    if (!m_mode)
        return;
    const MissingModelRow row = MissingModelEngines::rowFor(*m_mode);
    if (row == MissingModelRow::whisper) {
        if (m_engines.whisper && m_engines.whisper->observe)
            m_engines.whisper->observe(this, [this] { refresh(); });
        return;
    }
    if (!m_engines.packageEngine)
        return;
    if (auto target = m_engines.packageEngine(row); target && target->engine) {
        connect(target->engine, &LocalModelEngine::modelStateChanged, this, &MissingModelBanner::refresh);
        connect(target->engine, &LocalModelEngine::downloadProgressChanged, this, &MissingModelBanner::refresh);
    }
}

QString MissingModelBanner::message() const
{
    return m_text->text();
}

// isHidden() tells whether the label itself was hidden, so this also works before the banner is on
// screen. The test is needed because refresh() hides the label without clearing its old text.
QString MissingModelBanner::failureText() const
{
    return m_failure->isHidden() ? QString() : m_failure->text();
}

// Works in two steps: first derive the control, the progress and the failure, then apply them to
// the widgets. It only reads from the engines, so it can run on every signal.
void MissingModelBanner::refresh()
{
    m_shown = m_mode && m_engines.needsDownload && m_engines.needsDownload(*m_mode);
    // Reset first, so that a branch which sets nothing leaves no control or progress from the
    // previous run.
    m_control = Control::none;
    m_progress.reset();
    std::optional<QString> failure;
    if (m_shown) {
        const QString model =
            m_engines.displayName ? m_engines.displayName(m_mode->transcriptionModel) : m_mode->transcriptionModel;
        m_text->setText(Localization::format(
            QStringLiteral("Le mode « %@ » utilise le modèle local %@, non téléchargé sur cet ordinateur."),
            {m_mode->name, model}));
        const MissingModelRow row = MissingModelEngines::rowFor(*m_mode);
        if (row == MissingModelRow::whisper) {
            const auto& store = m_engines.whisper;
            const QString variant = m_mode->transcriptionModel;
            // Optimising is tested before progress, so a variant reported by both shows as
            // optimising. No fraction is set here, which selects the spinner.
            if (store && store->specializing && store->specializing(variant)) {
                m_control = Control::optimizing;
            } else if (auto fraction = store && store->progress ? store->progress(variant) : std::nullopt) {
                m_control = Control::downloading;
                m_progress = *fraction;
            } else {
                // Neither optimising nor downloading: offer the button, with the reason if the
                // last attempt failed.
                m_control = Control::button;
                failure = store && store->failure ? store->failure(variant) : std::nullopt;
            }
        } else if (row != MissingModelRow::none) {
            const auto target = m_engines.packageEngine ? m_engines.packageEngine(row) : std::nullopt;
            // Without an engine the state counts as not loaded, which ends in the button branch
            // below.
            const EngineModelState state =
                target && target->engine ? target->engine->modelState() : EngineModelState::notLoaded();
            const double value = target && target->engine ? target->engine->downloadProgress() : 0.0;
            if (state.is(EngineModelState::Kind::downloading)) {
                m_control = Control::downloading;
                m_progress = value;
            } else if (state.is(EngineModelState::Kind::optimizing)) {
                m_control = Control::optimizing;
                // Unlike the Whisper row, a package engine gives a value while optimising too, so
                // the bar stays in place of the spinner.
                m_progress = value;
            } else {
                m_control = Control::button;
                if (state.is(EngineModelState::Kind::failed))
                    failure = state.message();
            }
            // The window chosen now goes with the press.
            if (m_engines.effectiveChunkMs) {
                // A mode without a chunk size passes nothing, leaving the choice to
                // effectiveChunkMs. This runs for every package row, including those whose load
                // ignores the size.
                const std::optional<int> chunk =
                    m_mode->nemotronChunkMs ? std::optional<int>(int(*m_mode->nemotronChunkMs)) : std::nullopt;
                m_chunkMs = m_engines.effectiveChunkMs(chunk);
            }
        }
    }

    // An empty reason counts as no failure, so the label never shows the prefix alone.
    if (failure && !failure->isEmpty())
        m_failure->setText(Localization::format(QStringLiteral("Téléchargement impossible : %@"), {*failure}));
    m_failure->setVisible(failure && !failure->isEmpty());
    m_button->setVisible(m_control == Control::button);
    const bool busy = m_control == Control::downloading || m_control == Control::optimizing;
    m_progressRow->setVisible(busy);
    // While busy, exactly one of the bar and the spinner shows: a package download at 0.25 gives
    // the bar at 250, a Whisper optimisation gives the spinner.
    m_bar->setVisible(busy && m_progress.has_value());
    m_spinner->setVisible(busy && !m_progress.has_value());
    // The bar counts in thousandths, so 0.4567 becomes 456. Clamping matters because QProgressBar
    // ignores a value outside its range and would keep the old one.
    if (m_progress)
        m_bar->setValue(int(std::clamp(*m_progress, 0.0, 1.0) * 1000));
    m_progressLabel->setText(m_control == Control::optimizing ? L("Optimisation…") : L("Téléchargement…"));
    setVisible(m_shown);
    update();
}

// Starts the fetch for the mode's current row and returns without waiting for it. Without a mode,
// an engine or a matching callback it does nothing.
void MissingModelBanner::download()
{
    if (!m_mode)
        return;
    const MissingModelRow row = MissingModelEngines::rowFor(*m_mode);
    if (row == MissingModelRow::whisper) {
        const QString variant = m_mode->transcriptionModel;
        const auto& catalogue = WhisperModel::catalogue();
        const bool known = std::any_of(catalogue.begin(), catalogue.end(),
                                       [&](const WhisperModel& m) { return m.variant == variant; });
        // An identifier outside the catalogue has nothing to download.
        if (known && m_engines.whisper && m_engines.whisper->download)
            m_engines.whisper->download(variant);
        return;
    }
    if (!m_engines.packageEngine)
        return;
    // Passes the chunk size from the latest refresh(), so the load uses the window that was
    // current when the banner was last updated.
    if (auto target = m_engines.packageEngine(row); target && target->load)
        target->load(m_chunkMs);
}

// Paints a faint orange tint, so the parent's background shows through it and stays untouched
// outside the rounded corners.
void MissingModelBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = orange;
    fill.setAlphaF(0.12f);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 10, 10);
}

} // namespace tirn
