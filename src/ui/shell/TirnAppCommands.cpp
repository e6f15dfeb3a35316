// The application's commands: the menus', the tray's and the shortcuts' actions (kept apart
// from TirnApp.cpp for its length).
#include "base/Clock.h"
#include "base/Detached.h"
#include "base/DeviceModel.h"
#include "dictation/DictationController.h"
#include "model/Note.h"
#include "model/store/ModelContext.h"
#include "sync/SyncFolderDocuments.h"
#include "ui/shell/MainNavigation.h"
#include "ui/shell/RootView.h"
#include "ui/shell/Services.h"
#include "ui/shell/SettingsWindow.h"
#include "ui/shell/TirnApp.h"

#include <qcoro/qcorotask.h>

namespace tirn {

namespace {

// Acts on the controller's state at the moment the coroutine runs: idle or finished starts a
// dictation, recording stops it. The pointer is a by-value parameter, so the coroutine's frame
// keeps its own copy across each suspension.
QCoro::Task<> dictateOrStopTask(DictationController* dictation)
{
    switch (dictation->state()) {
    case RecordingState::idle:
    case RecordingState::finished:
        co_await dictation->start(DictationController::Trigger::window);
        break;
    case RecordingState::recording:
        co_await dictation->stop();
        break;
    // In these states the command does nothing: a second press while a text is being transcribed
    // neither starts another dictation nor interrupts the current one.
    case RecordingState::preparing:
    case RecordingState::transcribing:
    case RecordingState::enhancing:
        break;
    }
}

QCoro::Task<> correctSelectionTask(DictationController* dictation)
{
    // A local of the coroutine, so the text stays alive in its frame until the awaited transform
    // ends.
    QString instruction = TirnApp::correctionInstruction();
    co_await dictation->transformSelection(instruction);
}

} // namespace

void TirnApp::showSettings()
{
    // An installed opener takes precedence over the application's own window; with neither an
    // opener nor a running application, the call does nothing.
    if (auto& opener = settingsOpener())
        opener();
    else if (TirnApp* app = TirnApp::instance())
        app->openSettingsWindow();
}

void TirnApp::openSettingsWindow()
{
    // The QPointer turns null when the window is destroyed, so a new one is built then; otherwise
    // the existing window is reused.
    if (!m_settingsWindow)
        m_settingsWindow = new SettingsWindow(m_environment);
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

void TirnApp::newNote()
{
    auto note = std::make_shared<Note>(QString(), QString(), false);
    note->updatedAt = Clock::now();
    note->lastEditedDeviceID = SyncFolderDocuments::deviceID();
    note->lastEditedDeviceName = DeviceModel::marketingName();
    mainContext().insert(note);
    // A failed save keeps the note pending; the next save of the context writes it.
    (void)mainContext().save();
    auto& nav = MainNavigation::shared();
    // Set before the section changes, so that whatever reacts to the new selection already finds
    // the note's id.
    nav.setPendingNoteID(note->id);
    nav.setSelection(SidebarSection::notes);
}

void TirnApp::showTranscribeFilePicker()
{
    auto& nav = MainNavigation::shared();
    // As in `newNote`, the request is in place before the selection changes.
    nav.setPendingTranscribePicker(true);
    nav.setSelection(SidebarSection::dictation);
}

void TirnApp::dictateOrStop()
{
    // The state is read when the task runs, not when the command was chosen.
    DictationController* dictation = m_services->dictation.get();
    launchDetached(dictation, [dictation] { return dictateOrStopTask(dictation); });
}

void TirnApp::cancelDictation()
{
    // Called directly rather than through a detached task, whatever the dictation's state.
    m_services->dictation->cancel();
}

void TirnApp::correctSelection()
{
    DictationController* dictation = m_services->dictation.get();
    launchDetached(dictation, [dictation] { return correctSelectionTask(dictation); });
}

} // namespace tirn
