/*
 * Supplies the cloud transcribers with what a call needs: the API key, the audio bytes and the
 * recording's length. To shorten the wait, each can be fetched before it is needed; keys just
 * read, file reads under way and known lengths sit in maps by provider or path, and the first
 * taker removes its entry. The maps have no lock, so the functions that use them belong on the
 * main thread, while file reads and length probes run on a separate pool. A taker that finds no
 * entry does the work itself, so the early steps are optional. Entries for a path that nobody
 * takes have to be dropped by the caller.
 */
#include "speech/CloudTranscriber.h"

#include "base/SettingsSuite.h"
#include "base/WorkerPool.h"
#include "core/APIKey.h"
#include "core/APINetworkClient.h"
#include "core/KeychainManager.h"
#include "speech/CloudEndpoints.h"
#include "speech/ConsentVendor.h"
#include "speech/ThirdPartyConsentCenter.h"
#include "speech/UploadCompression.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent>

#include <chrono>
#include <cmath>
#include <map>

#include <qcoro/qcorofuture.h>

namespace tirn::cloud_transcription {

namespace {

// The error names the file only: its folder is nobody's business in a message.
Expected<QByteArray, Failure> readWholeFile(const QString& path)
{
    // Runs on a pool thread, so it works on its own copy of the path and touches none of the maps
    // below.
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly))
        bytes = file.readAll();
    // `readAll` has no way to report an error, so the file is asked afterwards. This also catches
    // a read that broke off midway, whose partial bytes must not be uploaded as a whole recording.
    if (!file.isOpen() || file.error() != QFileDevice::NoError)
        return unexpected(Failure::other(QStringLiteral("TirnFileRead"),
                                         QStringLiteral("Impossible de lire le fichier audio « ")
                                             + QFileInfo(path).fileName() + QStringLiteral(" » : ")
                                             + file.errorString(),
                                         int(file.error())));
    return bytes;
}

} // namespace

std::optional<KeychainKey> keychainKey(TranscriptionProvider provider)
{
    using P = TranscriptionProvider;
    // There is no default case, so a compiler can warn when a new provider is not handled. The
    // empty result is how the functions below recognise an engine on this computer.
    switch (provider) {
    case P::groq:
        return KeychainKey::groqAPIKey;
    case P::openai:
        return KeychainKey::openAIAPIKey;
    case P::gemini:
        return KeychainKey::geminiAPIKey;
    case P::elevenlabs:
        return KeychainKey::elevenLabsAPIKey;
    case P::deepgram:
        return KeychainKey::deepgramAPIKey;
    case P::assemblyai:
        return KeychainKey::assemblyAIAPIKey;
    case P::speechmatics:
        return KeychainKey::speechmaticsAPIKey;
    case P::apple:
    case P::parakeet:
    case P::whisperLocal:
        return std::nullopt;
    }
    return std::nullopt;
}

QString twoLetterLanguage(const QString& language)
{
    if (language == QLatin1String("auto"))
        return {};
    const QString code = language.left(2).toLower();
    return code.size() == 2 ? code : QString();
}

QStringList termContents(const std::vector<DictionaryInjector::VocabularyTerm>& terms, int limit)
{
    QStringList contents;
    for (const DictionaryInjector::VocabularyTerm& term : terms) {
        // Tested before adding, so a limit of zero or less gives an empty list.
        if (contents.size() >= limit)
            break;
        contents.append(term.content);
    }
    return contents;
}

