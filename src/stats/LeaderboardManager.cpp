/*
 * Holds the leaderboard state on display and keeps it in step with the server. A refresh reads the
 * word total on a worker, then runs `syncOnce` in a retry loop: identity, publication, own rank,
 * first page, and further pages until the user's row shows. `removeMyEntry` can run while a
 * refresh is suspended, so the opt-out setting and `m_removalsRunning` are read again after
 * awaits. `m_pageCursor` belongs to the list in `m_entries` and changes with it. The cached
 * snapshot fills the state at construction and is rewritten after a new rank, an accepted page or
 * a removal.
 */
#include "stats/LeaderboardManager.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/Detached.h"
#include "base/Localization.h"
#include "base/NotificationCenter.h"
#include "base/WorkerPool.h"
#include "core/BackupStats.h"
#include "core/HttpLeaderboardDatabase.h"
#include "core/KeychainManager.h"
#include "core/SharedDefaults.h"
#include "core/StatsSnapshot.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "speech/CloudRequest.h"
#include "stats/LeaderboardCachedSnapshot.h"

#include <QGuiApplication>
#include <QRandomGenerator>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

void logFlow(const QString& message)
{
    debugLog(message, QStringLiteral("FLOW"));
}

// Read from the settings at each call, not cached, so a coroutine that resumes after an await sees
// a withdrawal made meanwhile. A missing setting means the user takes part.
bool optedOut()
{
    return SharedDefaults::boolean(SharedDefaultsKey::leaderboardOptOut).value_or(false);
}

} // namespace

LeaderboardManager& LeaderboardManager::shared()
{
    // Never released: a refresh may still be running while the process exits.
    static LeaderboardDatabase* database = HttpLeaderboardDatabase::createForBuild().release();
    static auto* manager = new LeaderboardManager(*database, KeychainManager::shared());
    return *manager;
}

LeaderboardManager::LeaderboardManager(LeaderboardDatabase& database, const KeychainManager& keychain, QObject* parent)
    : QObject(parent), m_database(database), m_keychain(keychain)
{
    applyCachedSnapshot();
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // Each activation may start this task; `retryOnForeground` ends at once unless an
            // earlier refresh was cancelled.
            if (state == Qt::ApplicationActive)
                launchDetached(this, [this] { return retryOnForeground(); });
        });
    }
}

// Emits `changed` only for a real change, so assigning the same value again causes no update. `T`
// is deduced from both arguments, which is why callers wrap plain values, as in
// `std::optional<qint64>(...)`.
template <typename T>
void LeaderboardManager::set(T& field, const T& value)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT changed();
}

// Unlike `set`, this emits without comparing, even when the new list equals the old one.
void LeaderboardManager::setEntries(QList<Entry> entries)
{
    m_entries = std::move(entries);
    Q_EMIT changed();
}

void LeaderboardManager::setRemovalErrorMessage(const std::optional<QString>& message)
{
    set(m_removalErrorMessage, message);
}

// Rank 57 reads "#57", or "#57+" when the count stopped at its limit and the true rank may be
// lower down the list.
QString LeaderboardManager::rankText() const
{
    if (!m_myRank)
        return QStringLiteral("—");
    return u'#' + QString::number(*m_myRank) + (m_myRankIsCapped ? QStringLiteral("+") : QString());
}

std::optional<qsizetype> LeaderboardManager::indexOfOwnEntry() const
{
    const auto it = std::find_if(m_entries.cbegin(), m_entries.cend(), [](const Entry& e) { return e.isMe; });
    if (it == m_entries.cend())
        return std::nullopt;
    return qsizetype(it - m_entries.cbegin());
}

QString LeaderboardManager::userMessage(const LeaderboardError& error)
{
    switch (error.code) {
    case LeaderboardError::networkUnavailable:
    case LeaderboardError::networkFailure:
        return L("Pas de réseau — le classement se rechargera à la prochaine ouverture.");
    case LeaderboardError::notAuthenticated:
        return L("Déverrouille le trousseau de ta session pour participer au classement.");
    default:
        break;
    }
    return L("Classement indisponible pour l'instant — réessaie plus tard.");
}

