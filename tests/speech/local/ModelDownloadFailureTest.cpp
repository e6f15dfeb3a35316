// What the models page says of a model that could not be had, and the engines and the Whisper
// store saying it when the download fails without a connection.
#include "speech/local/ModelDownloadFailure.h"

#include "FakeModelHub.h"
#include "FakeRecognizerBackend.h"
#include "speech/local/UnifiedTranscriptionService.h"
#include "speech/local/WhisperModelStore.h"
#include "speech/local/WhisperTranscriptionService.h"
#include "support/Await.h"
#include "support/SpeechFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

// Shared by both tests, so the text worked out from an error code and the text shown by the engine
// and the store are held to the same words.
const QString noConnection = QStringLiteral(
    "Pas de connexion Internet : le modèle n'a pas pu être téléchargé. Vérifie la connexion, puis réessaie.");

// A fetch that fails as an offline computer's does: the model server's name cannot be looked up.
ModelFetcher offline(NetworkError::Code code = NetworkError::Code::cannotFindHost)
{
    // The fetcher takes the place of a real transfer and fails without touching its arguments. Its
    // message names a host, yet the expected text does not: the wording follows the code, not the
    // message.
    return [code](HubRepository, QString, ProgressHandler, CancellationToken) -> QCoro::Task<Expected<void, Failure>> {
        co_return unexpected(Failure(NetworkError{code, QStringLiteral("Host huggingface.co not found")}));
    };
}

} // namespace

// Network codes fall into three groups, each with one sentence for the user. A failure that
// already carries our own text passes through unchanged.
TEST(ModelDownloadFailureText, EachCauseInOurWords)
{
    using C = NetworkError::Code;
    // For a transfer that had begun to work: a connection that broke off and a server that went
    // silent are told alike.
    const QString lost =
        QStringLiteral("La connexion a été perdue pendant le téléchargement. Vérifie la connexion, puis réessaie.");
    // For a server that was found but did not serve: a refused connection, a failed secure
    // connection and a bad answer. The advice is to wait, as checking the connection would not
    // help.
    const QString server = QStringLiteral("Le serveur des modèles n'a pas répondu comme prévu. Réessaie plus tard.");
    const struct {
        const char* what;
        Failure failure;
        QString text;
    } cases[] = {
        {"the server's name cannot be looked up", Failure(NetworkError{C::cannotFindHost, {}}), noConnection},
        {"no connection at all", Failure(NetworkError{C::notConnectedToInternet, {}}), noConnection},
        {"the connection broke off", Failure(NetworkError{C::networkConnectionLost, {}}), lost},
        {"the server stopped answering", Failure(NetworkError{C::timedOut, {}}), lost},
        {"the server refused the connection", Failure(NetworkError{C::cannotConnectToHost, {}}), server},
        {"no secure connection", Failure(NetworkError{C::secureConnectionFailed, {}}), server},
        {"an answer cut short", Failure(NetworkError{C::badServerResponse, {}}), server},
        {"our own text", Failure::other(QStringLiteral("ModelDownload"), QStringLiteral("Modèle illisible")),
         QStringLiteral("Modèle illisible")},
    };
    // The name of the cause is printed on failure, since several rows expect the same sentence.
    for (const auto& c : cases)
        EXPECT_EQ(model_download_failure::text(c.failure), c.text) << c.what;
}

TEST(ModelDownloadFailureText, AnEngineAndTheWhisperStoreSayThereIsNoConnection)
{
    QTemporaryDir dir;
    test::FakeModelHub hub;
    auto backend = std::make_shared<test::FakeRecognizerBackend>();
    // The last option is the fetcher, so load() gets the offline failure although the fake hub
    // itself is running.
    SpeechPackage package{SpeechPackage::Options{dir.filePath("SpeechModels"), QUrl(hub.baseUrl()), backend,
                                                 test::fakeDecode, offline()}};
    UnifiedTranscriptionService engine(package);
    // The model was never installed, so load() has to fetch it. The failure is then kept in the
    // engine's state, where the page finds its text.
    ASSERT_FALSE(test::await(engine.load()).has_value());
    EXPECT_EQ(engine.modelState(), EngineModelState::failed(noConnection));

    // Uses the other code of the group and must give the same sentence as the engine.
    WhisperPackage whisper{WhisperPackage::Options{dir.path(), QUrl(hub.baseUrl()), backend, test::fakeDecode,
                                                   offline(NetworkError::Code::notConnectedToInternet)}};
    WhisperTranscriptionService whisperEngine(whisper);
    // The store's constructor asks for a speech package as well. No speech model is fetched in
    // this test, so URL and fetcher stay empty.
    SpeechPackage speech{SpeechPackage::Options{dir.filePath("Speech"), {}, backend, test::fakeDecode, {}}};
    WhisperModelStore store(whisper, whisperEngine, speech);
    // catalogue() is called once for each end of the search and again for the check below, so it
    // has to return a reference to one lasting list. Otherwise the iterators could not be
    // compared.
    const auto entry = std::find_if(WhisperModel::catalogue().cbegin(), WhisperModel::catalogue().cend(),
                                    [](const WhisperModel& m) { return m.variant == "openai_whisper-tiny"; });
    ASSERT_NE(entry, WhisperModel::catalogue().cend());
    // Nothing is returned to the caller here; the failure is read from errors(), under the
    // variant.
    test::await(store.download(*entry));
    EXPECT_EQ(store.errors().value(entry->variant), noConnection);
}
