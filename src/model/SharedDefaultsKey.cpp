/*
 * Ties each settings key to its stored name and to the flag that says whether it is mirrored. One
 * constant table holds all of this. Going from a key to its name or flag indexes the table
 * directly by the enum's number, while going from a name to a key uses a hash built from the same
 * rows on first use. The table's order must therefore follow the enum exactly, and a new key needs
 * an enumerator, a row at the same position and a higher count.
 */
#include "model/SharedDefaultsKey.h"

#include <QHash>

namespace tirn::shared_defaults_key {

namespace {
// One table line. The key is stored although the position already implies it, because allCases and
// fromRawValue read it from the row instead of converting an index back to the enum.
struct Row {
    SharedDefaultsKey key;
    // The name as stored, in plain Latin-1 characters since the readers convert it with
    // fromLatin1. Changing one makes fromRawValue stop recognising the old name, so values kept
    // under it would no longer be matched to their key.
    const char* raw;
    // Set per key and not per group of names: the session duration is mirrored, for example, while
    // the session's active flag and expiry are not.
    bool mirrored;
};

// Row i must describe the enumerator whose value is i. With learningEnabled as 8, kRows[8] has to
// be the learning.enabled row. Swapping two rows still compiles, but rawValue and isMirrored would
// then answer for the wrong key, while fromRawValue, which reads the key from the row, would
// disagree with them. The array size rejects a row too many; a row too few also compiles and
// leaves a zero-filled last entry with a null name.
constexpr Row kRows[count] = {
    {SharedDefaultsKey::alwaysUseBuiltInMic, "murmelbrook.recording.builtInMic", true},
    {SharedDefaultsKey::openEditorAfterDictation, "murmelbrook.recording.openEditorAfterDictation", true},
    {SharedDefaultsKey::keyboardRecordButtonOnLeft, "murmelbrook.kb.recordButtonOnLeft", true},
    {SharedDefaultsKey::activeModeID, "murmelbrook.mode.activeID", true},
    {SharedDefaultsKey::activeModeName, "murmelbrook.mode.activeName", true},
    {SharedDefaultsKey::iCloudSyncEnabled, "murmelbrook.icloud.enabled", false},
    {SharedDefaultsKey::lastSyncDate, "murmelbrook.icloud.lastSync", false},
    {SharedDefaultsKey::availableModes, "murmelbrook.mode.availableList", false},
    {SharedDefaultsKey::learningEnabled, "murmelbrook.learning.enabled", true},
    {SharedDefaultsKey::learningThreshold, "murmelbrook.learning.threshold", true},
    {SharedDefaultsKey::learningPrivacyScrub, "murmelbrook.learning.privacyScrub", true},
    {SharedDefaultsKey::globalAIProviderRaw, "murmelbrook.ai.providerRaw", true},
    {SharedDefaultsKey::globalAIModel, "murmelbrook.ai.model", true},
    {SharedDefaultsKey::aiPostProcessProviderRaw, "murmelbrook.ai.postprocess.providerRaw", true},
    {SharedDefaultsKey::aiPostProcessModel, "murmelbrook.ai.postprocess.model", true},
    {SharedDefaultsKey::aiNotesProviderRaw, "murmelbrook.ai.notes.providerRaw", true},
    {SharedDefaultsKey::aiNotesModel, "murmelbrook.ai.notes.model", true},
    {SharedDefaultsKey::aiLearningProviderRaw, "murmelbrook.ai.learning.providerRaw", true},
    {SharedDefaultsKey::aiLearningModel, "murmelbrook.ai.learning.model", true},
    {SharedDefaultsKey::aiCategorizationProviderRaw, "murmelbrook.ai.categorization.providerRaw", true},
    {SharedDefaultsKey::aiCategorizationModel, "murmelbrook.ai.categorization.model", true},
    {SharedDefaultsKey::aiPromptBuilderProviderRaw, "murmelbrook.ai.promptBuilder.providerRaw", true},
    {SharedDefaultsKey::aiPromptBuilderModel, "murmelbrook.ai.promptBuilder.model", true},
    {SharedDefaultsKey::aiModeIconProviderRaw, "murmelbrook.ai.modeIcon.providerRaw", true},
    {SharedDefaultsKey::aiModeIconModel, "murmelbrook.ai.modeIcon.model", true},
    {SharedDefaultsKey::dictationShortcut, "murmelbrook.dictationShortcut", true},
    {SharedDefaultsKey::dictationRetentionDays, "murmelbrook.retention.days", true},
    {SharedDefaultsKey::noteRetentionDays, "murmelbrook.retention.notes.days", true},
    {SharedDefaultsKey::leaderboardPseudo, "murmelbrook.leaderboard.pseudo", true},
    {SharedDefaultsKey::leaderboardOptOut, "murmelbrook.leaderboard.optOut", true},
    {SharedDefaultsKey::aiSelectionTransformProviderRaw, "murmelbrook.ai.selectionTransform.providerRaw", true},
    {SharedDefaultsKey::aiSelectionTransformModel, "murmelbrook.ai.selectionTransform.model", true},
    {SharedDefaultsKey::autoEnhanceDifficult, "murmelbrook.ai.autoEnhanceDifficult", true},
    {SharedDefaultsKey::lastModeHome, "murmelbrook.lastMode.home", true},
    {SharedDefaultsKey::lastModeNotes, "murmelbrook.lastMode.notes", true},
    {SharedDefaultsKey::lastModeKeyboard, "murmelbrook.lastMode.keyboard", true},
    {SharedDefaultsKey::dictationSessionActive, "murmelbrook.session.active", false},
    {SharedDefaultsKey::dictationSessionExpiry, "murmelbrook.session.expiry", false},
    {SharedDefaultsKey::dictationSessionDuration, "murmelbrook.session.duration", true},
    {SharedDefaultsKey::captureState, "murmelbrook.capture.state", false},
    {SharedDefaultsKey::captureHeartbeat, "murmelbrook.capture.heartbeat", false},
    {SharedDefaultsKey::captureError, "murmelbrook.capture.errorMessage", false},
    {SharedDefaultsKey::captureAudioLevel, "murmelbrook.capture.audioLevel", false},
    {SharedDefaultsKey::captureAudioLevelAt, "murmelbrook.capture.audioLevelAt", false},
    {SharedDefaultsKey::captureLivePartial, "murmelbrook.capture.livePartial", false},
    {SharedDefaultsKey::captureLivePartialAt, "murmelbrook.capture.livePartialAt", false},
    {SharedDefaultsKey::captureLivePartialComplete, "murmelbrook.capture.livePartialComplete", false},
    {SharedDefaultsKey::nemotronChunkMs, "murmelbrook.nemotron.chunkMs", false},
    {SharedDefaultsKey::hasSeenTutorial, "murmelbrook.tutorial.hasSeenWelcome", false},
    {SharedDefaultsKey::helperComputers, "murmelbrook.helper.computers", true},
    {SharedDefaultsKey::helperSendingEnabled, "murmelbrook.helper.sendingEnabled", false},
    {SharedDefaultsKey::helperTargetComputerID, "murmelbrook.helper.targetComputerID", false},
    {SharedDefaultsKey::dictationAudioRetentionCount, "murmelbrook.retention.audioCount", true},
    {SharedDefaultsKey::lastSeenWhatsNewVersion, "murmelbrook.whatsNew.lastSeenVersion", false},
    {SharedDefaultsKey::maintenanceV21Done, "murmelbrook.maintenance.v21.done", false},
    {SharedDefaultsKey::maintenanceRanForVersion, "murmelbrook.maintenance.ranForVersion", false},
    {SharedDefaultsKey::cloudKitMigrated, "murmelbrook.cloudkit.migrated", false},
    {SharedDefaultsKey::cloudKitMigrationStarted, "murmelbrook.cloudkit.migrationStarted", false},
    {SharedDefaultsKey::cloudKitLegacyDrained, "murmelbrook.cloudkit.legacyDrained", false},
    {SharedDefaultsKey::cloudKitAdoptPending, "murmelbrook.cloudkit.adoptPending", false},
    {SharedDefaultsKey::appIconChoice, "murmelbrook.appearance.appIcon", true},
    {SharedDefaultsKey::appIconRotation, "murmelbrook.appearance.appIconRotation", true},
    {SharedDefaultsKey::appLanguageChoice, "murmelbrook.appearance.appLanguage", false},
    {SharedDefaultsKey::dictionaryPendingAdds, "murmelbrook.dictionary.pendingAdds", false},
    {SharedDefaultsKey::logUploadEnabled, "murmelbrook.logs.uploadEnabled", true},
    {SharedDefaultsKey::lastLogUploadAt, "murmelbrook.logs.lastUploadAt", false},
    {SharedDefaultsKey::dictatedWordsBest, "murmelbrook.stats.dictatedWordsBest", true},
};
} // namespace

// Hands out a reference to one shared array, so repeated calls copy nothing. The order is that of
// the table rows, which is the enum's order as long as the two are kept aligned.
const std::array<SharedDefaultsKey, count>& allCases()
{
    static const std::array<SharedDefaultsKey, count> cases = [] {
        // The braces give every element a defined value before the loop overwrites all of them.
        std::array<SharedDefaultsKey, count> a{};
        for (int i = 0; i < count; ++i)
            a[i] = kRows[i].key;
        return a;
    }();
    return cases;
}

QString rawValue(SharedDefaultsKey key)
{
    // No search and no range check: the enum's number is the row index, so the key must be a real
    // enumerator. A number cast from outside 0 to 66 would read past the table.
    return QString::fromLatin1(kRows[int(key)].raw);
}

std::optional<SharedDefaultsKey> fromRawValue(const QString& raw)
{
    // Filled once, on the first call, and only read after that. The names have to be unique:
    // QHash::insert replaces the value of an equal key, so of two rows sharing a name only the
    // later one could be found.
    static const QHash<QString, SharedDefaultsKey> byRaw = [] {
        QHash<QString, SharedDefaultsKey> h;
        for (const Row& r : kRows)
            h.insert(QString::fromLatin1(r.raw), r.key);
        return h;
    }();
    // An unknown name, or one that differs only in case, ends up at constEnd and gives nothing
    // instead of some default key, so callers can tell foreign settings from known ones.
    const auto it = byRaw.constFind(raw);
    if (it == byRaw.constEnd())
        return std::nullopt;
    return *it;
}

bool isMirrored(SharedDefaultsKey key)
{
    // Uses the same direct indexing as rawValue, with the same demand on the key:
    // iCloudSyncEnabled is 5, so the sixth row answers, with false.
    return kRows[int(key)].mirrored;
}

} // namespace tirn::shared_defaults_key
