#pragma once

#include "base/CancellationToken.h"
#include "base/Expected.h"
#include "base/Failure.h"
#include "base/KeychainKey.h"
#include "core/DictionaryInjector.h"
#include "model/TranscriptionProvider.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tirn {

// One recording on its way to a cloud speech service. The dispatcher has already trimmed
// it, obtained the vendor's consent, checked the network and compressed a large file.
struct CloudTranscriptionRequest {
    TranscriptionProvider provider = TranscriptionProvider::groq;
    QString uploadFile;         // the compressed copy, or the working file
    QString preCompressionFile; // the working file, for providers that read its duration
    QString model;              // the mode's model id, as stored
    QString language;           // "auto" or a language or locale code
    std::optional<QString> prompt;
    std::vector<DictionaryInjector::VocabularyTerm> vocabulary; // the whole list; each provider keeps its own share
    CancellationToken cancel;
};

struct CloudTranscription {
    QString text;
    QString billedModel;           // usually the mode's model id
    double surchargePerMinute = 0; // US dollars per minute on top of the model's price
};

// A cloud speech-to-text provider as the dispatcher sees it. Each one reads its own API key
// and cuts the vocabulary to its own limit. Main thread only.
class CloudTranscriber {
public:
    virtual ~CloudTranscriber() = default;
    virtual QCoro::Task<Expected<CloudTranscription, Failure>> transcribe(CloudTranscriptionRequest request) = 0;
};

namespace cloud_transcription {

// "" for "auto"; otherwise the first two characters in lower case, or "" when the language
// is shorter than that ("fr-CA" → "fr", "EN" → "en", "f" → "").
QString twoLetterLanguage(const QString& language);

// The `content` of the first `limit` terms, in order.
QStringList termContents(const std::vector<DictionaryInjector::VocabularyTerm>& terms, int limit);

// The keychain account of a cloud provider's API key; nothing for the engines on the machine.
std::optional<KeychainKey> keychainKey(TranscriptionProvider provider);

// The provider's API key (`api_key::read`); a failed read, no item, bytes that are not UTF-8
// or an empty key all fail with `missingAPIKey` naming `providerName`. In a call the
// dispatcher began with `readAPIKeyForCall` a moment ago, the key it read then, without
// asking the keyring a second time. Main thread.
QCoro::Task<Expected<QString, Failure>> readAPIKey(TranscriptionProvider provider, QString providerName);
// The same, always read anew, for the dispatcher at the start of a call: the provider's own
// read in that call then takes this key. Main thread.
QCoro::Task<Expected<QString, Failure>> readAPIKeyForCall(TranscriptionProvider provider, QString providerName);
// Starts the keyring's read for a call that comes in a moment (`api_key::readAhead`); nothing
// for an engine on this computer. Main thread.
void readAPIKeyAhead(TranscriptionProvider provider);
// The keyring's read begun when a recording started, for the call at its stop: the account
// it was begun for, and the read. It holds no key: the key is the keychain's, as read then.
struct KeyReadAtStart {
    KeychainKey account;
    QFuture<bool> read;
};
// Begins that read for a recording to `provider` (`api_key::readForLater`); nothing for an
// engine on this computer. Main thread.
std::optional<KeyReadAtStart> readAPIKeyAtStart(TranscriptionProvider provider);
// As `readAPIKeyAhead`, at the stop of a recording whose start began `atStart`: when that
// read was for the key of `provider` and has not failed, the call takes it, so the stop asks
// the keyring nothing; otherwise the key is read as `readAPIKeyAhead` does. Main thread.
void readAPIKeyAhead(TranscriptionProvider provider, std::optional<KeyReadAtStart> atStart);
// Opens the connection to the vendor of `provider` for an upload that comes in a moment, when
// the user has agreed to send it dictations (nothing reaches another vendor, not even a
// connection); nothing for an engine on this computer. Main thread.
void connectAhead(TranscriptionProvider provider);

// The string member "text" of a JSON answer; absent when the answer has none.
std::optional<QString> textMember(const QByteArray& answer);

// The whole file, read away from the main thread; the read begun for it by `readUploadFileAhead`
// when there is one.
QCoro::Task<Expected<QByteArray, Failure>> readUploadFile(QString path);
// Starts reading the file for the upload of a call that comes in a moment (the dispatcher
// begins it as soon as it has the recording, while the key is read and the consent checked),
// on a thread of the uploads' own rather than behind the program's long work: the next
// `readUploadFile` of that path takes it; a read begun already, or bytes offered, stand.
// `dropUploadFileAhead` forgets a read nobody took. Main thread.
void readUploadFileAhead(const QString& path);
// The file's bytes, read already by whoever completed it (the recorder, as its file ends): the
// next `readUploadFile` of that path takes them without a read of its own; and, when it is
// known, the length of what it holds: the next `readDuration` of that path answers it at once,
// rather than probe the file beside the upload. Main thread.
void offerUploadFile(const QString& path, QByteArray bytes, std::optional<double> seconds = std::nullopt);
void dropUploadFileAhead(const QString& path);
// Forgets, on its way out, the read begun ahead (or the bytes offered) for `path` that nobody
// took; nothing for an empty path.
struct UploadReadAhead {
    QString path;
    ~UploadReadAhead()
    {
        if (!path.isEmpty())
            dropUploadFileAhead(path);
    }
};
// The recording's length in seconds (`cloud_request::audioDurationSeconds`), read at once on
// the uploads' own threads; the length offered with its bytes, once, when there is one.
QFuture<double> readDuration(const QString& path);

} // namespace cloud_transcription

} // namespace tirn
