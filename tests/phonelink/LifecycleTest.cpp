// The receiver's settings, its list of phones across restarts, and its listener's life.
#include "ReceiverFixture.h"
#include "base/DeviceModel.h"
#include "support/FreePort.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QTcpServer>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

using LifecycleTest = ReceiverFixture;

namespace {
// The tests use this key to plant or read the stored list directly, without going through the
// receiver.
const QString kPhonesKey = QStringLiteral("tirn.mac.helper.phones");

// The date carries 250 milliseconds, so comparing whole lists also shows that fractions of a
// second survive the encoding.
HelperPairedPhone phoneNamed(const QString& id, const QString& name)
{
    return HelperPairedPhone{id, name, QDateTime::fromMSecsSinceEpoch(1'700'000'000'250, Qt::UTC),
                             QStringLiteral("ipad")};
}

// Returns void because the ASSERT macros need it. Call it before make(), since the mirror is read
// when a receiver starts.
void writeMirror(const QList<HelperPairedPhone>& phones)
{
    const QString path = *PhoneLinkReceiver::phonesMirrorURL();
    ASSERT_TRUE(AppPaths::ensureDir(QFileInfo(path).absolutePath(), true));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(HelperPairedPhone::encodeList(phones));
}
} // namespace

TEST_F(LifecycleTest, FirstLaunchIsOnAndTheHelperIDSurvivesRestarts)
{
    PhoneLinkReceiver& first = make();
    EXPECT_TRUE(first.isEnabled());
    EXPECT_FALSE(first.autoPaste());
    EXPECT_FALSE(first.isRunning());
    const QString id = first.helperID();
    EXPECT_FALSE(QUuid::fromString(id).isNull());
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(SettingsSuite::standard().string(QStringLiteral("tirn.mac.helper.id")), id);
    EXPECT_FALSE(first.helperName().isEmpty());
    EXPECT_EQ(logLinesContaining(QStringLiteral("APP liaison téléphone : aucun appareil jumelé au démarrage")), 1);

    first.setAutoPaste(true);
    // A second make() stands for a restart: the new receiver has to find both the identifier and
    // the auto-paste choice in the settings.
    EXPECT_EQ(make().helperID(), id);
    EXPECT_TRUE(receiver->autoPaste());
}

TEST_F(LifecycleTest, TheHelperGoesByTheNameTheOwnerGaveThisComputer)
{
    const QString machineInfo = QDir(TestEnvironment::root()).filePath(QStringLiteral("machine-info"));
    QFile file(machineInfo);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("PRETTY_HOSTNAME=\"Bureau de Léa\"\n").toUtf8());
    file.close();
    device_model_testing::setMachineInfoPath(machineInfo);
    // The host name differs from the pretty name on purpose, so a helper that used the wrong
    // source would show it.
    device_model_testing::setHostName(QStringLiteral("bureau-lea"));
    const QString name = QStringLiteral("Bureau de Léa");

    PhoneLinkReceiver& r = make();
    r.startListener();
    EXPECT_EQ(r.helperName(), name);
    EXPECT_EQ(r.helperName(), DeviceModel::computerName());
    // The same name has to reach the advertised service, its TXT entry and the reply to a ping, so
    // a phone sees one name everywhere.
    EXPECT_EQ(advertiser->last.name, QStringLiteral("Tirn Helper — ") + name);
    EXPECT_TRUE(advertiser->last.txt.contains(qMakePair(QStringLiteral("name"), name)));
    const Exchange pong = send(r.listeningPort(), QJsonObject{{"type", "ping"}});
    ASSERT_TRUE(pong.reply);
    EXPECT_EQ(pong.reply->value("helperName").toString(), name);

    // These overrides are not tied to the receiver and would otherwise carry over into later
    // tests.
    device_model_testing::setMachineInfoPath({});
    device_model_testing::setHostName(std::nullopt);
}

TEST_F(LifecycleTest, ListEncodingReadsBackAndUsesTheReferenceDate)
{
    // The second phone covers the empty cases: no name, no type, and 978307200, which is
    // 2001-01-01 00:00 UTC. Dates are stored as seconds from that moment, hence the 0 below.
    const QList<HelperPairedPhone> phones{phoneNamed("a", "Léa"),
                                          {"b", "", QDateTime::fromSecsSinceEpoch(978307200, Qt::UTC), {}}};
    const QByteArray json = HelperPairedPhone::encodeList(phones);
    EXPECT_TRUE(json.contains("\"pairedAt\":0")) << json.constData();
    EXPECT_EQ(HelperPairedPhone::decodeList(json), phones);
    EXPECT_TRUE(HelperPairedPhone::decodeList(R"([{"id":"x","name":"y","pairedAt":1.5,"deviceType":null}])"));
    // One entry without its keys makes the whole list unreadable, instead of yielding a shorter
    // list.
    EXPECT_FALSE(HelperPairedPhone::decodeList(R"([{"id":"x","name":"y","pairedAt":1},{"id":"z"}])"));
    // A valid JSON number, but far beyond what a date can hold.
    EXPECT_FALSE(HelperPairedPhone::decodeList(R"([{"id":"x","name":"y","pairedAt":1e300}])"));
}