namespace {

// The key the dispatcher read at the start of a call, by provider, for the provider's own read
// in the same call a few milliseconds later: one trip to the keyring per call, not two. Taken
// once, and only while the call can still be the one that read it.
struct HandedKey {
    QString key;
    std::chrono::steady_clock::time_point readAt;
};
// Measured on the steady clock, which a change of the system time does not move. The comparison is
// strict: a key 1.9 s old is taken, one exactly 2 s old is read again.
constexpr std::chrono::seconds handedKeyLife{2};

std::map<TranscriptionProvider, HandedKey>& handedKeys()
{
    static std::map<TranscriptionProvider, HandedKey> keys;
    return keys;
}

QCoro::Task<Expected<QString, Failure>> readKeyAnew(TranscriptionProvider provider, QString providerName)
{
    // A provider without an account skips the keyring and ends in the same `missingAPIKey` failure
    // as a key that could not be read.
    const std::optional<KeychainKey> account = keychainKey(provider);
    std::optional<QString> text;
    if (account)
        text = co_await api_key::read(KeychainManager::shared(), *account);
    if (!text)
        co_return unexpected(Failure(APIError::missingAPIKey(providerName)));
    const QString key = *text;
    co_return key;
}

} // namespace

QCoro::Task<Expected<QString, Failure>> readAPIKey(TranscriptionProvider provider, QString providerName)
{
    if (auto handed = handedKeys().find(provider); handed != handedKeys().end()) {
        const HandedKey taken = std::move(handed->second);
        // Removed before its age is tested, so a stale key does not linger in memory and a second
        // read in the same call goes to the keyring. Nothing suspends between the search and the
        // removal, which keeps the iterator valid.
        handedKeys().erase(handed);
        if (std::chrono::steady_clock::now() - taken.readAt < handedKeyLife)
            co_return taken.key;
    }
    Expected<QString, Failure> read = co_await readKeyAnew(provider, providerName);
    co_return read;
}

void readAPIKeyAhead(TranscriptionProvider provider)
{
    if (keychainKey(provider))
        api_key::readAhead(KeychainManager::shared());
}

std::optional<KeyReadAtStart> readAPIKeyAtStart(TranscriptionProvider provider)
{
    const std::optional<KeychainKey> account = keychainKey(provider);
    if (!account)
        return std::nullopt;
    // The account travels with the read, so that the stop of the recording can tell whether the
    // read still fits the provider then in use.
    return KeyReadAtStart{*account, api_key::readForLater(KeychainManager::shared())};
}

void readAPIKeyAhead(TranscriptionProvider provider, std::optional<KeyReadAtStart> atStart)
{
    // The provider may change while recording: a read begun for Groq is not used for OpenAI, and
    // the key is read afresh. An engine on this computer has no account, which equals none, so it
    // takes the other branch, where nothing is done.
    if (atStart && keychainKey(provider) == atStart->account)
        api_key::readAheadWith(KeychainManager::shared(), std::move(atStart->read));
    else
        readAPIKeyAhead(provider);
}

void connectAhead(TranscriptionProvider provider)
{
    if (!keychainKey(provider))
        return;
    const std::optional<ConsentVendor> vendor = consent_vendor::forTranscriptionProvider(provider);
    // Consent is checked before the connection and not just before the upload, because connecting
    // alone already shows the vendor that the program is in use.
    if (ThirdPartyConsentCenter::vendorNeedingConsent(vendor,
                                                      ThirdPartyConsentCenter::grantedVendors(SettingsSuite::group())))
        return;
    // The base address honours an override, so the early connection goes to the host that the
    // override names.
    APINetworkClient::shared().transcriptionSession().connectAhead(CloudEndpoints::baseUrl(provider));
}

QCoro::Task<Expected<QString, Failure>> readAPIKeyForCall(TranscriptionProvider provider, QString providerName)
{
    // An older key is dropped before the read suspends. If the new read fails, `readAPIKey` cannot
    // then find the earlier one and go on with it.
    handedKeys().erase(provider);
    Expected<QString, Failure> read = co_await readKeyAnew(provider, providerName);
    // Stamped after the keyring has answered, so a slow keyring, for instance one waiting to be
    // unlocked, does not use up the key's short life. A failure is not kept.
    if (read)
        handedKeys()[provider] = HandedKey{*read, std::chrono::steady_clock::now()};
    co_return read;
}