QString LeaderboardManager::notInThisVersionMessage()
{
    return L("Le classement n'est pas disponible dans cette version.");
}

bool LeaderboardManager::isCancellation(const LeaderboardError& error)
{
    return error.code == LeaderboardError::operationCancelled;
}

// `attempt` counts from 1 and is the one that has just failed. The waits grow threefold: 0.8 s
// after the first, 2.4 s after the second, and 7.2 s cut to 5 s after a third, as far as
// `maxAttempts` allows. A positive delay from the server replaces this value but is cut as well,
// so 30 s becomes 5 s. Cancellation is tested first because the caller treats it differently from
// giving up.
LeaderboardManager::RetryDecision LeaderboardManager::retryDelay(const LeaderboardError& error, int attempt)
{
    if (isCancellation(error))
        return {RetryDecision::Kind::cancelled, 0};
    static constexpr int transient[] = {LeaderboardError::networkUnavailable, LeaderboardError::networkFailure,
                                        LeaderboardError::serviceUnavailable, LeaderboardError::requestRateLimited,
                                        LeaderboardError::zoneBusy,           LeaderboardError::serverResponseLost};
    if (std::find(std::begin(transient), std::end(transient), error.code) == std::end(transient)
        || attempt >= maxAttempts)
        return {RetryDecision::Kind::giveUp, 0};
    double seconds = 0.8 * std::pow(3.0, attempt - 1);
    if (error.retryAfterSeconds && *error.retryAfterSeconds > 0)
        seconds = *error.retryAfterSeconds;
    return {RetryDecision::Kind::retry, std::min(seconds, 5.0)};
}

QCoro::Task<> LeaderboardManager::refreshStep(ModelContext& context, CancellationToken cancel)
{
    // The files, not the context: the words are read over connections of a worker's own,
    // which need none of the container's change journals.
    std::vector<StoreConfiguration> store = context.container().configurations();
    for (auto& config : store)
        config.journal.reset();
    co_await refreshStep(std::move(store), cancel);
}