TEST_F(LifecycleTest, UnreadableListIsRestoredFromTheMirrorAndWrittenBack)
{
    const QList<HelperPairedPhone> phones{phoneNamed("phone-1", "Léa"), phoneNamed("phone-2", "Tom")};
    writeMirror(phones);
    // These are nine bytes, the size the log line below reports.
    SettingsSuite::standard().setData(kPhonesKey, QByteArray("{not json"));
    PhoneLinkReceiver& r = make();
    EXPECT_EQ(r.pairedPhones(), phones);
    // The restored list must also replace the unreadable one in the settings, not just live in
    // memory.
    EXPECT_EQ(storedPhones(), phones);
    EXPECT_EQ(logLinesContaining(QStringLiteral(
                  "APP liaison téléphone : liste des appareils jumelés ILLISIBLE (9 o) — tentative de restauration")),
              1);
    EXPECT_EQ(logLinesContaining(QStringLiteral(
                  "APP liaison téléphone : liste vide au démarrage → 2 appareil(s) restauré(s) depuis le miroir")),
              1);

    // An empty stored list is restored too; a list with phones is taken as it is.
    SettingsSuite::standard().setData(kPhonesKey, HelperPairedPhone::encodeList({}));
    EXPECT_EQ(make().pairedPhones(), phones);
    const QList<HelperPairedPhone> stored{phoneNamed("phone-3", "Zoé")};
    SettingsSuite::standard().setData(kPhonesKey, HelperPairedPhone::encodeList(stored));
    // The mirror was not written with phone-3 by this test, so getting it back alone shows that a
    // stored list with phones wins over the mirror.
    EXPECT_EQ(make().pairedPhones(), stored);
}

TEST_F(LifecycleTest, RemovingAnUnknownPhoneStillClearsItsSecret)
{
    const QString phone = newDeviceID();
    // Only the secret exists; no list entry goes with it. Removal therefore must not stop when the
    // phone is not found in the list.
    ASSERT_TRUE(keychain->saveDataForAccount(randomBytes(32), PhoneLinkReceiver::secretAccount(phone)));
    PhoneLinkReceiver& r = make();
    r.removePhone(phone);
    // The event loop has to turn until the secret is gone, as it may still be there when
    // removePhone returns.
    EXPECT_TRUE(spinUntil([&] { return keyringSecret(phone).isEmpty(); }));
    EXPECT_EQ(logLinesContaining(
                  QStringLiteral("APP liaison téléphone : %1 retiré des appareils jumelés (reste 0)").arg(phone)),
              1);
    EXPECT_TRUE(SettingsSuite::standard().data(kPhonesKey).has_value());
}

TEST_F(LifecycleTest, SwitchingOnTwiceMakesOneListenerAndOffClosesThePort)
{
    PhoneLinkReceiver& r = make();
    r.setEnabled(true);
    const quint16 port = r.listeningPort();
    ASSERT_NE(port, 0);
    // Both ways of switching on must leave a running listener alone: same port, one advertisement,
    // one log line.
    r.setEnabled(true);
    r.setEnabledAndApply(true);
    EXPECT_EQ(r.listeningPort(), port);
    EXPECT_EQ(advertiser->advertised, 1);
    EXPECT_EQ(systemLines.filter(QStringLiteral("TirnHelper: à l'écoute (port %1)").arg(port)).size(), 1);
    ASSERT_TRUE(advertiser->active);
    EXPECT_EQ(advertiser->last.type, QStringLiteral("_tirn-helper._tcp"));
    EXPECT_EQ(advertiser->last.port, port);

    r.setEnabledAndApply(false);
    EXPECT_FALSE(r.isRunning());
    EXPECT_FALSE(advertiser->active);
    EXPECT_EQ(SettingsSuite::standard().boolean(QStringLiteral("tirn.mac.helper.enabled")), false);
    // The script writes nothing; it only tries to connect, and a closed port refuses that.
    EXPECT_FALSE(exchange(port, Script{{}, {}, 500ms}).connected);
    EXPECT_FALSE(make().isEnabled());
}

TEST_F(LifecycleTest, FailedListenerIsReplacedThreeSecondsLaterUnlessSwitchedOff)
{
    // The port has to be fixed: the squatter must hold the very port the receiver asks for, and
    // the retry must find that one free again.
    const quint16 port = freePortOutsideEphemeralRange();
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::Any, port));
    PhoneLinkReceiver::Options options;
    options.port = port;

    // The first pass shows that the retry happens, the second that switching off during the wait
    // cancels it.
    for (const bool switchOff : {false, true}) {
        // The first pass closed the squatter, so the second has to take the port again.
        if (!squatter.isListening()) {
            ASSERT_TRUE(squatter.listen(QHostAddress::Any, port));
        }
        systemLines.clear();
        PhoneLinkReceiver& r = make(options);
        r.startListener();
        EXPECT_FALSE(r.isRunning());
        EXPECT_EQ(systemLines.filter(QStringLiteral("TirnHelper: écouteur en échec — ")).size(), 1);
        squatter.close();
        // The port is free by now, but 1.5 seconds is short of the three-second delay, so nothing
        // may run yet.
        spinFor(1500ms);
        EXPECT_FALSE(r.isRunning());
        if (switchOff)
            r.setEnabled(false);
        // This brings the wait to about four seconds, past the moment of the retry.
        spinFor(2500ms);
        EXPECT_EQ(r.isRunning(), !switchOff) << switchOff;
        EXPECT_EQ(r.listeningPort(), switchOff ? 0 : port);
        // Destroys the receiver so that its port is free for the squatter in the next pass.
        receiver.reset();
    }
}
