// The end of the run (kept apart from TirnApp.cpp for its length).
#include "backup/DataBackup.h"
#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/RunEnd.h"
#include "base/SettingsSuite.h"
#include "dictation/DictationController.h"
#include "dictation/NoteRuns.h"
#include "dictation/TextInsertion.h"
#include "model/store/DeferredSearchText.h"
#include "model/store/ModelContainer.h"
#include "model/store/StorePassLock.h"
#include "platform/Clipboard.h"
#include "platform/DisplayLoss.h"
#include "ui/shell/Services.h"
#include "ui/shell/TirnApp.h"
#include "ui/shell/UserWritesAlert.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

#include <qcoro/qcorotask.h>

namespace tirn {

namespace {

const QString endTag = QStringLiteral("APP");

// What the end leaves itself, within its bound, after the held saves: the objects' destruction,
// the workers' last tasks, the store's close.
constexpr std::chrono::seconds afterTheSaves{1};

// How long the end gives the desktop to take the word of writes it lost.
constexpr std::chrono::milliseconds lostToldMoment{300};

// How long the end waits for the clipboard's keeper to take the content over.
constexpr std::chrono::milliseconds clipboardHandOver{1500};

// How often a wait for the dictation's end looks again.
constexpr std::chrono::milliseconds endPoll{10};

QCoro::Task<> noteTheEnd(QCoro::Task<> task, std::shared_ptr<bool> done)
{
    co_await task;
    *done = true;
}

// The recording under way, the shortcut's or a note's (they share the recorder), stops and its
// dictation waits in the offline queue.
QCoro::Task<> endTheDictations(DictationController& dictation, QPointer<NoteRuns> notes)
{
    co_await dictation.endRun();
    if (notes)
        co_await notes->endRun();
}

// Lets this thread's events run, user input aside, until `done()` or `until`.
void waitUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point until)
{
    using namespace std::chrono;
    QEventLoop loop;
    while (!done()) {
        const auto left = duration_cast<milliseconds>(until - steady_clock::now());
        if (left <= milliseconds::zero())
            break;
        QTimer::singleShot(std::min(left, endPoll), &loop, &QEventLoop::quit);
        // Nothing the user does meanwhile is taken up: the run is ending.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

// The passes still waiting for their turn at the store are handed it now and stop before their
// first page, the end having begun: none is left waiting, its coroutine never resumed, once the
// store goes.
void letWaitingPassesStop(StorePassLock& turns, std::chrono::steady_clock::time_point until)
{
    using namespace std::chrono;
    while (turns.isHeld()) {
        const auto left = duration_cast<milliseconds>(until - steady_clock::now());
        if (left <= milliseconds::zero())
            break;
        QEventLoop loop;
        // A turn is handed over on the event loop; look again after each short while.
        QTimer::singleShot(std::min(left, milliseconds(20)), &loop, &QEventLoop::quit);
        // Nothing the user does meanwhile is taken up: the run is ending.
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

// The exports of their data the user asked: written before the end when the store takes, within
// the bound, what they wait for (the journal's thread writes it as soon as another program lets
// the store go); those left stop, are said, and their marks tell the next launch.
void endTheUserExports(std::chrono::steady_clock::time_point until)
{
    if (DataBackup::userExportsUnderWay().isEmpty())
        return;
    debugLog(QStringLiteral("APP fermeture — %1 export(s) de données demandé(s) pas encore écrit(s) : attendu(s)")
                 .arg(DataBackup::userExportsUnderWay().size()),
             endTag);
    waitUntil([] { return DataBackup::userExportsUnderWay().isEmpty(); }, until);
    const QList<DataBackup::UserExport> left = DataBackup::userExportsUnderWay();
    if (left.isEmpty())
        return;
    // What is written of them goes, rather than keep the end past its bound.
    DataBackup::giveUpUserExports();
    for (const DataBackup::UserExport& unwritten : left) {
        const QString name = QFileInfo(unwritten.path).fileName();
        debugLog(unwritten.writing
                     ? QStringLiteral("APP fermeture — export vers %1 pas fini d'écrire à temps : arrêté sans rien "
                                      "écrire ; dit au prochain lancement")
                           .arg(name)
                     : QStringLiteral("APP fermeture — export vers %1 pas écrit : le magasin n'a pas pris à temps les "
                                      "modifications qu'il attendait ; dit au prochain lancement")
                           .arg(name),
                 endTag);
    }
}

} // namespace

bool TirnApp::endRun()
{
    RunEnd::begin();
    const bool saved = endTheRunsWork();
    // What was set during the run, and by its end, reaches the settings files before the process
    // goes: a setter leaves the file to the settings' writer.
    if (!SettingsSuite::synchronizeAll(RunEnd::deadline())) {
        debugLog(QStringLiteral("APP fermeture — des réglages n'ont pas pu être écrits"), endTag);
        return false;
    }
    return saved;
}

bool TirnApp::endTheRunsWork()
{
    // Without its display (the X server went away), nothing more is asked of it: no window to
    // hide, no clipboard to hand over.
    const bool displayed = !DisplayLoss::happened();
    // The windows leave the screen at once (what their editors hold was saved as the event loop
    // stopped); they go with the run's other objects, once nothing may still call back into them.
    if (displayed)
        for (QWidget* window : QApplication::topLevelWidgets())
            window->hide();
    if (m_services) {
        // A dictation being recorded stops and waits in the offline queue: its file is completed
        // by the encoder's thread meanwhile.
        endTheDictation();
        // What the user had on the clipboard before a paste comes back now rather than never.
        if (displayed)
            m_services->insertion.restoreNowIfDue();
    }
    // What the clipboard holds then stays once the run is over.
    if (displayed)
        Clipboard::system().keepAfterTheRun(clipboardHandOver);
    if (!m_container)
        return true;
    endTheUserExports(RunEnd::deadline() - afterTheSaves);
    // A long pass that writes on a worker stops at its next page; what the user wrote meanwhile
    // went to the journal of the user's writes, and goes into the store once the pass hands it back.
    if (m_container->savesHeld())
        debugLog(QStringLiteral("APP fermeture — une écriture longue tient le magasin, ses enregistrements en attente "
                                "suivent sa page en cours"),
                 endTag);
    const ModelContainer::WritesAtTheEnd end = m_container->endWrites(RunEnd::deadline() - afterTheSaves);
    if (end.lost > 0) {
        debugLog(
            QStringLiteral("APP fermeture — %1 enregistrement(s) perdu(s) : ni dans le magasin ni dans son journal")
                .arg(end.lost),
            endTag);
        // Said where the user may read it, and given its moment to leave for the desktop.
        if (m_userWritesAlert) {
            m_userWritesAlert->tellLost(end.lost);
            waitUntil([] { return false; },
                      std::min(std::chrono::steady_clock::now() + lostToldMoment, RunEnd::deadline() - afterTheSaves));
        }
    } else if (end.kept > 0)
        debugLog(QStringLiteral("APP fermeture — %1 enregistrement(s) pas encore dans le magasin, gardé(s) dans le "
                                "journal des écritures : faits au prochain lancement")
                     .arg(end.kept),
                 endTag);
    else if (end.waited)
        debugLog(QStringLiteral("APP fermeture — enregistrements en attente faits"), endTag);
    if (!end.passesEnded)
        debugLog(QStringLiteral("APP fermeture — l'écriture longue n'a pas rendu le magasin à temps"), endTag);
    foldTypedTexts();
    letWaitingPassesStop(m_container->passLock(), RunEnd::deadline() - afterTheSaves);
    return end.lost == 0 && end.passesEnded;
}

void TirnApp::endTheDictation()
{
    if (!m_dictationEnded) {
        m_dictationEnded = std::make_shared<bool>(false);
        startDetached(
            noteTheEnd(endTheDictations(dictation(), QPointer<NoteRuns>(m_noteRuns.get())), m_dictationEnded));
    }
    const std::shared_ptr<bool> ended = m_dictationEnded;
    waitUntil([ended] { return *ended; }, RunEnd::deadline() - afterTheSaves);
}

void TirnApp::foldTypedTexts()
{
    // The search copies of long texts saved a moment ago are made now, unless another writer
    // holds the store (they are made at its next open then).
    if (DeferredSearchText* deferred = m_container->deferredSearchText())
        deferred->refreshAll();
}

} // namespace tirn
