// The application's commands: the menus', the tray's and the shortcuts' actions (kept apart
// from TirnMacApp.cpp for its length).
#include "ui/shell/TirnMacApp.h"

#include "base/Clock.h"
#include "base/DeviceModel.h"
#include "base/Detached.h"
#include "dictation/MacDictationController.h"
#include "model/ModelContext.h"
#include "model/Note.h"
#include "sync/ICloudSync.h"
#include "ui/shell/MacNavigation.h"
#include "ui/shell/MacRootView.h"
#include "ui/shell/Services.h"
#include "ui/shell/SettingsWindow.h"

#include <qcoro/qcorotask.h>

namespace tirn {

namespace {

// The controller is passed as a parameter because a coroutine copies its parameters into its own
// frame, where they last across each wait. A coroutine lambda would read its captures from the
// lambda object, which may be gone when it resumes.
QCoro::Task<> dictateOrStopTask(MacDictationController* dictation)
{
    switch (dictation->state()) {
    case RecordingState::idle:
    case RecordingState::finished:
        co_await dictation->start(MacDictationController::Trigger::window);
        break;
    case RecordingState::recording:
        co_await dictation->stop();
        break;
    // Between two stable states the command does nothing, so a second press neither starts another
    // dictation nor stops one that is not recording.
    case RecordingState::preparing:
    case RecordingState::transcribing:
    case RecordingState::enhancing:
        break;
    }
}

QCoro::Task<> correctSelectionTask(MacDictationController* dictation)
{
    // As a local of the coroutine, the text lives in its frame until the transformation has ended,
    // even if it is taken by reference.
    QString instruction = TirnMacApp::correctionInstruction();
    co_await dictation->transformSelection(instruction);
}

} // namespace

void TirnMacApp::showSettings()
{
    // An opener that has been set takes precedence over the window made here. With neither an
    // opener nor an instance, the command does nothing.
    if (auto& opener = settingsOpener())
        opener();
    else if (TirnMacApp* app = TirnMacApp::instance())
        app->openSettingsWindow();
}

void TirnMacApp::openSettingsWindow()
{
    if (!m_settingsWindow)
        m_settingsWindow = new SettingsWindow(m_environment);
    m_settingsWindow->show();
    m_settingsWindow->raise();
    m_settingsWindow->activateWindow();
}

void TirnMacApp::newNote()
{
    auto note = std::make_shared<Note>(QString(), QString(), false);
    note->updatedAt = Clock::now();
    note->lastEditedDeviceID = ICloudSync::deviceID();
    note->lastEditedDeviceName = DeviceModel::marketingName();
    mainContext().insert(note);
    // A failed save keeps the note pending; the next save of the context writes it.
    (void)mainContext().save();
    auto& nav = MacNavigation::shared();
    // The id is set before the section changes, so that whatever reacts to the change already
    // finds which note to open.
    nav.setPendingNoteID(note->id);
    nav.setSelection(MacSection::notes);
}

void TirnMacApp::showTranscribeFilePicker()
{
    auto& nav = MacNavigation::shared();
    nav.setPendingTranscribePicker(true);
    nav.setSelection(MacSection::dictation);
}

void TirnMacApp::dictateOrStop()
{
    // The state is read when the task runs, not when the command was chosen.
    MacDictationController* dictation = m_services->dictation.get();
    launchDetached(dictation, [dictation] { return dictateOrStopTask(dictation); });
}

void TirnMacApp::cancelDictation() { m_services->dictation->cancel(); }

void TirnMacApp::correctSelection()
{
    MacDictationController* dictation = m_services->dictation.get();
    launchDetached(dictation, [dictation] { return correctSelectionTask(dictation); });
}

} // namespace tirn
