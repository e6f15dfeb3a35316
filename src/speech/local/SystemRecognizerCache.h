#pragma once

#include "speech/local/PocketSphinxRecognizer.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include <qcoro/qcorotask.h>

namespace tirn {

// Keeps the system recogniser's model loaded between recognitions, so that only the first
// one (or a prewarm) pays for loading it: one decoder per configuration, at most
// `capacity` configurations (the least recently used goes first). Every use of a decoder
// runs on one worker thread of the cache's own, one at a time and in the order asked, so a
// second request waits for the first instead of sharing its decoder. Callable from any
// thread; never blocks the caller.
class SystemRecognizerCache {
public:
    using Configuration = PocketSphinxRecognizer::Configuration;

    // The application's cache.
    static SystemRecognizerCache& shared();
    explicit SystemRecognizerCache(int capacity = 2);
    // Waits for the work already queued, then frees the decoders.
    ~SystemRecognizerCache();
    SystemRecognizerCache(const SystemRecognizerCache&) = delete;
    SystemRecognizerCache& operator=(const SystemRecognizerCache&) = delete;

    // Runs `work` on the worker with the configuration's decoder, loading it first when it
    // is not loaded; `work` gets null when the model cannot be loaded. The decoder is
    // between utterances when `work` gets it and must be left so.
    template <typename Work>
    auto use(const Configuration& configuration, Work work)
        -> QFuture<decltype(work(std::declval<PocketSphinxRecognizer*>()))>
    {
        return QtConcurrent::run(&m_worker, [this, configuration, work = std::move(work)]() mutable {
            return work(decoder(configuration));
        });
    }
    // Runs `work` on the worker, after the work already queued.
    template <typename Work>
    auto run(Work work) -> QFuture<decltype(work())>
    {
        return QtConcurrent::run(&m_worker, std::move(work));
    }
    // Runs `work` at once on a thread of the cache's own that is not the worker's, beside the
    // decoding (a recording's file read while the worker decodes what came before it).
    template <typename Work>
    auto alongside(Work work) -> QFuture<decltype(work())>
    {
        return QtConcurrent::run(&m_filePool, std::move(work));
    }
    // Worker thread only (from `run`): takes the configuration's decoder out of the cache for
    // an utterance that spans several runs, loading it when it is not loaded (null when it
    // cannot be). Uses asking meanwhile load a decoder of their own. `giveBack` returns it,
    // between utterances; a decoder loaded meanwhile for the same configuration stays.
    std::unique_ptr<PocketSphinxRecognizer> take(const Configuration& configuration);
    void giveBack(const Configuration& configuration, std::unique_ptr<PocketSphinxRecognizer> recognizer);
    // Loads the configuration's decoder ahead of its first use; true once it is loaded. A
    // decoder taken out for an utterance (a recording decoded as it is made) counts as loaded:
    // no second one is loaded on the worker meanwhile, which would hold that decoding back.
    QCoro::Task<bool> prewarm(Configuration configuration = Configuration::standard());
    // Whether the configuration's decoder is loaded (a load in progress does not count).
    bool isLoaded(const Configuration& configuration) const;
    // Whether it is loaded or taken out for an utterance.
    bool isWarm(const Configuration& configuration) const;
    int capacity() const { return m_capacity; }
    // How many uses (recognitions and prewarms) have been handed a decoder or a null so far.
    int useCount() const { return m_uses.load(); }

private:
    struct Entry {
        QString key;
        std::unique_ptr<PocketSphinxRecognizer> recognizer;
    };
    // Whether a decoder of the configuration is taken out for an utterance.
    bool isOut(const Configuration& configuration) const;
    // Worker thread only.
    PocketSphinxRecognizer* decoder(const Configuration& configuration);
    // Worker thread only: a newly loaded decoder, or null.
    std::unique_ptr<PocketSphinxRecognizer> load(const Configuration& configuration);
    // Worker thread only: keeps `recognizer` as the most recently used, freeing the least
    // recently used beyond the capacity.
    void keep(const QString& key, std::unique_ptr<PocketSphinxRecognizer> recognizer);

    const int m_capacity;
    QThreadPool m_worker;
    QThreadPool m_filePool;
    // Most recently used first; touched on the worker only, except `isLoaded`'s read under the lock.
    std::list<Entry> m_entries;
    // The configurations of the decoders taken out, once per decoder.
    std::multiset<QString> m_out;
    mutable std::mutex m_entriesMutex;
    std::atomic<int> m_uses{0};
};

} // namespace tirn