QCoro::Task<> LeaderboardManager::refreshStep(std::vector<StoreConfiguration> store, CancellationToken cancel)
{
    // Only one refresh runs at a time. The flag is raised before the first await, so a call
    // arriving while this one is suspended returns here; each exit below must lower the flag or no
    // later refresh could start.
    if (m_isLoading)
        co_return;
    set(m_isLoading, true);
    // Kept for `retryOnForeground`, which has no store of its own to pass.
    m_lastRefreshStore = store;
    m_needsRetryOnForeground = false;
    if (!m_database.isConfigured()) {
        // Trying again later would change nothing: this build has no leaderboard address.
        set(m_errorMessage, std::optional<QString>(notInThisVersionMessage()));
        set(m_isLoading, false);
        co_return;
    }

    const QDateTime now = Clock::now();
    // The history is read on the worker pool, so the calling thread stays free while this
    // coroutine waits.
    QFuture<std::optional<BackupStats>> reading =
        QtConcurrent::run(&workerPool(), &BackupStats::readStored, store, now);
    const std::optional<BackupStats> totals = co_await reading;
    if (!totals) {
        // Publishing a total that could not be read would overwrite the real one.
        finishFailed(
            LeaderboardError{LeaderboardError::internalError, std::nullopt, QStringLiteral("historique illisible")});
        co_return;
    }
    const qint64 words = totals->totalWords;
    // Taken before the loop because `syncOnce` overwrites the rank. An attempt may set the new
    // rank and then fail on the page; comparing with the value from before all attempts still
    // reports the improvement.
    const std::optional<qint64> previousRank = m_myRank;
    const bool previousCapped = m_myRankIsCapped;

    int attempt = 1;
    for (;;) {
        // A retry repeats the whole pass, publication included, with the same word total; the
        // history is not read again.
        const VoidResult pass = co_await syncOnce(words, cancel);
        if (pass) {
            set(m_errorMessage, std::optional<QString>());
            // When a partial page was refused, the date stays that of the list still on screen.
            if (m_firstPageAccepted) {
                set(m_lastGoodUpdate, std::optional<QDateTime>(Clock::now()));
                saveCachedSnapshot();
            }
            checkRankImprovement(previousRank, previousCapped);
            set(m_isLoading, false);
            co_return;
        }
        const LeaderboardError error = pass.error();
        logFlow(QStringLiteral("APP classement (tentative ") + QString::number(attempt) + QStringLiteral("): ")
                + error.localizedDescription());
        const RetryDecision decision = retryDelay(error, attempt);
        // A cancelled refresh is unfinished rather than failed, so it is taken up again when the
        // application next becomes active. Errors that exhaust their attempts do not set this
        // flag.
        if (decision.kind == RetryDecision::Kind::cancelled)
            m_needsRetryOnForeground = true;
        if (decision.kind != RetryDecision::Kind::retry) {
            finishFailed(error);
            co_return;
        }
        ++attempt;
        const auto wait = std::chrono::milliseconds(std::llround(decision.seconds * 1000));
        const bool slept = co_await cloud_request::sleepUnlessCancelled(wait, cancel);
        // A cancellation during the wait is reported with the error that led to the wait, so an
        // empty list still gets a message.
        if (!slept || cancel.isCancelled()) {
            m_needsRetryOnForeground = true;
            finishFailed(error);
            co_return;
        }
    }
}

// Common end of an unsuccessful refresh. It lowers `m_isLoading`, without which the guard in
// `refreshStep` would refuse later refreshes. A cancellation shows no message, even over an empty
// list.
void LeaderboardManager::finishFailed(const LeaderboardError& error)
{
    // A list already on screen stays, without a message.
    if (m_entries.isEmpty() && !isCancellation(error))
        set(m_errorMessage, std::optional<QString>(userMessage(error)));
    set(m_isLoading, false);
}

QCoro::Task<> LeaderboardManager::retryOnForeground()
{
    if (!m_needsRetryOnForeground || !m_lastRefreshStore)
        co_return;
    std::vector<StoreConfiguration> store = *m_lastRefreshStore;
    co_await refreshStep(std::move(store));
}

// Only an identity that was found is remembered. An error is not kept, so a keyring unlocked later
// is asked again, and neither is an empty result, so a removal that found nothing does not stop a
// later refresh from creating one. The keyring is read on a worker because that call blocks.
QCoro::Task<Expected<std::optional<LeaderboardIdentity>, LeaderboardError>> LeaderboardManager::identity(bool create)
{
    using Result = Expected<std::optional<LeaderboardIdentity>, LeaderboardError>;
    if (m_identity)
        co_return Result(m_identity);
    const KeychainManager* keychain = &m_keychain;
    QFuture<Result> loading =
        QtConcurrent::run(&workerPool(), [keychain, create] { return LeaderboardIdentity::load(*keychain, create); });
    Result result = co_await loading;
    if (result && result->has_value())
        m_identity = **result;
    co_return result;
}

