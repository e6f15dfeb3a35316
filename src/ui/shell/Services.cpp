/*
 * Binds the process-wide services to references and builds the run's own sounds, notifications and
 * dictation controller from the platform layers. The controller receives its collaborators in one
 * struct, and the three accessors hand out services that it holds.
 */
#include "ui/shell/Services.h"

#include "ai/CategorizationManager.h"
#include "ai/LanguageModelClient.h"
#include "core/UsageTracker.h"
#include "dictation/DictationController.h"
#include "dictation/MediaPauser.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "dictation/TextInsertion.h"
#include "platform/DesktopNotifications.h"
#include "platform/PlatformLoader.h"
#include "platform/SystemSounds.h"
#include "speech/CloudCallServices.h"

namespace tirn {

// Members are initialised in the header's declaration order, not this list's. The controller comes
// last there because its collaborators read references bound before it; moving it up would hand
// over unbound ones.
Services::Services(PlatformLoader& platformLayers)
    : platform(platformLayers),
      usage(UsageTracker::shared()),
      categorization(CategorizationManager::shared()),
      offlineQueue(OfflineTranscriptionQueue::shared()),
      insertion(TextInsertion::shared()),
      mediaPauser(MediaPauser::shared()),
      sounds(platformLayers.makeSystemSounds()),
      notifications(platformLayers.makeDesktopNotifications()),
      dictation(std::make_unique<DictationController>(DictationController::Collaborators{
          .platform = platformLayers,
          .offlineQueue = offlineQueue,
          .insertion = insertion,
          .mediaPauser = mediaPauser,
          .selectionReader = platformLayers.selectedTextReader(),
          .categorization = categorization,
          .cloud = CloudCallServices::process(),
      }))
{
    // Raw pointers: destruction runs in reverse declaration order, so the controller goes before
    // both objects.
    dictation->setSounds(sounds.get());
    dictation->setNotifications(notifications.get());
}

// Defaulted here, where the types held by the unique pointers are complete.
Services::~Services() = default;

TranscriptionManager& Services::transcription() const
{
    return dictation->transcription();
}

LanguageModelClient& Services::claude() const
{
    return dictation->claude();
}

SecretsVault& Services::vault() const
{
    return dictation->vault();
}

} // namespace tirn
