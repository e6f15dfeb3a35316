/*
 * Tests the wire format the helper shares with phones, from raw bytes up to decisions about live
 * typing. Bytes go through nextFrame, which cuts off one length-prefixed frame and decodes its
 * JSON body. Replies take the way back through encodeMessage and encodeFrame. Other cases cover
 * payload records, key derivation, sealed payloads, the freshness window, pairing codes and the
 * rules for live pushes. Prefixes and seals come from PhoneClient.h, so the protocol code is
 * compared with a second implementation and not with itself.
 */
#include "phonelink/HelperProtocol.h"

#include "PhoneClient.h"

#include <QJsonObject>

#include <limits>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::HelperProtocol;

namespace {

// Takes raw bytes, unlike test::frame, which needs a JSON object, so that a body can be broken
// JSON or an array and still carry a correct big-endian length.
QByteArray framed(const QByteArray& body)
{
    return test::prefix(quint32(body.size())) + body;
}

} // namespace

TEST(HelperProtocol, FramesWaitForTheirBodyAndRefuseBadPrefixesAtOnce)
{
    // The explicit length matters: without it the literal would count as an empty string. Three
    // bytes cannot hold the four-byte prefix, so the result is a success holding no message, and
    // the buffer stays whole for the bytes still to come.
    QByteArray buffer("\0\0\0", 3);
    auto r = nextFrame(buffer);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r.value());
    EXPECT_EQ(buffer.size(), 3);

    // Zero, one byte over the 1048576 limit and the largest 32-bit value are each refused from the
    // prefix alone, before a body arrives. The four bytes stay in the buffer, unlike those of a
    // complete frame whose body does not decode.
    for (quint32 bad : {0u, 1048577u, 0xFFFFFFFFu}) {
        QByteArray b = test::prefix(bad);
        auto refused = nextFrame(b);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error(), HelperError::badFrame);
        EXPECT_EQ(b.size(), 4);
    }
    // A prefix of exactly 1048576 is within the limit. With only 1000 body bytes there, the answer
    // is to wait, not an error.
    QByteArray largest = test::prefix(1048576) + QByteArray(1000, ' ');
    auto waiting = nextFrame(largest);
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(waiting.value());
}

TEST(HelperProtocol, OneFrameIsTakenAndTheNextBytesStay)
{
    // Seven bytes are the four of the prefix and three of the body, so a second, unfinished frame
    // follows the first. Taking the first must leave exactly these bytes. The unknown key "extra"
    // in the first body does no harm.
    const QByteArray second = framed(R"({"type":"ping"})").left(7);
    QByteArray buffer = framed(R"({"type":"ping","deviceID":"abc","extra":[1,2]})") + second;
    auto r = nextFrame(buffer);
    ASSERT_TRUE(r && r.value());
    EXPECT_EQ(r.value()->type, QStringLiteral("ping"));
    EXPECT_EQ(r.value()->deviceID, QStringLiteral("abc"));
    EXPECT_EQ(buffer, second);
}

TEST(HelperProtocol, MessagesThatDoNotDecodeAreRefusedAfterTheirBytesAreGone)
{
    // Each body gets a correct prefix, so framing succeeds and the refusal can come only from
    // decoding.
    const char* bodies[] = {
        R"({"deviceID":"abc"})", // no type
        R"({"type":3})",         // wrong type of value
        R"({"type":"ping","paired":"yes"})",
        R"({"type":"pair","nonce":"***"})", // not Base64
        R"({"type":"pair","nonce":"AAA"})", // no padding
        R"(["ping"])",
        "not json",
    };
    for (const char* body : bodies) {
        QByteArray buffer = framed(body);
        auto r = nextFrame(buffer);
        ASSERT_FALSE(r) << body;
        EXPECT_EQ(r.error(), HelperError::badMessage) << body;
        // The whole frame leaves the buffer even though its body was refused, so the same bytes
        // are not decoded a second time.
        EXPECT_TRUE(buffer.isEmpty()) << body;
    }
    // A null optional is absent.
    auto m = decodeMessage(R"({"type":"ping","deviceID":null})");
    ASSERT_TRUE(m);
    EXPECT_FALSE(m->deviceID);
}

