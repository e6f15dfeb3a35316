/*
 * Builds a complete set of local speech services for a test, each layer feeding the next: the
 * hub's address goes into the two packages, the packages into the engines, and the engines into
 * the store and the downloader. Members are constructed in declaration order, so each must stay
 * below the ones it uses.
 */
#pragma once

#include "FakeModelHub.h"
#include "FakeRecognizerBackend.h"
#include "speech/local/LocalModelAutoDownloader.h"
#include "speech/local/NemotronEnTranscriptionService.h"
#include "speech/local/NemotronTranscriptionService.h"
#include "speech/local/ParakeetTranscriptionService.h"
#include "speech/local/UnifiedTranscriptionService.h"
#include "speech/local/WhisperModelStore.h"
#include "speech/local/WhisperTranscriptionService.h"

#include <QDir>

namespace tirn::test {

// Every on-device engine, the Whisper model store and the automatic downloader over model
// folders in the test's home and a fake model hub, with a recogniser that decodes nothing.
struct OnDeviceModelRig {
    explicit OnDeviceModelRig(FakeModelHub::Options options = {}) : hub(options) {}

    FakeModelHub hub;
    // Both packages share this backend, so anything it records covers all the engines together.
    std::shared_ptr<FakeRecognizerBackend> backend = std::make_shared<FakeRecognizerBackend>();
    SpeechPackage package{
        SpeechPackage::Options{QDir::home().filePath("SpeechModels"), QUrl(hub.baseUrl()), backend, fakeDecode, {}}};
    WhisperPackage whisperPackage{
        WhisperPackage::Options{QDir::home().filePath("Documents"), QUrl(hub.baseUrl()), backend, fakeDecode, {}}};
    NemotronTranscriptionService latin{NemotronTranscriptionService::Variant::latin, package};
    NemotronTranscriptionService multi{NemotronTranscriptionService::Variant::multilingual, package};
    NemotronEnTranscriptionService english{package};
    UnifiedTranscriptionService unified{package};
    // The last place is the silence trimmer's, left empty here.
    ParakeetTranscriptionService parakeet{package, {&latin, &multi, &english, &unified, nullptr}};
    WhisperTranscriptionService whisper{whisperPackage};
    WhisperModelStore store{whisperPackage, whisper, package};
    // These are addresses of members above, which are destroyed after the downloader.
    LocalModelAutoDownloader downloader{{&latin, &multi, &english, &unified, &parakeet, &whisper, &store}};
};

} // namespace tirn::test
