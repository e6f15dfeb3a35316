/*
 * Replaces the speech recognition library with fakes whose output shows which recording they were
 * given. fakeDecode() puts the number from a file name into the samples, a streaming or Whisper
 * recogniser reads it back from the first sample, and the result text carries it to the test. The
 * backend hands one journal to the streaming and Whisper recognisers it creates, so the order of
 * calls and any overlap show up across all of them.
 */
#pragma once

#include "speech/local/RecognizerBackend.h"
#include "speech/local/SpeechPackage.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tirn::test {

// What the fake recognisers did, in order, across threads.
struct RecognizerJournal {
    // Guards events alone; the two atomics below are used without it.
    std::mutex mutex;
    QStringList events;
    // Number of recogniser calls running now. A call that finds it above zero sets overlapped,
    // which nothing here clears again.
    std::atomic<int> busy{0};
    std::atomic<bool> overlapped{false};

    void add(const QString& e)
    {
        std::lock_guard lock(mutex);
        events.append(e);
    }
    QStringList snapshot()
    {
        std::lock_guard lock(mutex);
        return events;
    }
};

// A streaming recogniser that "recognises" the id carried in the samples' first value.
// An id of 13 makes finish() throw.
class FakeStreamingRecognizer : public StreamingRecognizer {
public:
    explicit FakeStreamingRecognizer(std::shared_ptr<RecognizerJournal> journal) : m_journal(std::move(journal)) {}

    Expected<void, Failure> reset() override
    {
        enter();
        // Forgets the previous recording, so a finish() without new samples gives "text -1" and
        // not the old id.
        m_id = -1;
        m_journal->add(QStringLiteral("reset"));
        leave();
        return {};
    }
    Expected<void, Failure> setLanguage(const QString& tag) override
    {
        // Does not call enter(), so a language change during another call shows only in the order
        // of events.
        m_journal->add(QStringLiteral("language ") + tag);
        return {};
    }
    Expected<QString, Failure> acceptSamples(const std::vector<float>& samples) override
    {
        enter();
        // Each call replaces the id, so the last piece decides the result if a recording comes in
        // several. Samples added at the end do not disturb it.
        m_id = samples.empty() ? -1 : int(samples.front());
        m_count = samples.size();
        m_journal->add(QStringLiteral("accept %1 (%2 samples)").arg(m_id).arg(m_count));
        // Sleeping between enter() and leave() gives a second caller 30 ms in which to be caught
        // overlapping.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        leave();
        return QString();
    }
    Expected<QString, Failure> finish() override
    {
        enter();
        m_journal->add(QStringLiteral("finish %1").arg(m_id));
        leave();
        // Thrown after leave(), so busy is back to zero and the next recording is not reported as
        // an overlap.
        if (m_id == 13)
            throw std::runtime_error("decoder blew up");
        return QStringLiteral("text %1").arg(m_id);
    }

private:
    void enter()
    {
        // fetch_add() returns the value before adding: the first caller gets 0, and a second one
        // inside at the same time gets 1 and sets the flag.
        if (m_journal->busy.fetch_add(1) != 0)
            m_journal->overlapped = true;
    }
    void leave() { m_journal->busy.fetch_sub(1); }

    std::shared_ptr<RecognizerJournal> m_journal;
    // Plain fields without a lock, so they rely on callers using the recogniser one at a time.
    int m_id = -1;
    size_t m_count = 0;
};

// Reports the sample count instead of an id, which shows whether the caller added samples. It
// writes nothing to the journal.
class FakeOfflineRecognizer : public OfflineRecognizer {
public:
    Expected<QString, Failure> transcribe(const std::vector<float>& samples) override
    {
        return QStringLiteral("offline %1 samples").arg(samples.size());
    }
};

