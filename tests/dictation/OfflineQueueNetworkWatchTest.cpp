/*
 * Hands network paths to the queue by hand and checks what it makes of them: whether it counts as
 * offline, how it describes the network, and which events set off a drain pass. A path counts once
 * network->report() delivers it to a started queue, so tests call startQueue() first unless they
 * check the state before it. advance() then moves the still clock to give an outage its length,
 * and the fixture's passes counter shows which passes have ended. The last two tests also use the
 * fake vendor, taking a dictation from enqueue() through a pass to a filled record.
 */
#include "OfflineQueueFixture.h"

#include <thread>

#include <httplib.h>

using namespace tirn;
using namespace tirn::test;

namespace {

using Status = NetworkPath::Status;

// Leaves the interface and cost flags at their defaults, which the description test reads as no
// interface and no cost.
NetworkPath pathWith(Status status)
{
    NetworkPath p;
    p.status = status;
    return p;
}

class OfflineQueueNetworkWatchTest : public OfflineQueueFixture {};

TEST_F(OfflineQueueNetworkWatchTest, BeforeTheStartTheMachineIsNeverOffline)
{
    // The path is already unusable here, so only the missing start() can explain the answer below.
    network->setCurrentWithoutReport(pathWith(Status::unsatisfied));
    EXPECT_FALSE(queue->isOffline());
    EXPECT_EQ(queue->networkDescription(), QStringLiteral("moniteur non démarré"));
    EXPECT_EQ(network->starts(), 0);
}

TEST_F(OfflineQueueNetworkWatchTest, TheMachineIsOfflineTwoSecondsAfterThePathWasLost)
{
    startQueue();
    network->report(pathWith(Status::unsatisfied));
    // 1900 ms and then 100 ms land exactly on 2000 ms, so the limit itself already counts as
    // offline.
    advance(1.9);
    EXPECT_FALSE(queue->isOffline());
    advance(0.1);
    EXPECT_TRUE(queue->isOffline());

    // Further unusable paths keep the start of the outage.
    network->report(pathWith(Status::unsatisfied));
    // The clock has not moved since the second report. Had that report restarted the outage, its
    // length would now be zero and this would be false.
    EXPECT_TRUE(queue->isOffline());
    // A path that only needs a connection ends it; the next loss starts a new one.
    network->report(pathWith(Status::requiresConnection));
    EXPECT_FALSE(queue->isOffline());
    network->report(pathWith(Status::unsatisfied));
    advance(1.9);
    EXPECT_FALSE(queue->isOffline());
    advance(0.1);
    EXPECT_TRUE(queue->isOffline());
}

TEST_F(OfflineQueueNetworkWatchTest, AnUnusablePathNotYetReportedDoesNotCountAsOffline)
{
    // Without a report at start the queue has been told of no path at all, so even ten seconds of
    // an unusable current path start no outage.
    network->setReportOnStart(false);
    startQueue();
    network->setCurrentWithoutReport(pathWith(Status::unsatisfied));
    advance(10);
    EXPECT_FALSE(queue->isOffline());
}

TEST_F(OfflineQueueNetworkWatchTest, TheDescriptionListsStatusInterfacesCostAndOutage)
{
    startQueue();
    NetworkPath wifiVpn = pathWith(Status::satisfied);
    wifiVpn.usesWifi = true;
    wifiVpn.usesOther = true;
    NetworkPath cellularWired = pathWith(Status::satisfied);
    cellularWired.usesCellular = true;
    cellularWired.usesWiredEthernet = true;
    cellularWired.isExpensive = true;
    cellularWired.isConstrained = true;
    const std::vector<std::pair<NetworkPath, QString>> cases{
        {wifiVpn, QStringLiteral("statut=satisfied interfaces=wifi+TUNNEL(VPN?)")},
        {cellularWired, QStringLiteral("statut=satisfied interfaces=cellulaire+ethernet coûteux contraint")},
        {pathWith(Status::requiresConnection), QStringLiteral("statut=requiresConnection interfaces=aucune")}};
    for (const auto& [path, expected] : cases) {
        network->report(path);
        EXPECT_EQ(queue->networkDescription().toStdString(), expected.toStdString());
    }

    NetworkPath lost = pathWith(Status::unsatisfied);
    lost.isExpensive = true;
    network->report(lost);
    // The outage length is shown with one decimal, so 2.34 s reads as 2.3. The cost flag is listed
    // even with no interface.
    advance(2.34);
    EXPECT_EQ(queue->networkDescription().toStdString(),
              "statut=unsatisfied interfaces=aucune coûteux absent depuis 2.3 s");
}

TEST_F(OfflineQueueNetworkWatchTest, EverySatisfiedPathStartsAPassAndTheMonitorStartsOnce)
{
    startQueue();
    const int afterStart = passes;
    network->report(pathWith(Status::satisfied));
    // The first pass must end before the next report, so that each report is matched by a pass of
    // its own.
    ASSERT_TRUE(spinUntil([&] { return passes == afterStart + 1; }));
    network->report(pathWith(Status::satisfied));
    ASSERT_TRUE(spinUntil([&] { return passes == afterStart + 2; })) << "also when the path was already satisfied";
    network->report(pathWith(Status::unsatisfied));
    network->report(pathWith(Status::requiresConnection));
    // A pass that must not come cannot be waited for, so the event loop runs for a while to let a
    // wrong one show.
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(passes, afterStart + 2) << "only a usable path asks for a pass";

    startQueue(); // a second start: another pass, no second monitor
    EXPECT_EQ(network->starts(), 1);
}

TEST_F(OfflineQueueNetworkWatchTest, AnOfflineDictationIsTranscribedWhenTheNetworkReturns)
{
    startQueue();
    network->report(pathWith(Status::unsatisfied));
    advance(2.0);
    // The service refuses at once while offline: the dictation is queued as offline.
    const auto refused =
        await(manager.transcribe(recording(), TranscriptionProvider::groq, QStringLiteral("whisper-large-v3-turbo"),
                                 QStringLiteral("fr"), std::nullopt, {}, false, std::nullopt));
    ASSERT_FALSE(refused.has_value());
    ASSERT_TRUE(OfflineTranscriptionQueue::isNetworkError(refused.error()));
    EXPECT_EQ(server.requestCount(), 0u);
    // The false argument marks a network failure, which is what sets wasMadeOffline on the record
    // checked below; enqueueFailed() passes true instead.
    ASSERT_TRUE(queue->enqueue(recording(), mode(), QString(), false, 2.0));
    const QString id = PendingMeta::uuidText(*queue->pendingItemIDs().begin());
    spinFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(queue->isProcessing()) << "no pass while the network is away";

    network->report(pathWith(Status::satisfied));
    ASSERT_TRUE(spinUntil([&] { return !record(id)->isOfflinePending(); }));
    EXPECT_EQ(record(id)->text, QStringLiteral("bonjour"));
    EXPECT_TRUE(record(id)->wasMadeOffline);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(OfflineQueueNetworkWatchTest, AnOfflineEnqueueDuringAPassAsksForExactlyOneMore)
{
    startQueue();
    // The first pass waits on the vendor while a second offline dictation arrives.
    const QString first = enqueueFailed();
    // Holding the reply for 300 ms keeps the first item in processing long enough for the second
    // enqueue to land inside the pass.
    server.on(groqPath, [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        res.set_content(R"({"text":"bonjour"})", "application/json");
    });
    const int before = passes;
    network->report(pathWith(Status::satisfied));
    // An ID in processingIDs() shows that the pass has taken up the first item and has not merely
    // begun.
    ASSERT_TRUE(spinUntil([&] { return queue->isProcessing() && !queue->processingIDs().isEmpty(); }));
    ASSERT_TRUE(queue->enqueue(recording(), mode(), QString(), false, 1.0));
    EXPECT_TRUE(queue->rerunAfterDrain());
    // With before at 1 the count must stop at 3: one pass for the report and one rerun for the
    // second dictation. The spin that follows would reveal a third.
    ASSERT_TRUE(spinUntil([&] { return passes == before + 2; }));
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(passes, before + 2);
    EXPECT_FALSE(queue->rerunAfterDrain());
    EXPECT_FALSE(record(first)->isOfflinePending());
    EXPECT_TRUE(queue->pendingItemIDs().isEmpty());
}

} // namespace
