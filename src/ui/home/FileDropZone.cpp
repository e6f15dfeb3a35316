/*
 * Takes an audio file by drop or through a file picker, checks it in the background and passes its
 * path to the transcriber function it was given. Both ways in meet in transcribe, which clears the
 * old error and starts the check; a refused file comes back as an error text in the zone. The
 * recording state is pushed in from outside through setState and decides between the busy row and
 * the invitation. The picker is a replaceable function that answers through a callback.
 */
#include "ui/home/FileDropZone.h"

#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/Localization.h"
#include "media/AudioFileProbe.h"
#include "ui/common/ActivitySpinner.h"
#include "ui/common/FileDialogs.h"
#include "ui/common/SymbolPainter.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tirn {

namespace {

// The first location of a drag, when it is a local file.
std::optional<QString> firstLocalFile(const QList<QUrl>& urls)
{
    // Only the first location counts: a web address followed by a local file is refused, and
    // further files after a local one are ignored.
    if (urls.isEmpty() || !urls.first().isLocalFile())
        return std::nullopt;
    return urls.first().toLocalFile();
}

bool carriesFiles(const QMimeData* data)
{
    return data && data->hasUrls() && firstLocalFile(data->urls());
}

// Probes the file away from the main thread, then hands it on. The handing-on does not depend
// on the zone: leaving the page does not lose a dropped file; only the error needs the zone.
QCoro::Task<> checkAndTranscribe(QString path, FileDropZone::Transcriber transcriber, QPointer<FileDropZone> zone,
                                 std::function<void(const QString&)> showError)
{
    // The path is a by-value parameter, so it lives in the coroutine's frame across this wait. The
    // zone may be destroyed meanwhile, which is why it is tested after the wait and not before.
    const auto probed = co_await AudioFileProbe::probeInBackground(path);
    if (!probed) {
        debugLog(QStringLiteral("File drop refused: %1").arg(probed.error().localizedDescription()),
                 QStringLiteral("UI"));
        if (zone)
            showError(probed.error().localizedDescription());
        co_return;
    }
    if (transcriber)
        transcriber(path);
}

} // namespace

FileDropZone::FileDropZone(QWidget* parent) : QWidget(parent), m_picker(dialogPicker())
{
    setAcceptDrops(true);
    setMinimumHeight(72);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(14);

    m_symbol = new QLabel(this);
    m_symbol->setFixedSize(30, 30);
    m_symbol->setAlignment(Qt::AlignCenter);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    m_busyRow = new QWidget(this);
    auto* busy = new QHBoxLayout(m_busyRow);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->setSpacing(8);
    m_spinner = new ActivitySpinner(16, m_busyRow);
    m_busyText = new QLabel(m_busyRow);
    busy->addWidget(m_spinner);
    busy->addWidget(m_busyText);
    busy->addStretch();
    texts->addWidget(m_busyRow);

    m_title = new QLabel(L("Transcrire un fichier audio"), this);
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    texts->addWidget(m_title);
    m_hint = new QLabel(
        L("Glisse un fichier ici (m4a, mp3, wav…) — transcrit avec le mode actif, puis ajouté à l'historique."), this);
    m_hint->setWordWrap(true);
    QFont caption = m_hint->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_hint->setFont(caption);
    texts->addWidget(m_hint);
    m_error = new QLabel(this);
    m_error->setWordWrap(true);
    m_error->setFont(caption);
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, QColor(0xD7, 0x26, 0x1E));
    m_error->setPalette(red);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->hide();
    texts->addWidget(m_error);
    row->addLayout(texts, 1);

    row->addSpacing(8);
    m_choose = new QPushButton(L("Choisir…"), this);
    connect(m_choose, &QPushButton::clicked, this, &FileDropZone::presentPicker);
    row->addWidget(m_choose, 0, Qt::AlignVCenter);
    refresh();
}

// An unchanged state returns early, so the page may push its state on every refresh without
// redrawing the symbol.
void FileDropZone::setState(RecordingState state)
{
    if (state == m_state)
        return;
    m_state = state;
    refresh();
}

// Preparing and recording do not count as busy: the zone then still takes drops and shows its
// button.
bool FileDropZone::isBusy() const
{
    return m_state == RecordingState::transcribing || m_state == RecordingState::enhancing;
}

QString FileDropZone::symbolName() const
{
    return isBusy() ? QStringLiteral("waveform") : QStringLiteral("square.and.arrow.down.on.square");
}

QString FileDropZone::errorText() const
{
    return m_error->text();
}