// A Whisper model that "recognises" the id carried in the samples' first value, window by
// window. An id of 13 fails the call.
class FakeWhisperRecognizer : public WhisperRecognizer {
public:
    FakeWhisperRecognizer(std::shared_ptr<RecognizerJournal> journal, QString tag, std::chrono::milliseconds delay)
        : m_journal(std::move(journal)), m_tag(std::move(tag)), m_delay(delay)
    {
    }
    Expected<QString, Failure> transcribe(const std::vector<float>& samples, const QString& language) override
    {
        const int id = samples.empty() ? -1 : int(samples.front());
        m_journal->add(QStringLiteral("whisper %1 [%2] %3 samples").arg(m_tag, language).arg(samples.size()));
        if (m_journal->busy.fetch_add(1) != 0)
            m_journal->overlapped = true;
        std::this_thread::sleep_for(m_delay);
        m_journal->busy.fetch_sub(1);
        // Unlike the streaming fake this returns a failure and does not throw, so it tests the
        // other error path.
        if (id == 13)
            return unexpected(Failure::other(QStringLiteral("FakeWhisper"), QStringLiteral("decoder failed")));
        // The spaces at both ends belong to the result, so a caller that wants clean text has to
        // trim it.
        return QStringLiteral(" %1 words %2 ").arg(m_tag).arg(id);
    }

private:
    std::shared_ptr<RecognizerJournal> m_journal;
    QString m_tag;
    std::chrono::milliseconds m_delay;
};

// Creates fake recognisers after checking that the model files are there, as the real
// library would.
class FakeRecognizerBackend : public RecognizerBackend {
public:
    std::shared_ptr<RecognizerJournal> journal = std::make_shared<RecognizerJournal>();
    std::atomic<int> streamingLoads{0};
    std::atomic<int> offlineLoads{0};
    std::atomic<int> whisperLoads{0};
    // Blocks the thread that creates a recogniser, so a longer value keeps a load in progress for
    // a test.
    std::chrono::milliseconds loadDelay{0};
    std::chrono::milliseconds whisperDelay{20};

    Expected<std::shared_ptr<StreamingRecognizer>, Failure> createStreaming(
        const StreamingRecognizerConfig& config) override
    {
        // Counted before the files are checked, so a failed attempt counts as a load too.
        ++streamingLoads;
        std::this_thread::sleep_for(loadDelay);
        if (auto missing = check(config.files); !missing.isEmpty())
            return unexpected(Failure::other(QStringLiteral("FakeBackend"), missing));
        return std::shared_ptr<StreamingRecognizer>(std::make_shared<FakeStreamingRecognizer>(journal));
    }
    Expected<std::shared_ptr<OfflineRecognizer>, Failure> createOffline(const OfflineRecognizerConfig& config) override
    {
        ++offlineLoads;
        std::this_thread::sleep_for(loadDelay);
        if (auto missing = check(config.files); !missing.isEmpty())
            return unexpected(Failure::other(QStringLiteral("FakeBackend"), missing));
        return std::shared_ptr<OfflineRecognizer>(std::make_shared<FakeOfflineRecognizer>());
    }

    // The tag of a Whisper recogniser is its folder's name.
    Expected<std::shared_ptr<WhisperRecognizer>, Failure> createWhisper(const WhisperRecognizerConfig& config) override
    {
        ++whisperLoads;
        std::this_thread::sleep_for(loadDelay);
        for (const QString& f : {config.encoder, config.decoder, config.tokens}) {
            if (!QFileInfo(f).isFile())
                return unexpected(Failure::other(QStringLiteral("FakeBackend"),
                                                 QStringLiteral("missing ") + QFileInfo(f).fileName()));
        }
        // For an encoder at /m/small/x-encoder.int8.onnx, path() gives /m/small and fileName()
        // then gives small.
        return std::shared_ptr<WhisperRecognizer>(std::make_shared<FakeWhisperRecognizer>(
            journal, QFileInfo(QFileInfo(config.encoder).path()).fileName(), whisperDelay));
    }

private:
    static QString check(const TransducerModelFiles& files)
    {
        // Returns the first missing file's message, or an empty string when all four are there.
        // isFile() also accepts an empty file, so damaged content is not noticed here.
        for (const QString& f : {files.encoder, files.decoder, files.joiner, files.tokens}) {
            if (!QFileInfo(f).isFile())
                return QStringLiteral("missing ") + QFileInfo(f).fileName();
        }
        return {};
    }
};

// Samples whose first value is the number in the file's base name ("7.wav" → 7).
inline Expected<std::vector<float>, Failure> fakeDecode(const QString& path)
{
    bool ok = false;
    // completeBaseName() drops only the last suffix, so "1.5.wav" gives "1.5", which is not an
    // integer and fails.
    const int id = QFileInfo(path).completeBaseName().toInt(&ok);
    if (!ok)
        return unexpected(Failure(APIError::invalidResponse()));
    return std::vector<float>(1600, float(id));
}

} // namespace tirn::test
