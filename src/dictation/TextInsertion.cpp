#include "dictation/TextInsertion.h"

#include "base/DebugLog.h"
#include "base/TimerTimeout.h"
#include "base/WorkerPool.h"
#include "platform/PlatformLoader.h"
#include "platform/SyntheticKeyEvents.h"

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent>

#include <algorithm>

#include <qcoro/qcorosignal.h>

namespace tirn {

namespace {

// The clipboard's reads of other programs: threads of their own, so that a read is never queued
// behind the program's long work, and a second read does not wait for a first one that an owner
// leaves unanswered.
QThreadPool& clipboardReadsPool()
{
    static QThreadPool& pool = newOwnPool(QStringLiteral("tirn-clipboard-reads"), 2);
    return pool;
}

// A read of the clipboard, awaited for its own deadline with room for a loaded machine; nothing
// when it is still under way by then.
QCoro::Task<std::optional<ClipboardSnapshot>> awaitRead(QFuture<ClipboardSnapshot> read)
{
    if (!read.isFinished()) {
        QFutureWatcher<ClipboardSnapshot> watcher;
        watcher.setFuture(read);
        if (!read.isFinished()) {
            auto finished = qCoro(&watcher, &QFutureWatcher<ClipboardSnapshot>::finished,
                                  2 * TextInsertion::saveDeadline + std::chrono::milliseconds(200));
            co_await finished;
        }
    }
    if (!read.isFinished() || read.isCanceled())
        co_return std::nullopt;
    co_return read.result();
}

// One turn of a wait that looks again every `every`.
QCoro::Task<> pollPause(std::chrono::milliseconds every = TextInsertion::keyPoll)
{
    QTimer poll;
    poll.setSingleShot(true);
    poll.start(every);
    TimerTimeout timeout(poll);
    co_await timeout;
}

} // namespace

TextInsertion::TextInsertion(Clipboard& clipboard, KeyboardInjector& keyboard, KeyGrabber* grabs,
                             ProgramToolkits* toolkits)
    : m_clipboard(clipboard), m_keyboard(keyboard), m_grabs(grabs), m_handover(clipboard, toolkits)
{
}

TextInsertion& TextInsertion::shared()
{
    PlatformLoader& platform = PlatformLoader::shared();
    static TextInsertion insertion(Clipboard::system(), platform.keyboardInjector(), &platform.keyGrabber(),
                                   &platform.programToolkits());
    return insertion;
}

QCoro::Task<bool> TextInsertion::pasteIntoFrontmostApp(QString text)
{
    QCoro::Task<PendingPaste> preparing = preparePaste(text);
    const PendingPaste paste = co_await preparing;
    if (!pressPasteKey(paste))
        co_return false;
    scheduleRestore(restoreDelay);
    co_return true;
}

QCoro::Task<PasteOutcome> TextInsertion::pasteIntoFrontmostAppAndTell(QString text)
{
    const quint64 turn = m_turnsGiven++;
    QCoro::Task<> waitingTurn = awaitTurn(turn);
    co_await waitingTurn;
    QCoro::Task<PendingPaste> preparing = preparePaste(text);
    const PendingPaste paste = co_await preparing;
    QCoro::Task<> handingOver = awaitHandover(paste);
    co_await handingOver;
    const bool posted = pressPasteKey(paste);
    ++m_turnServed;
    if (!posted)
        co_return m_keyboard.isTrusted() ? PasteOutcome::notPosted : PasteOutcome::untrusted;
    scheduleRestore(restoreDelay);
    QCoro::Task<bool> reading = readInTime(paste.target, paste.mark, m_sincePaste);
    const bool read = co_await reading;
    co_return read ? PasteOutcome::pasted : PasteOutcome::unconfirmed;
}

QCoro::Task<> TextInsertion::awaitTurn(quint64 turn)
{
    while (turn != m_turnServed) {
        QCoro::Task<> pausing = pollPause(PasteHandover::poll);
        co_await pausing;
    }
}

QCoro::Task<> TextInsertion::awaitHandover(PendingPaste paste)
{
    const bool waits = !paste.afterText;
    QElapsedTimer waited;
    waited.start();
    while (waits && !m_handover.ready(paste.target, paste.mark) && waited.elapsed() < PasteHandover::wait.count()) {
        QCoro::Task<> pausing = pollPause(PasteHandover::poll);
        co_await pausing;
    }
    if (waits && !m_handover.ready(paste.target, paste.mark))
        debugLog(QStringLiteral("Paste keystroke sent without the program in front asking for the new content first"),
                 QStringLiteral("PASTE"));
    m_handover.waitOver(paste.target, paste.mark, waits);
}

QCoro::Task<bool> TextInsertion::readInTime(PasteHandover::Target target, quint64 mark, QElapsedTimer since)
{
    while (!m_clipboard.readByProgramOf(target.window, mark) && since.elapsed() < readWait.count()) {
        QCoro::Task<> pausing = pollPause();
        co_await pausing;
    }
    const bool read = m_clipboard.readByProgramOf(target.window, mark);
    m_handover.verdict(target, mark, read);
    if (!read)
        debugLog(QStringLiteral("Paste not read by the window in front: the text stays on the clipboard"),
                 QStringLiteral("PASTE"));
    co_return read;
}

QCoro::Task<TextInsertion::PendingPaste> TextInsertion::preparePaste(QString text)
{
    // A paste that overlaps an earlier one keeps the earlier one's saved content: what the
    // clipboard holds now is only our previous text.
    const bool overlapping = m_saved && m_clipboard.ownsContent() && m_clipboard.text() == m_pastedText;
    if (!overlapping) {
        QCoro::Task<ClipboardSnapshot> saving = savedClipboard();
        ClipboardSnapshot saved = co_await saving;
        if (!saved.unsavedFormats.isEmpty()) {
            // Format names come from another program: one log line each time, whatever they hold.
            QString names = saved.unsavedFormats.join(QStringLiteral(", "));
            for (QChar& c : names)
                if (!c.isPrint())
                    c = QLatin1Char('?');
            debugLog(QStringLiteral("Clipboard formats not saved before the paste: ") + names, QStringLiteral("PASTE"));
        }
        m_saved = std::move(saved.content);
    }
    // Overlapping, the clipboard held our previous text.
    const bool afterText = overlapping || m_saved->plainText().has_value();
    const KeyboardInjector::FocusedWindow target = m_keyboard.focusedWindow();
    const PasteKeystroke keystroke = paste_keystroke::forWindowClass(target.instance, target.windowClass);
    m_clipboard.setContent(ClipboardContent::fromText(text));
    // The xterm family pastes PRIMARY; the clipboard holds the text too, for a later Ctrl+V.
    if (paste_keystroke::readsSelection(keystroke))
        m_clipboard.setSelection(text);
    m_pastedText = text;
    m_pasteTarget = target.id;
    m_readMark = m_clipboard.readMark();
    const PasteHandover::Target handedTo{target.id, PasteHandover::windowClassOf(target.instance, target.windowClass)};
    if (!afterText)
        m_handover.prepare(handedTo);
    // An earlier paste's restore would put the old content back under this one: this paste
    // schedules its own once it is known to have gone out.
    ++m_restoreGeneration;
    co_return PendingPaste{handedTo, m_readMark, keystroke, afterText};
}

bool TextInsertion::pressPasteKey(const PendingPaste& paste)
{
    // Read from the keystroke on, like the restore's delay.
    m_sincePaste.start();
    const qint64 keyDownsBefore = m_keyboard.keyDownCount();
    if (!m_keyboard.isTrusted() || !m_keyboard.pressPaste(paste.keystroke)) {
        // The text must stay on the clipboard for the user to paste by hand.
        cancelRestore();
        return false;
    }
    // The monitors see each key-down of the combination, the modifiers' too.
    SyntheticKeyEvents::notePosted(m_keyboard.keyDownCount() - keyDownsBefore);
    return true;
}

void TextInsertion::prepareHandover()
{
    const KeyboardInjector::FocusedWindow front = m_keyboard.focusedWindow();
    // A new mark has the server asked afresh whose the window is: its id may be another
    // program's since the last paste.
    (void)m_clipboard.readMark();
    m_handover.prepare({front.id, PasteHandover::windowClassOf(front.instance, front.windowClass)});
}

void TextInsertion::readClipboardAhead()
{
    if (m_ahead && m_ahead->stillHolds()
        && (!m_ahead->read.isFinished() || m_ahead->read.result().unsavedFormats.isEmpty()))
        return;
    m_ahead.reset();
    std::optional<Clipboard::AheadRead> ahead = m_clipboard.readAhead(saveDeadline, saveFormatLimit);
    if (!ahead)
        return;
    m_ahead = Ahead{QtConcurrent::run(&clipboardReadsPool(), std::move(ahead->read)), std::move(ahead->stillHolds)};
}

QCoro::Task<ClipboardSnapshot> TextInsertion::savedClipboard()
{
    // A copy made while a read is under way outdates it: the one begun then is read instead,
    // twice at most (a program that copies without end is not waited for without end).
    std::optional<ClipboardSnapshot> read;
    for (int reads = 0; reads < 2; ++reads) {
        std::optional<Ahead> ahead = std::exchange(m_ahead, std::nullopt);
        if (!ahead || !ahead->stillHolds()) {
            readClipboardAhead();
            ahead = std::exchange(m_ahead, std::nullopt);
        }
        if (!ahead)
            break; // this clipboard reads nothing from another program
        QCoro::Task<std::optional<ClipboardSnapshot>> reading = awaitRead(ahead->read);
        read = co_await reading;
        if (!read)
            co_return ClipboardSnapshot{{}, {QStringLiteral("CLIPBOARD")}};
        if (ahead->stillHolds())
            co_return *read;
    }
    // Outdated twice: the last one read stands.
    if (read)
        co_return *read;
    // This clipboard's content is held in this process: it answers at once.
    co_return m_clipboard.snapshot(saveDeadline, saveFormatLimit);
}

bool TextInsertion::pasteTaken() const
{
    return m_clipboard.readByProgramOf(m_pasteTarget, m_readMark);
}

void TextInsertion::scheduleRestore(std::chrono::milliseconds after)
{
    if (!m_saved || m_saved->isEmpty()) {
        cancelRestore();
        return;
    }
    const quint64 generation = ++m_restoreGeneration;
    m_scheduledRestore = generation;
    QTimer::singleShot(std::max(after, std::chrono::milliseconds(0)), Qt::PreciseTimer, &m_timerContext,
                       [this, generation] {
                           if (generation != m_restoreGeneration)
                               return;
                           // A program slow to read the text is waited for up to `readWait`; a
                           // text nobody read stays on the clipboard.
                           if (!pasteTaken() && m_sincePaste.elapsed() < readWait.count())
                               return scheduleRestore(keyPoll);
                           restoreSaved();
                       });
}

bool TextInsertion::keysHeld()
{
    return m_keyboard.modifiersHeld() || (m_grabs && m_grabs->holdsKeyboard());
}

QCoro::Task<PasteOutcome> TextInsertion::pasteWhenKeysReleased(QString text)
{
    // Its turn from the start: the text it leaves on the clipboard when the keys stay held must
    // not be what another paste's keystroke pastes.
    const quint64 turn = m_turnsGiven++;
    QCoro::Task<> waitingTurn = awaitTurn(turn);
    co_await waitingTurn;
    QElapsedTimer waited;
    waited.start();
    while (m_keyboard.isTrusted() && keysHeld()) {
        if (waited.elapsed() >= keyWait.count()) {
            debugLog(QStringLiteral("Paste not posted: shortcut keys still held"), QStringLiteral("PASTE"));
            m_clipboard.setContent(ClipboardContent::fromText(text));
            m_pastedText = text;
            cancelRestore();
            ++m_turnServed;
            co_return PasteOutcome::notPosted;
        }
        QCoro::Task<> pausing = pollPause();
        co_await pausing;
    }
    QCoro::Task<PendingPaste> preparing = preparePaste(text);
    const PendingPaste paste = co_await preparing;
    QCoro::Task<> handingOver = awaitHandover(paste);
    co_await handingOver;
    const quint64 takenBefore = m_grabs ? m_grabs->keysTakenWhileHolding() : 0;
    const bool posted = pressPasteKey(paste);
    ++m_turnServed;
    if (!posted)
        co_return m_keyboard.isTrusted() ? PasteOutcome::notPosted : PasteOutcome::untrusted;
    if (m_grabs) {
        // The keystroke has been through the display server when the paste returns: every key
        // event it gave our grabs was sent to us before the answer the check waits for.
        QCoro::Task<bool> reading = m_grabs->readPendingKeys(grabCheckLimit);
        const bool known = co_await reading;
        if (!known || m_grabs->keysTakenWhileHolding() != takenBefore) {
            debugLog(known ? QStringLiteral("Paste taken by our own shortcut grab: the text stays on the clipboard")
                           : QStringLiteral("Paste not confirmed: the text stays on the clipboard"),
                     QStringLiteral("PASTE"));
            // What the clipboard held before is not put back: the text stays there for the user.
            cancelRestore();
            co_return PasteOutcome::notPosted;
        }
    }
    QCoro::Task<bool> reading = readInTime(paste.target, paste.mark, m_sincePaste);
    if (!co_await reading) {
        cancelRestore();
        co_return PasteOutcome::unconfirmed;
    }
    scheduleRestore(restoreDelay - std::chrono::milliseconds(m_sincePaste.elapsed()));
    co_return PasteOutcome::pasted;
}

void TextInsertion::restoreNowIfDue()
{
    // A later paste, a cancel or the restore itself moved the generation on.
    if (m_scheduledRestore == 0 || m_scheduledRestore != m_restoreGeneration)
        return;
    ++m_restoreGeneration;
    restoreSaved();
}

void TextInsertion::cancelRestore()
{
    ++m_restoreGeneration;
    m_saved.reset();
}

void TextInsertion::restoreSaved()
{
    m_scheduledRestore = 0;
    // Put back before the program in front has read the text, the old content would be what
    // it pastes; a text it never read stays for the user. A copy made by the user since the
    // paste wins over the old content.
    if (m_saved && pasteTaken() && m_clipboard.ownsContent() && m_clipboard.text() == m_pastedText)
        m_clipboard.setContent(*m_saved);
    m_saved.reset();
}

QCoro::Task<> TextInsertion::sendReturnKeyAfterDelay()
{
    // Coarse timers may fire up to 5 % early; the delay is a floor.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(returnDelay);
    TimerTimeout timeout(timer);
    co_await timeout;
    const qint64 keyDownsBefore = m_keyboard.keyDownCount();
    if (m_keyboard.pressReturn())
        SyntheticKeyEvents::notePosted(m_keyboard.keyDownCount() - keyDownsBefore);
}

QStringList TextInsertion::chunks(const QString& text)
{
    QStringList out;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = std::min(start + chunkUnits, text.size());
        if (end < text.size() && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
            --end;
        out.append(text.mid(start, end - start));
        start = end;
    }
    return out;
}

bool TextInsertion::typeIntoFrontmostApp(int backspaces, const QString& text)
{
    if (!m_keyboard.isTrusted())
        return false;
    const int erase = std::max(backspaces, 0);
    const QStringList pieces = chunks(text);
    const qint64 keyDownsBefore = m_keyboard.keyDownCount();
    bool ok = true;
    for (int i = 0; i < erase; ++i)
        ok = m_keyboard.pressBackspace() && ok;
    for (const QString& piece : pieces)
        ok = m_keyboard.typeText(piece) && ok;
    // The monitors see every key-down, modifiers and lent codes included, not our pieces.
    SyntheticKeyEvents::notePosted(m_keyboard.keyDownCount() - keyDownsBefore);
    return ok;
}

} // namespace tirn