std::optional<QString> textMember(const QByteArray& answer)
{
    const QJsonDocument doc = QJsonDocument::fromJson(answer);
    // Malformed JSON and a missing member both lead to a value that is not a string. An empty
    // "text" is still returned as present, so a silent recording can be told from an unusable
    // answer.
    const QJsonValue text = doc.isObject() ? doc.object().value(QStringLiteral("text")) : QJsonValue();
    if (!text.isString())
        return std::nullopt;
    return text.toString();
}

namespace {

// The reads of an upload are short and the user waits for them: they never queue behind the
// long work of the program's pool. Never destroyed: a read may still run when the process ends.
QThreadPool& uploadPool()
{
    static QThreadPool& pool = newOwnPool(QStringLiteral("tirn-upload"), 2);
    return pool;
}

// The reads begun ahead, by path, each taken once.
std::map<QString, QFuture<Expected<QByteArray, Failure>>>& readsAhead()
{
    static std::map<QString, QFuture<Expected<QByteArray, Failure>>> reads;
    return reads;
}

// The lengths offered with the bytes, by path, each taken once.
std::map<QString, double>& durationsAhead()
{
    static std::map<QString, double> durations;
    return durations;
}

} // namespace

QCoro::Task<Expected<QByteArray, Failure>> readUploadFile(QString path)
{
    QFuture<Expected<QByteArray, Failure>> reading;
    if (auto ahead = readsAhead().find(path); ahead != readsAhead().end()) {
        // The copy shares the running read, and the entry is removed before the wait below.
        // Dropping the path meanwhile therefore does not disturb this caller, and a later call for
        // the same path reads the file anew.
        reading = ahead->second;
        readsAhead().erase(ahead);
    } else {
        // A named function rather than a lambda capturing `path`: GCC 12 destroys a coroutine
        // parameter captured inside a co_await expression twice.
        reading = QtConcurrent::run(&uploadPool(), readWholeFile, path);
    }
    // A read begun ahead that failed delivers its failure here; it is not tried again.
    co_return co_await reading;
}

void readUploadFileAhead(const QString& path)
{
    // Paths are compared as plain text, so the later `readUploadFile` must use the same spelling
    // to find this read.
    if (!readsAhead().contains(path))
        readsAhead()[path] = QtConcurrent::run(&uploadPool(), readWholeFile, path);
}

void offerUploadFile(const QString& path, QByteArray bytes, std::optional<double> seconds)
{
    // A finished future lets `readUploadFile` treat offered bytes like a read under way. It
    // replaces an entry already there: a read still running for that path goes on, but its result
    // is discarded.
    readsAhead()[path] = QtFuture::makeReadyFuture(Expected<QByteArray, Failure>(std::move(bytes)));
    // Zero is accepted; a negative, infinite or NaN length is treated as unknown, and
    // `readDuration` then probes the file.
    if (seconds && std::isfinite(*seconds) && *seconds >= 0)
        durationsAhead()[path] = *seconds;
    else
        durationsAhead().erase(path);
}

void dropUploadFileAhead(const QString& path)
{
    // This forgets a running read without stopping it: the pool finishes it and the result is
    // thrown away. Erasing a path that has no entry does nothing, so a call after the bytes were
    // taken is harmless.
    readsAhead().erase(path);
    durationsAhead().erase(path);
}

QFuture<double> readDuration(const QString& path)
{
    // The length is kept apart from the bytes: taking the bytes leaves it here until it is asked
    // for or dropped. A second question for the same path probes the file.
    if (auto offered = durationsAhead().find(path); offered != durationsAhead().end()) {
        const double seconds = offered->second;
        durationsAhead().erase(offered);
        return QtFuture::makeReadyFuture(seconds);
    }
    // The probe starts with this call, not when the caller waits for the future, so it can run
    // beside the upload.
    return QtConcurrent::run(&uploadPool(), cloud_request::audioDurationSeconds, path);
}

} // namespace tirn::cloud_transcription