// One full pass. Publication comes before the rank and the page so that both can reflect the new
// total. Failures of the identity, the publication or the first page end the pass and reach the
// retry logic; a failed rank count or a failed further page does not.
QCoro::Task<LeaderboardManager::VoidResult> LeaderboardManager::syncOnce(qint64 words, CancellationToken cancel)
{
    set(m_myWords, words);
    const auto found = co_await identity(true);
    if (!found)
        co_return unexpected(found.error());
    // With `create` set, a success holds an identity, so the double dereference needs no further
    // test.
    const LeaderboardIdentity me = **found;
    // Must be set before any page is fetched: `makeEntry` compares record names with it to mark
    // the user's own row.
    m_myRecordName = me.recordName();

    bool withdrawn = optedOut();
    if (!withdrawn) {
        const VoidResult published = co_await publishEntry(me, words, cancel);
        if (!published)
            co_return published;
        // A removal may have come while the record was on its way.
        withdrawn = optedOut();
    }
    if (withdrawn)
        setOptedOutState();
    else
        co_await fetchOwnRank(words, cancel);

    const VoidResult first = co_await fetchFirstPage(cancel);
    if (!first)
        co_return first;
    co_await loadUntilOwnEntryVisible(visibleRowsLimit);
    co_return VoidResult();
}

// Also used by `fetchOwnRank` for a user without words, who has no rank either. The widget is
// updated too, so it does not go on showing the old rank.
void LeaderboardManager::setOptedOutState()
{
    set(m_myRank, std::optional<qint64>());
    set(m_myRankIsCapped, false);
    updateWidgetRank();
}

QCoro::Task<LeaderboardManager::VoidResult> LeaderboardManager::publishEntry(LeaderboardIdentity me, qint64 words,
                                                                             CancellationToken cancel)
{
    const QString name = me.recordName();
    const auto fetched = co_await m_database.fetch(name, cancel);
    // Only a record that is surely not there is made anew: after any other failure the
    // server's pseudonym could be replaced by a numbered one.
    if (!fetched && fetched.error().code != LeaderboardError::unknownItem)
        co_return unexpected(fetched.error());
    std::optional<LeaderboardRecord> existing;
    // A fetched record without a creation date is treated as not existing, so its pseudonym is not
    // taken over.
    if (fetched && fetched->createdAt)
        existing = *fetched;
    const QString pseudo = co_await resolvePseudonym(existing, cancel);
    // Finding a pseudonym may have taken several requests, so the cancellation and the opt-out are
    // both tested again just before the write.
    if (cancel.isCancelled())
        co_return unexpected(LeaderboardError{LeaderboardError::operationCancelled, std::nullopt, {}});
    // The counter covers the time in which `removeMyEntry` is still talking to the server, as it
    // sets the opt-out only once the deletion has succeeded. Skipping the write counts as success,
    // so the pass goes on to load the list.
    if (optedOut() || m_removalsRunning > 0)
        co_return VoidResult();

    LeaderboardRecord record;
    record.recordName = name;
    record.pseudo = pseudo;
    record.words = words;
    record.updatedAt = Clock::now();
    const QByteArray secret = me.secret;
    const VoidResult saved = co_await m_database.save(record, secret, cancel);
    if (!saved)
        co_return saved;
    if (optedOut() || m_removalsRunning > 0) {
        // The save raced a removal: the user asked for no record, so this one goes too.
        const VoidResult undone = co_await m_database.remove(name, secret, CancellationToken());
        logFlow(undone ? QStringLiteral("APP classement: publication reprise (retrait pendant l'envoi)")
                       : QStringLiteral("APP classement retrait: ") + undone.error().localizedDescription());
    }
    co_return VoidResult();
}

// Takes the first name available: the local setting, then the one on the server's record, then a
// new numbered one. The server's name is copied into the settings, which makes later calls end at
// the first test. If 41 records are counted, the new name ends in 42.
QCoro::Task<QString> LeaderboardManager::resolvePseudonym(std::optional<LeaderboardRecord> existing,
                                                          CancellationToken cancel)
{
    const std::optional<QString> stored = SharedDefaults::string(SharedDefaultsKey::leaderboardPseudo);
    if (stored && !stored->isEmpty())
        co_return *stored;
    if (existing && existing->pseudo && !existing->pseudo->isEmpty()) {
        const QString kept = *existing->pseudo;
        SharedDefaults::setString(kept, SharedDefaultsKey::leaderboardPseudo);
        co_return kept;
    }
    const qint64 number = co_await countParticipants(cancel);
    const QString made = L("Utilisateur") + u' ' + QString::number(number);
    // A count cut short by cancellation drew a random number: it is not kept.
    if (!cancel.isCancelled())
        SharedDefaults::setString(made, SharedDefaultsKey::leaderboardPseudo);
    co_return made;
}

