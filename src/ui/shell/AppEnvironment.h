#pragma once

#include <functional>

namespace tirn {

class DictationTransformer;
class LearningService;
class DictationController;
class ModelContext;
class NoteAIRequests;
class NoteRuns;
class OfflineTranscriptionQueue;
class UserWritesAlert;

// What the application hands every window and page: the store's main context, the run's
// long-lived services and the application's actions. Pages keep the pointers; the
// application outlives every window.
struct AppEnvironment {
    ModelContext* modelContext = nullptr;
    // Brings up the settings window.
    std::function<void()> openSettings;
    // The run's one dictation controller; the dictation page needs it.
    DictationController* dictation = nullptr;
    // The rewrites of stored dictations and the learning analysis, which outlive their pages.
    DictationTransformer* transformer = nullptr;
    LearningService* learning = nullptr;
    // Dictation into notes, whose runs outlive the notes page.
    NoteRuns* noteRuns = nullptr;
    // The notes' rewrites and assistant, whose replies outlive the page and the assistant.
    NoteAIRequests* noteAI = nullptr;
    // The dictations kept for a later transcription; the history relaunches them.
    OfflineTranscriptionQueue* offlineQueue = nullptr;
    // What is known of a disk that refuses the journal of the user's writes; none without a journal.
    UserWritesAlert* userWritesAlert = nullptr;
};

} // namespace tirn
