// The end of the run (kept apart from TirnApp.cpp for its length).
#include "base/DebugLog.h"
#include "base/RunEnd.h"
#include "core/UsageTracker.h"
#include "model/DeferredSearchText.h"
#include "model/ModelContainer.h"
#include "model/ModelContext.h"
#include "ui/shell/Services.h"
#include "ui/shell/TirnApp.h"

#include <QApplication>
#include <QWidget>

#include <chrono>

namespace tirn {

namespace {

const QString endTag = QStringLiteral("APP");

// What the end leaves itself, within its bound, after the held saves: the objects' destruction,
// the workers' last tasks, the store's close.
constexpr std::chrono::seconds afterTheSaves{1};

} // namespace

bool TirnApp::endRun()
{
    RunEnd::begin();
    // The windows leave the screen at once (what their editors hold was saved as the event loop
    // stopped); they go with the run's other objects, once nothing may still call back into them.
    for (QWidget* window : QApplication::topLevelWidgets())
        window->hide();
    // A usage row waits a few seconds for its save: it goes now.
    ModelContext* usage = m_services ? m_services->usage.modelContext() : nullptr;
    if (usage)
        usage->saveIfSoon();
    if (!m_container)
        return true;
    if (!m_container->savesHeld()) {
        foldTypedTexts();
        return true;
    }
    // A long pass holds the store's saves while a worker writes: it stops at its next page, and
    // the saves it held are made then.
    debugLog(QStringLiteral("MAC fermeture — une écriture longue tient le magasin, ses enregistrements en attente "
                            "suivent sa page en cours"),
             endTag);
    if (!m_container->makeHeldSaves(RunEnd::deadline() - afterTheSaves)) {
        debugLog(QStringLiteral("MAC fermeture — l'écriture longue n'a pas rendu le magasin à temps"), endTag);
        return false;
    }
    debugLog(QStringLiteral("MAC fermeture — enregistrements en attente faits"), endTag);
    // A row booked meanwhile (an answer that came during the wait).
    if (usage)
        usage->saveIfSoon();
    foldTypedTexts();
    return true;
}

void TirnApp::foldTypedTexts()
{
    // The search copies of long texts saved a moment ago are made now, while the whole program
    // still lives: the store itself goes only once main has returned, after the records' own
    // descriptions.
    if (DeferredSearchText* deferred = m_container->deferredSearchText())
        deferred->refreshAll();
}

} // namespace tirn