// Adds up page sizes until there is no cursor or `countLimit` is reached; a total at the limit
// therefore means "at least this many". Each request asks only for what is left: were the limit
// 500 and the first page 200 long, the next would ask for 300. An error on any page discards the
// partial total.
QCoro::Task<Expected<qint64, LeaderboardError>> LeaderboardManager::countRecords(LeaderboardQuery query,
                                                                                 CancellationToken cancel)
{
    qint64 total = 0;
    query.limit = countLimit;
    for (;;) {
        const auto page = co_await m_database.query(query, cancel);
        if (!page)
            co_return unexpected(page.error());
        // Results that could not be read count too, since they still stand for records.
        total += qint64(page->results.size());
        if (!page->cursor || total >= countLimit)
            break;
        query.cursor = page->cursor;
        query.limit = int(countLimit - total);
    }
    co_return total;
}

// Gives the number for a new pseudonym, not the count itself: one more than the records found. If
// counting fails, a random number from 1000 to 9999 is used instead, so publication can still go
// ahead.
QCoro::Task<qint64> LeaderboardManager::countParticipants(CancellationToken cancel)
{
    LeaderboardQuery everyone;
    everyone.kind = LeaderboardQuery::Kind::everyone;
    const auto counted = co_await countRecords(everyone, cancel);
    if (counted)
        co_return *counted + 1;
    logFlow(QStringLiteral("APP classement numérotation: ") + counted.error().localizedDescription());
    co_return QRandomGenerator::global()->bounded(qint64(1000), qint64(10000));
}

// The rank is one more than the number of records returned by the `above` query: 4 such records
// give rank 5. If the count fails, the previous rank stays in place and the pass continues.
QCoro::Task<> LeaderboardManager::fetchOwnRank(qint64 words, CancellationToken cancel)
{
    if (words < 1) {
        setOptedOutState();
        co_return;
    }
    LeaderboardQuery above;
    above.kind = LeaderboardQuery::Kind::above;
    above.threshold = words;
    const auto counted = co_await countRecords(above, cancel);
    if (!counted) {
        logFlow(QStringLiteral("APP classement rang: ") + counted.error().localizedDescription());
        co_return;
    }
    // Records with exactly as many words share the user's rank.
    set(m_myRankIsCapped, *counted >= countLimit);
    set(m_myRank, std::optional<qint64>(*counted + 1));
    updateWidgetRank();
    // Saved here already, so the new rank is kept even if the first page then fails.
    saveCachedSnapshot();
}

// Gives a row its fallback name and zero words when the record lacks them. Until the own record
// name is known, no row is marked as the user's.
LeaderboardManager::Entry LeaderboardManager::makeEntry(const LeaderboardRecord& record) const
{
    return Entry{record.recordName, record.pseudo.value_or(QStringLiteral("Anonyme")), record.words.value_or(0),
                 m_myRecordName && *m_myRecordName == record.recordName};
}

