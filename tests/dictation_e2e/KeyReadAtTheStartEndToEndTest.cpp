// The vendor's key of a cloud dictation, read from a real keyring (gnome-keyring on a private
// bus) while the user speaks: the stop asks the keyring nothing, a keyring slow to answer
// holds the start back in no way, and a key saved in the settings meanwhile is the one sent.
#include "core/SecretsVault.h"
#include "dictation_e2e/CloudDictationFixture.h"
#include "platform/linux/LibsecretSecretStore.h"
#include "support/PrivateSecretService.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// The real keyring, with its reads counted, and held while the test says so (a keyring that
// asks for its password).
class CountedKeyring : public SecretStore {
public:
    std::int32_t update(const QString& service, const QString& account, const QByteArray& bytes) override
    {
        return m_keyring.update(service, account, bytes);
    }
    std::int32_t add(const QString& service, const QString& account, const QByteArray& bytes) override
    {
        return m_keyring.add(service, account, bytes);
    }
    std::int32_t lookup(const QString& service, const QString& account, QByteArray& bytes) override
    {
        waitWhileHeld();
        return m_keyring.lookup(service, account, bytes);
    }
    std::int32_t lookupAll(const QString& service, QHash<QString, QByteArray>& items) override
    {
        waitWhileHeld();
        return m_keyring.lookupAll(service, items);
    }
    std::int32_t remove(const QString& service, const QString& account) override
    {
        return m_keyring.remove(service, account);
    }

    int readCount() const { return m_reads; }
    void holdReads(bool held)
    {
        {
            std::lock_guard lock(m_mutex);
            m_held = held;
        }
        m_released.notify_all();
    }

private:
    void waitWhileHeld()
    {
        ++m_reads;
        std::unique_lock lock(m_mutex);
        m_released.wait(lock, [this] { return !m_held; });
    }

    LibsecretSecretStore m_keyring;
    std::atomic<int> m_reads{0};
    std::mutex m_mutex;
    bool m_held = false;
    std::condition_variable m_released;
};

// What happens to the keyring between the start of a recording and its stop.
struct KeyCase {
    const char* name;
    bool keyringSlowAtTheStart; // its answer comes a second after the start
    const char* savedMeanwhile; // a key saved in the settings while the user speaks
    const char* sent;
    int readsAtTheStop;
};

} // namespace

class KeyReadAtTheStartTest : public test::CloudDictationFixture {
protected:
    // Made before anything of the process uses a bus: the fixture's members may.
    static void SetUpTestSuite() { s_secrets = new test::PrivateSecretService; }
    static void TearDownTestSuite()
    {
        delete s_secrets;
        s_secrets = nullptr;
    }

    void SetUp() override
    {
        CloudDictationFixture::SetUp();
        ASSERT_TRUE(s_secrets->isReady()) << "gnome-keyring on a private bus";
        KeychainManager::setSharedSecretStore(keyring);
        ASSERT_TRUE(KeychainManager::shared().save(QStringLiteral("gsk-start"), KeychainKey::groqAPIKey));
    }

    void TearDown() override
    {
        keyring->holdReads(false);
        CloudDictationFixture::TearDown();
    }

    std::string lastKeySent() const
    {
        const auto requests = requestsTo(groqPath);
        if (requests.empty())
            return {};
        const std::string value = requests.back().header("authorization");
        const std::string bearer = "Bearer ";
        return value.rfind(bearer, 0) == 0 ? value.substr(bearer.size()) : "(" + value + ")";
    }

    static inline test::PrivateSecretService* s_secrets = nullptr;
    std::shared_ptr<CountedKeyring> keyring = std::make_shared<CountedKeyring>();
};

TEST_F(KeyReadAtTheStartTest, TheStopSendsTheKeyReadWhileTheUserSpoke)
{
    const std::vector<KeyCase> cases = {
        {"nothing happens", false, nullptr, "gsk-start", 0},
        {"a keyring slow at the start", true, nullptr, "gsk-start", 0},
        {"a key saved in the settings", false, "gsk-saved", "gsk-saved", 1},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.savedMeanwhile == nullptr) {
            ASSERT_TRUE(KeychainManager::shared().save(QStringLiteral("gsk-start"), KeychainKey::groqAPIKey));
        }
        const size_t requestsBefore = requestsTo(groqPath).size();
        keyring->holdReads(c.keyringSlowAtTheStart);
        const auto pressed = std::chrono::steady_clock::now();
        test::await(controller->start(DictationController::Trigger::hotkey));
        ASSERT_EQ(controller->state(), RecordingState::recording);
        EXPECT_LT(std::chrono::steady_clock::now() - pressed, 1s) << "the keyring holds the start back in no way";
        if (c.keyringSlowAtTheStart) {
            test::spinFor(1000ms);
            keyring->holdReads(false);
        }
        test::spinFor(1000ms);
        if (c.savedMeanwhile) {
            const auto saved = test::await(
                controller->vault().saveAll({{KeychainKey::groqAPIKey, QString::fromLatin1(c.savedMeanwhile)}}));
            ASSERT_EQ(saved.size(), 1);
            ASSERT_TRUE(saved.front());
        }

        const int readsBefore = keyring->readCount();
        test::await(controller->stop());
        ASSERT_TRUE(waitForState(RecordingState::finished));
        EXPECT_EQ(keyring->readCount() - readsBefore, c.readsAtTheStop);
        ASSERT_EQ(requestsTo(groqPath).size(), requestsBefore + 1);
        EXPECT_EQ(lastKeySent(), c.sent);
        EXPECT_EQ(controller->lastText(), QString::fromLatin1(spokenText));
        ASSERT_TRUE(waitForState(RecordingState::idle));
    }
}

} // namespace tirn