TEST(HelperProtocol, RepliesOmitAbsentFieldsAndErrorsSayPairedOnlyForUnpaired)
{
    Message ok;
    ok.type = QStringLiteral("ok");
    // The comparison is byte for byte: compact JSON with absent fields left out. QJsonObject keeps
    // its keys sorted, which puts "reason" before "type" in the error below.
    EXPECT_EQ(encodeMessage(ok), QByteArray(R"({"type":"ok"})"));
    EXPECT_EQ(encodeMessage(Message::error(QStringLiteral("stale"))),
              QByteArray(R"({"reason":"stale","type":"error"})"));
    const auto unpaired = decodeMessage(encodeMessage(Message::error(QStringLiteral("unpaired"))));
    ASSERT_TRUE(unpaired);
    // The field is optional, and an absent optional does not equal false, so this passes only if
    // "paired" was really written. The "stale" error above has no such key.
    EXPECT_EQ(unpaired->paired, false);

    Message pong;
    pong.type = QStringLiteral("pong");
    pong.paired = false;
    // Bytes that are not readable text show that the nonce travels as Base64, here "AQI=", and
    // comes back unchanged.
    pong.nonce = QByteArray("\x01\x02", 2);
    const auto back = decodeMessage(encodeMessage(pong));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, pong);
}

TEST(HelperProtocol, ReplyFramesUpToTheLimit)
{
    Message m;
    m.type = QStringLiteral("error");
    // An error with an empty reason encodes to 28 bytes, which is all the JSON around the reason.
    // That leaves 1048548 letters, and since 'x' needs no escaping and takes one byte, the body
    // comes to exactly 1048576.
    const qsizetype overhead = encodeMessage(Message::error(QString())).size();
    m.reason = QString(1048576 - overhead, QLatin1Char('x'));
    const auto exact = encodeFrame(m);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), 4 + 1048576);
    EXPECT_EQ(exact->left(4), test::prefix(1048576));
    // One more letter makes the body 1048577 bytes. The limit counts the body alone, because the
    // accepted frame above was already four bytes longer than 1048576.
    m.reason->append(QLatin1Char('x'));
    const auto over = encodeFrame(m);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), HelperError::frameTooLarge);
}

TEST(HelperProtocol, PayloadRecordsNeedTheirKeysAndWholeNumbers)
{
    EXPECT_TRUE(decodeUnpairPayload(R"({"sentAt":1700000000})"));
    // The lowest 64-bit value has to come through exactly, which the next check compares with
    // numeric_limits.
    EXPECT_TRUE(decodeUnpairPayload(R"({"sentAt":-9223372036854775808})"));
    EXPECT_EQ(decodeUnpairPayload(R"({"sentAt":-9223372036854775808})")->sentAt,
              std::numeric_limits<std::int64_t>::min());
    // A fraction, a number in quotes, a missing key and empty input are all refused; none of them
    // falls back to a default time.
    EXPECT_FALSE(decodeUnpairPayload(R"({"sentAt":1.5})"));
    EXPECT_FALSE(decodeUnpairPayload(R"({"sentAt":"1"})"));
    EXPECT_FALSE(decodeUnpairPayload(R"({})"));
    EXPECT_FALSE(decodeUnpairPayload(""));
    EXPECT_FALSE(decodePairPayload(R"({"secret":"AAAA"})"));
    const auto pair = decodePairPayload(R"({"secret":"AAAA","sentAt":0,"more":true})");
    ASSERT_TRUE(pair);
    // "AAAA" is 24 zero bits in Base64, so three zero bytes. Decoding accepts this short secret;
    // the receiver's demand for 32 bytes is a separate step, tested in PairingTest.cpp.
    EXPECT_EQ(pair->secret, QByteArray(3, '\0'));
    const auto push =
        decodePushPayload(R"({"text":"Bonjour","sentAt":5,"deviceName":"Tél","liveUnchangedCount":null})");
    ASSERT_TRUE(push);
    EXPECT_FALSE(push->liveUnchangedCount);
    const auto live = decodeLivePushPayload(
        R"({"liveID":"L","seq":0,"begin":true,"deleteCount":0,"insert":"a","insertCount":1,"sentAt":5})");
    ASSERT_TRUE(live);
    // "begin" and "end" are optional: one that was sent holds its value, one that was left out
    // stays empty instead of becoming false.
    EXPECT_EQ(live->begin, true);
    EXPECT_FALSE(live->end);
}

// Computed on its own with Python's hashlib.pbkdf2_hmac("sha256", code, label + id, 600000, 32).
TEST(HelperProtocol, PairingKeyMatchesAnIndependentDerivation)
{
    // Both codes start with zero, so a derivation that read the code as a number would give
    // another key. The code is the password, and the identifier goes into the salt exactly as
    // written.
    EXPECT_EQ(deriveKey(QStringLiteral("042917"), QStringLiteral("A1B2C3D4-0000-4000-8000-ABCDEFABCDEF")).toHex(),
              QByteArray("2528da99ddbd60da7ebb3333d57f946757d5598181b5804729a50f796d9cf226"));
    EXPECT_EQ(deriveKey(QStringLiteral("000000"), QStringLiteral("phone.one")).toHex(),
              QByteArray("e4c201deca0cda7697d221099a66834dae8322c27833bb0757f9b7d87fb6cdfc"));
}