QCoro::Task<LeaderboardManager::VoidResult> LeaderboardManager::fetchFirstPage(CancellationToken cancel)
{
    LeaderboardQuery ranking;
    ranking.limit = pageSize;
    const auto page = co_await m_database.query(ranking, cancel);
    if (!page)
        co_return unexpected(page.error());
    QList<Entry> fresh;
    for (const auto& result : page->results)
        if (result)
            fresh.append(makeEntry(*result));
    const qsizetype total = qsizetype(page->results.size());
    // Unreadable results are left out of `fresh` but counted in `total`. Of 50 results with 3
    // unreadable, 47 rows remain: they replace a list of up to 47 rows, while a longer one is
    // kept.
    const qsizetype failed = total - fresh.size();
    if (failed > 0)
        logFlow(QStringLiteral("APP classement: page partielle (%1 enregistrement(s) en échec sur %2)")
                    .arg(failed)
                    .arg(total));
    // A partial page never shortens the list on screen.
    if (failed == 0 || fresh.size() >= m_entries.size()) {
        set(m_firstPageAccepted, true);
        setEntries(std::move(fresh));
        // Moves together with the list, because `loadMore` appends whatever follows this cursor. A
        // refused page leaves both untouched.
        m_pageCursor = page->cursor;
        set(m_hasMore, page->cursor.has_value());
    } else {
        set(m_firstPageAccepted, false);
    }
    co_return VoidResult();
}

// Appends one page and returns whether it arrived, even if none of its rows was readable. It
// returns false without a request when another load is running or the list has no continuation.
// After a failure the cursor is unchanged, so the next call asks for the same page.
QCoro::Task<bool> LeaderboardManager::loadMore()
{
    if (m_isLoadingMore || !m_pageCursor)
        co_return false;
    set(m_isLoadingMore, true);
    LeaderboardQuery next;
    next.limit = pageSize;
    next.cursor = m_pageCursor;
    const auto page = co_await m_database.query(next, CancellationToken());
    if (!page) {
        logFlow(QStringLiteral("APP classement page suivante: ") + page.error().localizedDescription());
        set(m_isLoadingMore, false);
        co_return false;
    }
    // Copied after the query, so changes made to the list during the wait are kept.
    QList<Entry> list = m_entries;
    for (const auto& result : page->results)
        if (result)
            list.append(makeEntry(*result));
    setEntries(std::move(list));
    m_pageCursor = page->cursor;
    set(m_hasMore, page->cursor.has_value());
    set(m_isLoadingMore, false);
    co_return true;
}

// Loads page after page until the user's row appears, the list ends, a load fails or `limit` rows
// are reached. The limit is tested before each page, not within it, so with a limit of 100 and 90
// rows present a whole further page is added and the list may end above 100.
QCoro::Task<> LeaderboardManager::loadUntilOwnEntryVisible(int limit)
{
    if (!m_myRecordName || optedOut() || !m_hasMore || indexOfOwnEntry())
        co_return;
    while (m_entries.size() < limit) {
        const bool added = co_await loadMore();
        if (!added || !m_hasMore || indexOfOwnEntry())
            break;
    }
}

// Deletes the server's record first and sets the opt-out only once that has succeeded; after a
// failure the user still takes part and sees a message.
QCoro::Task<bool> LeaderboardManager::removeMyEntry()
{
    set(m_removalErrorMessage, std::optional<QString>());
    if (!m_database.isConfigured()) {
        set(m_removalErrorMessage, std::optional<QString>(notInThisVersionMessage()));
        co_return false;
    }
    // Raised before the first await so that a publication under way notices the removal. A
    // counter, not a flag, because two removals may overlap and the first to end must not hide the
    // other.
    ++m_removalsRunning;
    // A default-constructed result means success, so a computer without an identity goes straight
    // on to the opt-out.
    VoidResult removed;
    // Without an identity this computer never published: there is nothing to delete.
    const auto found = co_await identity(false);
    if (!found) {
        removed = unexpected(found.error());
    } else if (found->has_value()) {
        const LeaderboardIdentity me = **found;
        const QString name = me.recordName();
        const QByteArray secret = me.secret;
        removed = co_await m_database.remove(name, secret, CancellationToken());
    }
    // On success no await separates this from the setting of the opt-out, so a publication
    // resuming on this thread sees one sign or the other.
    --m_removalsRunning;
    if (!removed) {
        set(m_removalErrorMessage, std::optional<QString>(userMessage(removed.error())));
        logFlow(QStringLiteral("APP classement retrait: ") + removed.error().localizedDescription());
        co_return false;
    }
    SharedDefaults::setBoolean(true, SharedDefaultsKey::leaderboardOptOut);
    set(m_myRank, std::optional<qint64>());
    set(m_myRankIsCapped, false);
    QList<Entry> kept;
    for (const Entry& e : m_entries)
        if (!e.isMe)
            kept.append(e);
    setEntries(std::move(kept));
    updateWidgetRank();
    saveCachedSnapshot();
    logFlow(QStringLiteral("APP classement: entrée retirée (opt-out)"));
    co_return true;
}

