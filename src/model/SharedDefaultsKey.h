#pragma once

#include <QString>

#include <array>
#include <optional>

namespace tirn {

// The settings keys common to the product family, kept in the application group.
// The order is the case order; 40 of them travel to the other devices.
enum class SharedDefaultsKey {
    alwaysUseBuiltInMic,
    openEditorAfterDictation,
    keyboardRecordButtonOnLeft,
    activeModeID,
    activeModeName,
    iCloudSyncEnabled,
    lastSyncDate,
    availableModes,
    learningEnabled,
    learningThreshold,
    learningPrivacyScrub,
    globalAIProviderRaw,
    globalAIModel,
    aiPostProcessProviderRaw,
    aiPostProcessModel,
    aiNotesProviderRaw,
    aiNotesModel,
    aiLearningProviderRaw,
    aiLearningModel,
    aiCategorizationProviderRaw,
    aiCategorizationModel,
    aiPromptBuilderProviderRaw,
    aiPromptBuilderModel,
    aiModeIconProviderRaw,
    aiModeIconModel,
    dictationShortcut,
    dictationRetentionDays,
    noteRetentionDays,
    leaderboardPseudo,
    leaderboardOptOut,
    aiSelectionTransformProviderRaw,
    aiSelectionTransformModel,
    autoEnhanceDifficult,
    lastModeHome,
    lastModeNotes,
    lastModeKeyboard,
    dictationSessionActive,
    dictationSessionExpiry,
    dictationSessionDuration,
    captureState,
    captureHeartbeat,
    captureError,
    captureAudioLevel,
    captureAudioLevelAt,
    captureLivePartial,
    captureLivePartialAt,
    captureLivePartialComplete,
    nemotronChunkMs,
    hasSeenTutorial,
    helperComputers,
    helperSendingEnabled,
    helperTargetComputerID,
    dictationAudioRetentionCount,
    lastSeenWhatsNewVersion,
    maintenanceV21Done,
    maintenanceRanForVersion,
    cloudKitMigrated,
    cloudKitMigrationStarted,
    cloudKitLegacyDrained,
    cloudKitAdoptPending,
    appIconChoice,
    appIconRotation,
    appLanguageChoice,
    dictionaryPendingAdds,
    logUploadEnabled,
    lastLogUploadAt,
    dictatedWordsBest,
};

namespace shared_defaults_key {
inline constexpr int count = 67;
const std::array<SharedDefaultsKey, count>& allCases();
QString rawValue(SharedDefaultsKey key);
// Exact, case-sensitive match of one of the 67 raw values.
std::optional<SharedDefaultsKey> fromRawValue(const QString& raw);
// Whether a typed write hands the key on to the settings mirror.
bool isMirrored(SharedDefaultsKey key);
} // namespace shared_defaults_key

} // namespace tirn
