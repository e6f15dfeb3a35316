#pragma once

#include <memory>

namespace tirn {

class CategorizationManager;
class LanguageModelClient;
class DesktopNotifications;
class DictationController;
class MediaPauser;
class OfflineTranscriptionQueue;
class PlatformLoader;
class SecretsVault;
class SystemSounds;
class TextInsertion;
class TranscriptionManager;
class UsageTracker;

// The services one run of the application works with, assembled in one place at start-up and
// kept by the application until it ends. The process-wide instances are reached here, at the
// edge, and handed down to the services that use them, so that a service's collaborators show
// in its constructor. The screens may still reach the process-wide ones. Main thread.
class Services {
public:
    // Builds the dictation controller over the session's platform layers. No disk, D-Bus or
    // network work: each service starts its own later in the start-up.
    explicit Services(PlatformLoader& platform);
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;

    // The session's platform layers, chosen (and logged) before anything uses them.
    PlatformLoader& platform;
    // Books the usage of every billed call in the main context once it is given.
    UsageTracker& usage;
    // Classifies saved dictations with the dictation controller's language model.
    CategorizationManager& categorization;
    // Keeps the dictations whose transcription failed and runs them again later.
    OfflineTranscriptionQueue& offlineQueue;
    // Pastes into the focused window; pauses and resumes the media players around a recording.
    TextInsertion& insertion;
    MediaPauser& mediaPauser;

    // The run's one dictation controller; its sounds and notifications outlive it.
    std::unique_ptr<SystemSounds> sounds;
    std::unique_ptr<DesktopNotifications> notifications;
    std::unique_ptr<DictationController> dictation;

    // The controller's own services, which the offline queue and the categorisation borrow.
    TranscriptionManager& transcription() const;
    LanguageModelClient& claude() const;
    // The key vault: reads the keyring (D-Bus) on each key asked.
    SecretsVault& vault() const;
};

} // namespace tirn
