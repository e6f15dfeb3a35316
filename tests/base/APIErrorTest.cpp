/*
 * Checks the wording that errors and device models give the user, mostly with tables of an input
 * and its expected text. The API errors are read twice, directly and wrapped in a Failure, so the
 * wrapper has to pass their text on unchanged. A second table reads the log description, which can
 * differ in language from the one shown on screen. The device tests map model identifiers to names
 * and then drive the lookup through an environment variable, which is process-wide and is
 * therefore unset at the end.
 */
#include "base/APIError.h"

#include "base/DeviceModel.h"
#include "base/Failure.h"

#include <gtest/gtest.h>

using namespace tirn;

TEST(APIErrorTest, Texts)
{
    // An absent and an empty detail both give the short sentence, while a detail of two spaces is
    // printed as it stands, untrimmed. A status of 0 is still shown as a number.
    const std::pair<APIError, const char*> table[] = {
        {APIError::missingAPIKey(QStringLiteral("Groq")), "Add your Groq API key in Settings › API keys."},
        {APIError::serverError(401, QStringLiteral("Invalid key")), "Service error (401): Invalid key"},
        {APIError::serverError(500), "Service error (500). Try again later."},
        {APIError::serverError(500, QStringLiteral("")), "Service error (500). Try again later."},
        {APIError::serverError(500, QStringLiteral("  ")), "Service error (500):   "},
        {APIError::serverError(0, QStringLiteral("Apple Intelligence unavailable")),
         "Service error (0): Apple Intelligence unavailable"},
        {APIError::transcriptionJobFailed(QStringLiteral("AssemblyAI")),
         "AssemblyAI n'a pas pu transcrire cette dictée."},
        {APIError::transcriptionJobFailed(QStringLiteral("AssemblyAI"), QStringLiteral("")),
         "AssemblyAI n'a pas pu transcrire cette dictée."},
        {APIError::transcriptionJobFailed(QStringLiteral("Speechmatics"), QStringLiteral("bad audio")),
         "Speechmatics n'a pas pu transcrire cette dictée : bad audio"},
        {APIError::networkTimeout(), "The request timed out. Check your connection and try again."},
        {APIError::invalidResponse(), "The server returned an unexpected response."},
        {APIError::decodingFailed(), "Could not read the response from the server."},
        {APIError::microphoneDenied(), "Microphone access was denied. Enable it in the desktop's sound settings."},
        {APIError::noRecording(), "No audio was recorded."},
    };
    for (const auto& [error, text] : table) {
        EXPECT_EQ(error.errorDescription(), QString::fromUtf8(text));
        EXPECT_EQ(Failure(error).localizedDescription(), QString::fromUtf8(text));
    }
    // Other failures keep their own descriptions.
    EXPECT_EQ(Failure(NetworkError{NetworkError::Code::timedOut, {}}).localizedDescription(),
              QStringLiteral("The request timed out."));
    EXPECT_TRUE(Failure::cancelled().isCancellation());
}

// The log text comes from the transport code, so the detail "refused" does not appear in it. An
// API error keeps the text it has on screen, and Failure::other gives its second argument, not
// "VAD".
TEST(APIErrorTest, FrenchLogLinesNameATransportFailureInFrenchWhateverTheInterface)
{
    // The test's interface speaks English: the screens say "cancelled", the log says "annulé".
    const std::pair<Failure, const char*> table[] = {
        {Failure::cancelled(), "annulé"},
        {Failure(NetworkError{NetworkError::Code::cannotConnectToHost, QStringLiteral("refused")}),
         "Impossible de se connecter au serveur."},
        {Failure(APIError::serverError(500)), "Service error (500). Try again later."},
        {Failure::other(QStringLiteral("VAD"), QStringLiteral("lecture impossible")), "lecture impossible"},
    };
    EXPECT_EQ(Failure::cancelled().localizedDescription(), QStringLiteral("cancelled"));
    for (const auto& [failure, text] : table)
        EXPECT_EQ(failure.logDescription(), QString::fromUtf8(text));
}

TEST(DeviceModelTest, MarketingNames)
{
    // An identifier missing from the table falls back on its family, so "iPhone99,1" becomes
    // "iPhone". One of no known family, such as "x86_64", comes back unchanged.
    const std::pair<const char*, const char*> table[] = {
        {"iPhone17,5", "iPhone 16e"}, {"iPad14,5", "iPad Pro 12,9\""}, {"iPhone99,1", "iPhone"},
        {"iPad99,9", "iPad"},         {"iPod9,1", "iPod touch"},       {"x86_64", "x86_64"},
        {"", "Cet appareil"},
    };
    for (const auto& [id, name] : table)
        EXPECT_EQ(DeviceModel::marketingName(QString::fromUtf8(id)), QString::fromUtf8(name)) << id;

    qputenv("SIMULATOR_MODEL_IDENTIFIER", "");
    EXPECT_FALSE(DeviceModel::identifier().isEmpty()) << "an empty variable is ignored";
    qputenv("SIMULATOR_MODEL_IDENTIFIER", "iPhone16,2");
    EXPECT_EQ(DeviceModel::marketingName(), QStringLiteral("iPhone 15 Pro Max"));
    // The variable would otherwise rename the device for every later test in this process. The
    // checks above are EXPECTs, which do not return on failure, so this line is still reached.
    qunsetenv("SIMULATOR_MODEL_IDENTIFIER");
}