// Runs in the constructor, before anything can be connected, so it assigns the members directly
// without emitting `changed`. Restoring the record name lets the own row be marked before the
// keyring has been read.
void LeaderboardManager::applyCachedSnapshot()
{
    const auto snapshot = LeaderboardCachedSnapshot::load(SharedDefaults::store());
    if (!snapshot)
        return;
    m_myRecordName = snapshot->myRecordName;
    m_myWords = snapshot->myWords;
    m_myRank = snapshot->myRank;
    m_myRankIsCapped = snapshot->myRankIsCapped;
    m_lastGoodUpdate = snapshot->savedAt;
    for (const auto& e : snapshot->entries)
        m_entries.append(Entry{e.id, e.pseudo, e.words, snapshot->myRecordName && *snapshot->myRecordName == e.id});
    // A restored list cannot be continued.
    m_pageCursor.reset();
    m_hasMore = false;
}

void LeaderboardManager::saveCachedSnapshot()
{
    LeaderboardCachedSnapshot snapshot;
    // `first` must not be asked for more rows than exist, hence the minimum: of 130 rows 100 are
    // saved, of 40 all 40.
    for (const Entry& e : m_entries.first(std::min<qsizetype>(m_entries.size(), LeaderboardCachedSnapshot::maxEntries)))
        snapshot.entries.append({e.id, e.pseudo, e.words});
    snapshot.myRecordName = m_myRecordName;
    snapshot.myRank = m_myRank;
    snapshot.myRankIsCapped = m_myRankIsCapped;
    snapshot.myWords = m_myWords;
    // A save after a rank change or a removal keeps the date of the last accepted list; the
    // current time serves only when there is none.
    snapshot.savedAt = m_lastGoodUpdate.value_or(Clock::now());
    snapshot.save(SharedDefaults::store());
}

// A smaller number is a better rank: going from 12 to 9 posts a notification, 9 to 12 or an
// unchanged rank does not. Capped ranks are left out because they are only lower bounds and cannot
// be compared.
void LeaderboardManager::checkRankImprovement(std::optional<qint64> previousRank, bool previousCapped)
{
    const std::optional<qint64> rank = m_myRank;
    if (!previousRank || !rank || previousCapped || m_myRankIsCapped || *previousRank < 1 || *rank < 1
        || *rank >= *previousRank)
        return;
    QVariantMap info{{QStringLiteral("from"), *previousRank}, {QStringLiteral("to"), *rank}};
    // The row just below the user's own names who was passed. It is left out when the own row is
    // not loaded or is the last one.
    if (const auto own = indexOfOwnEntry(); own && *own + 1 < m_entries.size())
        info.insert(QStringLiteral("passed"), m_entries[*own + 1].pseudo);
    logFlow(QStringLiteral("APP classement: rang %1 → %2").arg(*previousRank).arg(*rank));
    NotificationCenter::instance().post(NotificationCenter::leaderboardRankDidImprove, info);
}

// Without a rank the cap flag is passed as empty too, so the two stay consistent.
void LeaderboardManager::updateWidgetRank()
{
    // Writes (and reloads the widgets) only when the rank differs from the stored one.
    StatsSnapshot::saveRank(m_myRank, m_myRank ? std::optional<bool>(m_myRankIsCapped) : std::nullopt);
}

} // namespace tirn