TEST(HelperProtocol, SealedPayloadsOpenOnlyWithTheirKeyNonceAndDevice)
{
    const QByteArray key = test::randomBytes(32);
    const QByteArray nonce = test::randomBytes(12);
    // The plaintext is 12 bytes, so the sealed form is 28: the ciphertext and then the 16-byte
    // tag. The device identifier is authenticated with it but not contained in it, which is why
    // the right key fails for "phone-2" below.
    const QByteArray sealed = test::seal(key, nonce, R"({"sentAt":1})", "phone-1");
    EXPECT_EQ(openSealed(key, nonce, sealed, QStringLiteral("phone-1")), QByteArray(R"({"sentAt":1})"));
    EXPECT_FALSE(openSealed(key, nonce, sealed, QStringLiteral("phone-2")));
    EXPECT_FALSE(openSealed(test::randomBytes(32), nonce, sealed, QStringLiteral("phone-1")));
    // Fifteen bytes cannot even hold the tag, so this must be refused before the tag is split off.
    EXPECT_FALSE(openSealed(key, nonce, sealed.left(15), QStringLiteral("phone-1")));
    EXPECT_FALSE(openSealed(key.left(31), nonce, sealed, QStringLiteral("phone-1")));
    QByteArray tampered = sealed;
    // Flipping one bit of the ciphertext is enough, since the tag no longer matches.
    tampered[0] = char(tampered[0] ^ 1);
    EXPECT_FALSE(openSealed(key, nonce, tampered, QStringLiteral("phone-1")));
    // A 13-byte nonce is refused even when the seal used it.
    const QByteArray longNonce = test::randomBytes(13);
    EXPECT_FALSE(openSealed(key, longNonce, test::seal(key, longNonce, "{}", "phone-1"), QStringLiteral("phone-1")));
    // 16 bytes: an empty ciphertext that opens to nothing.
    const auto empty = openSealed(key, nonce, test::seal(key, nonce, {}, "phone-1"), QStringLiteral("phone-1"));
    // This tests that the optional is present. Opening to nothing is a success and must stay
    // distinct from a refusal.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

TEST(HelperProtocol, FreshnessIsFortyFiveSecondsEitherWayWithoutOverflow)
{
    constexpr std::int64_t now = 1'800'000'000;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    // The window includes 45 seconds on both sides and excludes 46. The extreme rows catch plain
    // subtraction: highest minus -1 does not fit in 64 bits, nor does lowest minus 45, which a
    // check built on "now - 45" would need when now is lowest. Yet lowest + 40 seen at lowest is
    // only 40 seconds off and so is fresh.
    const struct {
        std::int64_t sentAt;
        std::int64_t now;
        bool fresh;
    } cases[] = {
        {now, now, true},       {now - 45, now, true},  {now + 45, now, true},    {now - 46, now, false},
        {now + 46, now, false}, {lowest, now, false},   {highest, now, false},    {lowest, -1, false},
        {highest, -1, false},   {lowest, lowest, true}, {highest, highest, true}, {lowest + 40, lowest, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isFresh(c.sentAt, c.now), c.fresh) << c.sentAt << " at " << c.now;
}

TEST(HelperProtocol, PairingCodesAreSixDigitsIncludingLeadingZeros)
{
    bool leadingZero = false;
    QSet<QString> seen;
    for (int i = 0; i < 2000; ++i) {
        const QString code = makePairingCode();
        ASSERT_EQ(code.size(), 6);
        // QChar::isDigit also accepts digits of other scripts, so the second test keeps the code
        // to ASCII.
        for (QChar c : code)
            ASSERT_TRUE(c.isDigit() && c.unicode() < 128);
        leadingZero = leadingZero || code.startsWith(QLatin1Char('0'));
        seen.insert(code);
    }
    // With even odds a tenth of the codes start with zero, so 2000 draws without one are
    // practically impossible.
    EXPECT_TRUE(leadingZero);
    // Among a million codes, 2000 draws should repeat about twice, so 1900 leaves wide room for
    // chance.
    EXPECT_GT(seen.size(), 1900);
}

TEST(HelperProtocol, LivePushDecisions)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    // Session "L1" expects sequence number 3, has 400 characters typed, is not abandoned and was
    // last active ten seconds ago. The rows below vary one thing at a time from here.
    const LiveSessionState open{QStringLiteral("L1"), 3, 400, false, now.addSecs(-10)};
    // The declared insertCount and the text itself are set apart, so a row can claim a count that
    // its text does not have.
    const auto push = [](QString id, std::int64_t seq, std::optional<bool> begin, std::optional<bool> end,
                         std::int64_t del, std::int64_t ins, QString text = {}) {
        LivePushPayload p;
        p.insert = std::move(text);
        p.liveID = std::move(id);
        p.seq = seq;
        p.begin = begin;
        p.end = end;
        p.deleteCount = del;
        p.insertCount = ins;
        return p;
    };
    using K = LiveDecision::Kind;
    const auto refuse = [](const char* r) { return LiveDecision{K::refuse, QString::fromLatin1(r)}; };
    LiveSessionState abandoned = open;
    abandoned.abandoned = true;
    LiveSessionState quiet = open;
    quiet.lastActivity = now.addSecs(-180);
    LiveSessionState tooQuiet = open;
    // One millisecond past the limit; exactly 180 seconds still counts as open.
    tooQuiet.lastActivity = now.addMSecs(-180001);
    LiveSessionState full = open;
    // 7600 typed puts the 8000 limit within reach of an allowed insert: 400 more is accepted, 401
    // is not. It also lets the "delete 401" row fail on the 400 limit for one push and not for
    // deleting more than was typed.
    full.typedCount = 7600;
    const struct {
        const char* name;
        std::optional<LiveSessionState> session;
        // An insert may hold 4000 characters both by its declared count and by its text. Text is
        // counted in code points: 4000 emoji pass although they are 8000 UTF-16 units, while 4001
        // are refused even when declared as 1.
        LivePushPayload push;
        // Starting and applying need this to be true; ending does not, so a session can still be
        // closed.
        bool ready;
        LiveDecision expected;
    } cases[] = {
        {"start same id", open, push("L1", 0, true, {}, 0, 0), true, refuse("liveEnded")},
        {"start other id", open, push("L2", 0, true, {}, 0, 0), true, {K::start, {}}},
        {"start not ready", std::nullopt, push("L2", 0, true, {}, 0, 0), false, refuse("liveDisabled")},
        {"begin with seq 1", std::nullopt, push("L2", 1, true, {}, 0, 0), true, refuse("liveEnded")},
        {"other id", open, push("L2", 3, {}, {}, 0, 0), true, refuse("liveEnded")},
        {"abandoned", abandoned, push("L1", 3, {}, {}, 0, 0), true, refuse("liveAbandoned")},
        {"180 s quiet", quiet, push("L1", 3, {}, {}, 0, 0), true, {K::apply, {}}},
        {"quiet before end", tooQuiet, push("L1", 9, {}, true, 0, 0), true, refuse("liveEnded")},
        {"end ignores seq and ready", open, push("L1", 9, {}, true, 0, 0), false, {K::end, {}}},
        {"out of sequence", open, push("L1", 4, {}, {}, 0, 0), true, refuse("outOfSequence")},
        {"not ready", open, push("L1", 3, {}, {}, 0, 0), false, refuse("liveDisabled")},
        {"delete 400", open, push("L1", 3, {}, {}, 400, 0), true, {K::apply, {}}},
        {"delete 401", full, push("L1", 3, {}, {}, 401, 0), true, refuse("tooMuchDelete")},
        {"delete negative", open, push("L1", 3, {}, {}, -1, 0), true, refuse("tooMuchDelete")},
        {"delete beyond typed", LiveSessionState{QStringLiteral("L1"), 3, 5, false, now}, push("L1", 3, {}, {}, 6, 0),
         true, refuse("tooMuchDelete")},
        {"insert 4000", open, push("L1", 3, {}, {}, 0, 4000), true, {K::apply, {}}},
        {"insert 4001", open, push("L1", 3, {}, {}, 0, 4001), true, refuse("tooLong")},
        {"text of 4000 counted as 1",
         open,
         push("L1", 3, {}, {}, 0, 1, QString(4000, QLatin1Char('a'))),
         true,
         {K::apply, {}}},
        {"text of 5000 counted as 1", open, push("L1", 3, {}, {}, 0, 1, QString(5000, QLatin1Char('a'))), true,
         refuse("tooLong")},
        {"4000 emoji, 8000 code units",
         open,
         push("L1", 3, {}, {}, 0, 4000, QStringLiteral("😀").repeated(4000)),
         true,
         {K::apply, {}}},
        {"4001 emoji", open, push("L1", 3, {}, {}, 0, 1, QStringLiteral("😀").repeated(4001)), true, refuse("tooLong")},
        {"result 8000", full, push("L1", 3, {}, {}, 0, 400), true, {K::apply, {}}},
        {"result 8001", full, push("L1", 3, {}, {}, 0, 401), true, refuse("tooLong")},
    };
    // Some rows fix the order of the checks. An end with sequence number 9 is normally accepted,
    // but after too long a silence the same push gets "liveEnded", so the silence is checked
    // first.
    for (const auto& c : cases)
        EXPECT_EQ(validateLivePush(c.session, c.push, c.ready, now), c.expected) << c.name;
}
