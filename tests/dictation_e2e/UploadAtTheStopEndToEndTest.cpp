// What a cloud dictation does between the stop and its upload's request, with the virtual
// microphone and a vendor on loopback: the request is not held behind the screens, and the
// connection it takes is opened while the key is read.
#include "base/Detached.h"
#include "base/SettingsSuite.h"
#include "dictation_e2e/CloudDictationFixture.h"
#include "speech/CloudTranscriber.h"
#include "speech/ThirdPartyConsentCenter.h"
#include "support/Await.h"

#include <cstdlib>
#include <thread>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// This process's TCP connections to a peer on `port`.
int connectionsToPort(int port)
{
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return 0;
    while (const dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == ::dirfd(dir))
            continue;
        int type = 0;
        socklen_t length = sizeof type;
        if (::getsockopt(int(fd), SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
            continue;
        sockaddr_storage peer{};
        socklen_t peerLength = sizeof peer;
        if (::getpeername(int(fd), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0)
            continue;
        const int peerPort = peer.ss_family == AF_INET ? ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port)
            : peer.ss_family == AF_INET6               ? ntohs(reinterpret_cast<const sockaddr_in6&>(peer).sin6_port)
                                                       : -1;
        if (peerPort == port)
            ++count;
    }
    ::closedir(dir);
    return count;
}

} // namespace

class UploadAtTheStopTest : public test::CloudDictationFixture {
protected:
    void TearDown() override
    {
        keychain->holdReads(false);
        CloudDictationFixture::TearDown();
    }

    // Whether the server has had `count` requests within `limit`, waiting without the window's
    // thread: whatever would still need that thread to leave does not.
    bool serverHadBlocking(size_t count, std::chrono::milliseconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (server.requestCount() < count && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        return server.requestCount() >= count;
    }
};

TEST_F(UploadAtTheStopTest, TheRequestLeavesBeforeTheScreensHearOfTheTranscription)
{
    std::optional<bool> requestOut;
    QObject::connect(controller.get(), &DictationController::stateChanged, controller.get(), [&](RecordingState state) {
        // What the screens do now runs on the window's thread, as this does.
        if (state == RecordingState::transcribing && !requestOut)
            requestOut = serverHadBlocking(1, 3s);
    });

    dictateFromShortcut(1000ms);

    ASSERT_TRUE(requestOut.has_value()) << "the screens heard that the dictation is being transcribed";
    EXPECT_TRUE(*requestOut) << "the upload's request had left when the screens heard of the transcription";
    EXPECT_EQ(requestsTo(groqPath).size(), 1u);
    EXPECT_EQ(controller->lastText(), QStringLiteral("bonjour tout le monde"));
    EXPECT_EQ(storedDictations().size(), 1u);
}

TEST_F(UploadAtTheStopTest, TheVendorsConnectionOpensAtTheStopWhileTheKeyIsRead)
{
    // A keyring that asks for its password keeps the key, read from the start on, and so the
    // request, back.
    keychain->holdReads(true);
    test::await(controller->start(DictationController::Trigger::hotkey));
    ASSERT_EQ(controller->state(), RecordingState::recording);
    test::spinFor(1000ms);
    APINetworkClient::shared().transcriptionSession().manager()->clearConnectionCache();
    ASSERT_TRUE(test::spinUntil([&] { return connectionsToPort(server.port()) == 0; }, 2s));
    std::optional<std::chrono::steady_clock::time_point> heard;
    QObject::connect(controller.get(), &DictationController::stateChanged, controller.get(), [&](RecordingState state) {
        if (state == RecordingState::transcribing && !heard)
            heard = std::chrono::steady_clock::now();
    });
    const auto stoppedAt = std::chrono::steady_clock::now();
    launchDetached(controller.get(), [this] { return controller->stop(); });

    EXPECT_TRUE(test::spinUntil([&] { return connectionsToPort(server.port()) > 0; }, 2s))
        << "the connection to the vendor is open before the key is known";
    EXPECT_EQ(server.requestCount(), 0u) << "nothing is sent before the key is known";
    // The screens are told all the same, a moment later.
    ASSERT_TRUE(test::spinUntil([&] { return heard.has_value(); }, 3s));
    EXPECT_LT(*heard - stoppedAt, DictationController::heldStateLimit + 300ms);
    keychain->holdReads(false);
    ASSERT_TRUE(waitForState(RecordingState::finished));
    EXPECT_EQ(requestsTo(groqPath).size(), 1u);
    EXPECT_EQ(connectionsToPort(server.port()), 1) << "the request went on the connection opened for it";
}

// Nothing reaches a vendor the user has not agreed to send dictations to, not even a connection.
TEST_F(UploadAtTheStopTest, AConnectionIsOpenedAheadOnlyToAVendorTheUserAgreedTo)
{
    for (const bool agreed : {false, true}) {
        SCOPED_TRACE(agreed ? "agreed" : "not agreed");
        APINetworkClient::shared().transcriptionSession().manager()->clearConnectionCache();
        ASSERT_TRUE(test::spinUntil([&] { return connectionsToPort(server.port()) == 0; }, 2s));
        if (agreed)
            ThirdPartyConsentCenter::recordGrant(ConsentVendor::groq, SettingsSuite::group());
        else
            SettingsSuite::group()->remove(QString::fromLatin1(ThirdPartyConsentCenter::grantedVendorsKey));

        cloud_transcription::connectAhead(TranscriptionProvider::groq);
        const bool connected = test::spinUntil([&] { return connectionsToPort(server.port()) > 0; }, 1s);
        EXPECT_EQ(connected, agreed);
    }
    // What opened the connection does not stay behind it.
    QNetworkAccessManager* manager = APINetworkClient::shared().transcriptionSession().manager();
    EXPECT_TRUE(test::spinUntil([&] { return manager->findChildren<QNetworkReply*>().isEmpty(); }, 2s));
    // An engine on this computer has no vendor to reach.
    cloud_transcription::connectAhead(TranscriptionProvider::whisperLocal);
}

} // namespace tirn