// Shows either the busy row or the title, hint, error and button, never both. An error text is
// only hidden while busy and returns afterwards unless transcribe has cleared it.
void FileDropZone::refresh()
{
    const bool busy = isBusy();
    QColor symbolColor = m_targeted ? palette().color(QPalette::Highlight) : palette().color(QPalette::PlaceholderText);
    m_symbol->setPixmap(SymbolPainter::pixmap(symbolName(), 26, symbolColor, devicePixelRatioF()));
    m_busyRow->setVisible(busy);
    m_busyText->setText(m_state == RecordingState::enhancing ? L("Amélioration IA…") : L("Transcription…"));
    m_title->setVisible(!busy);
    m_hint->setVisible(!busy);
    m_error->setVisible(!busy && !m_error->text().isEmpty());
    m_choose->setVisible(!busy);
    // The outline is drawn in paintEvent from m_targeted, and no child widget's change would
    // repaint it.
    update();
}

void FileDropZone::setTargeted(bool on)
{
    if (on == m_targeted)
        return;
    m_targeted = on;
    refresh();
}

void FileDropZone::showError(const QString& text)
{
    m_error->setText(text);
    refresh();
}

void FileDropZone::presentPicker()
{
    if (m_showPicker)
        return; // one picker at a time
    // Reset only in the callback below, so a picker function has to call back on cancel too, with
    // nullopt; if it did not, the button would stay without effect.
    m_showPicker = true;
    QPointer<FileDropZone> self(this);
    m_picker(this, [self](std::optional<QString> chosen) {
        // The answer may come after the zone is gone, so the guarded pointer is tested before any
        // member is used.
        if (!self)
            return;
        self->m_showPicker = false;
        if (chosen && !chosen->isEmpty())
            self->transcribe(*chosen);
    });
}

void FileDropZone::consumePendingPicker(bool& pendingTranscribePicker)
{
    if (!pendingTranscribePicker)
        return;
    // Cleared before the busy check: a request that arrives during a transcription is dropped, not
    // kept for later.
    pendingTranscribePicker = false;
    if (!isBusy())
        presentPicker();
}

// True means the file was taken for checking, not that it is usable: the probe ends later and
// reports a refusal through showError.
bool FileDropZone::handleDrop(const QList<QUrl>& urls)
{
    if (isBusy())
        return false;
    const auto path = firstLocalFile(urls);
    if (!path)
        return false;
    transcribe(*path);
    return true;
}

void FileDropZone::transcribe(const QString& path)
{
    // An error from an earlier file must not stand beside the new one while it is checked.
    m_error->clear();
    refresh();
    QPointer<FileDropZone> self(this);
    startDetached(checkAndTranscribe(path, m_transcriber, self, [self](const QString& text) {
        if (self)
            self->showError(text);
    }));
}

void FileDropZone::dragEnterEvent(QDragEnterEvent* event)
{
    if (!carriesFiles(event->mimeData()))
        return event->ignore();
    setTargeted(true);
    event->acceptProposedAction();
}

void FileDropZone::dragMoveEvent(QDragMoveEvent* event)
{
    if (!carriesFiles(event->mimeData()))
        return event->ignore();
    event->acceptProposedAction();
}

void FileDropZone::dragLeaveEvent(QDragLeaveEvent* event)
{
    setTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void FileDropZone::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight has to be taken off here as well as
    // in dragLeaveEvent.
    setTargeted(false);
    if (handleDrop(event->mimeData() ? event->mimeData()->urls() : QList<QUrl>{}))
        event->acceptProposedAction();
    else
        event->ignore();
}

void FileDropZone::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The symbol is a pixmap with its colour already drawn in, so it does not follow a new palette
    // by itself.
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void FileDropZone::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor stroke = m_targeted ? palette().color(QPalette::Highlight) : palette().color(QPalette::WindowText);
    if (!m_targeted)
        stroke.setAlphaF(0.35f);
    QPen pen(stroke, 2);
    // 3.5 pen widths at a width of 2 make dashes and gaps of 7 pixels. The flat cap below keeps
    // them equal, as a square cap would add half a pen width to both ends of each dash.
    pen.setDashPattern({7.0 / 2, 7.0 / 2}); // Qt measures dashes in pen widths
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath outline;
    // The stroke lies half on each side of the path, so an inset of 1 keeps its outer half inside
    // the widget. In a zone 200 wide the path runs from 1 to 199 and the line covers 0 to 200.
    outline.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
    p.drawPath(outline);
}

// The returned function captures nothing of the zone; the parent comes in with each call, and done
// is copied into the dialog's callback.
FileDropZone::FilePicker FileDropZone::dialogPicker()
{
    return [](QWidget* parent, std::function<void(std::optional<QString>)> done) {
        const QString audioFiles =
            L("Fichiers audio")
            + QStringLiteral(
                " (*.m4a *.mp3 *.wav *.aac *.flac *.ogg *.oga *.opus *.aif *.aiff *.aifc *.caf *.wma *.amr)");
        FileDialogs::ask(parent, {FileChooser::Purpose::openFile, L("Transcrire un fichier audio"), audioFiles, {}, {}},
                         [done](const QString& file) {
                             // An empty file name is turned into nullopt, the answer presentPicker
                             // takes as no choice.
                             if (file.isEmpty())
                                 done(std::nullopt);
                             else
                                 done(file);
                         });
    };
}

} // namespace tirn
