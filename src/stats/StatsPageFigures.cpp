/*
 * Gathers what the statistics page shows by letting several readers add to one shared result.
 * `read` first goes over the live dictations in SQL, then adds the monthly aggregates to the same
 * totals, month map and category map, and then takes in usage records and daily aggregates. The
 * order matters: the dictation pass assigns the total count, which the monthly pass then adds to.
 * Sorting, the per-month array and the monthly average come last, because they need the merged
 * maps. The small methods on the result derive averages, shares and changes from it on demand.
 */
#include "stats/StatsPageFigures.h"

#include "base/SqliteDatabase.h"
#include "model/APIUsageRecord.h"
#include "model/DailyUsageBucket.h"
#include "model/MonthlyStatsBucket.h"
#include "model/StatsBuckets.h"
#include "model/Transcription.h"
#include "model/TranscriptionProvider.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tirn {

namespace {

// Keeps "no value" apart from zero: a missing column, a NULL or a text gives nothing, while an
// integer counts as a number just like a double. The carbon estimate receives the transcription
// seconds this way, so it can tell an absent time from a time of 0.
std::optional<double> optionalRealAt(const std::vector<SqlValue>& row, size_t i)
{
    if (i >= row.size() || (!std::get_if<double>(&row[i]) && !std::get_if<qint64>(&row[i])))
        return std::nullopt;
    return realAt(row, i);
}

// Gives an empty string for a NULL, a number or a missing column alike, so a caller that must tell
// NULL from empty text has to look at the variant itself, as the category step does.
QString textAt(const std::vector<SqlValue>& row, size_t i)
{
    if (i >= row.size())
        return {};
    if (const auto* s = std::get_if<QString>(&row[i]))
        return *s;
    return {};
}

// Compares in local time, not UTC: an instant of 31 January 23:30 UTC belongs to February on a
// computer one hour ahead of UTC.
bool sameLocalMonth(const QDateTime& instant, int year, int month)
{
    const QDate date = instant.toLocalTime().date();
    return date.year() == year && date.month() == month;
}

// Aggregates can carry negative counts, so a sum may end below zero; this is applied once, after
// both sources have been added.
qint64 clampedCount(qint64 value)
{
    return std::max<qint64>(value, 0);
}

// The dictation table, asked for sums and groups only. `words` is the count the store keeps
// beside each row (a row that an older program wrote has none until the store's upgrade after
// an open gives it one, and counts its stored word count, if any, meanwhile).
class DictationQueries {
public:
    // Resolves the store and the SQL names once. The index is negative when the container has no
    // store for dictations, and `isAvailable` must be asked before any query, since `forEach` uses
    // the index as it is.
    explicit DictationQueries(ModelContext& context) : m_context(context)
    {
        const RecordType& type = Transcription::recordType();
        m_storeIndex = context.container().storeIndex(type);
        m_table = SqliteDatabase::quoted(type.name());
        // COALESCE takes the first value that is not NULL: the derived count, then the stored one,
        // then 0. A row with no derived count and a stored count of 120 therefore gives 120 words.
        m_words = QStringLiteral("COALESCE(%1, \"storedWordCount\", 0)")
                      .arg(SqliteDatabase::quoted(type.derivedColumn(QStringLiteral("wordCount"))));
    }

    bool isAvailable() const { return m_storeIndex >= 0; }

    // Expands the placeholders and moves each row to `visit`, one at a time, so the history is not
    // gathered in memory here.
    void forEach(const QString& sqlTemplate, const std::function<void(std::vector<SqlValue>&&)>& visit) const
    {
        (void)m_context.container()
            .database(m_storeIndex)
            .forEachRow(expand(sqlTemplate), {}, [&visit](std::vector<SqlValue>&& row) {
                visit(std::move(row));
                return true;
            });
    }

private:
    // $T the table, $W the words of a row, $L a row's date in local time.
    QString expand(QString sql) const
    {
        // The replacements run one after the other, so the text put in for $T is itself searched
        // for $W and $L.
        return sql.replace(QStringLiteral("$T"), m_table)
            .replace(QStringLiteral("$W"), m_words)
            .replace(QStringLiteral("$L"), QStringLiteral("\"createdAt\" / 1000, 'unixepoch', 'localtime'"));
    }

    ModelContext& m_context;
    int m_storeIndex = -1;
    QString m_table;
    QString m_words;
};

using CategoryCounts = QMap<TranscriptionCategory, qint64>;

// Local calendar fields of an instant. Converting 100,000 instants one by one costs more than
// the whole read, so the offset from UTC is asked once per hour of UTC time: time zones change
// their offset on whole (UTC) hours, quarter-hour zones included.
class LocalCalendar {
public:
    // Shifts the instant by its local offset and reads the result as UTC, which yields the local
    // date without a time zone conversion per row. 23:30 UTC with an offset of 7200 seconds
    // becomes 01:30 of the next day.
    QDate date(qint64 msecs)
    {
        // Rounds down for instants before 1970 too, where plain division would round towards zero:
        // -1 ms gives (-1 - 3599999) / 3600000 = -1, the hour it lies in, and not hour 0.
        const qint64 hour = msecs >= 0 ? msecs / 3600000 : (msecs - 3599999) / 3600000;
        auto it = m_offsets.constFind(hour);
        if (it == m_offsets.constEnd())
            it = m_offsets.insert(hour, QDateTime::fromMSecsSinceEpoch(hour * 3600000, Qt::LocalTime).offsetFromUtc());
        return QDateTime::fromMSecsSinceEpoch(msecs + qint64(*it) * 1000, Qt::UTC).date();
    }

private:
    // Offset from UTC in seconds, keyed by whole hours since the epoch. It grows by one entry for
    // each distinct hour met and lives as long as the calendar, here one pass.
    QHash<qint64, int> m_offsets;
};

// One pass over what the statistics index holds of each dictation (never the texts).
void readDictations(const DictationQueries& q, StatsPageFigures& f, QMap<qint64, qint64>& wordsByMonth,
                    CategoryCounts& categories)
{
    auto& r = f.records;
    LocalCalendar calendar;
    // Both maps remember the answer for each distinct text, so parsing happens once per name and
    // not once per row. Unknown category names are remembered as well, as an empty optional.
    QHash<QString, std::optional<TranscriptionCategory>> categoryNames;
    QHash<QString, bool> onDeviceProviders;
    q.forEach(QStringLiteral(
                  "SELECT $W, \"createdAt\", \"duration\", \"enhancedByAI\", \"modeName\", \"categoryRaw\","
                  " \"purgedAt\" IS NOT NULL, \"offlinePendingAt\" IS NOT NULL, \"wasMadeOffline\","
                  " \"fallbackTranscriptionModelUsed\" IS NOT NULL, \"transcriptionModel\", \"transcriptionProvider\","
                  " \"transcriptionSeconds\" FROM $T"),
              [&](std::vector<SqlValue>&& row) {
                  // The numbers passed to the readers are positions in the SELECT list above, so
                  // adding or moving a column there means renumbering them here.
                  const qint64 words = integerAt(row, 0);
                  const qint64 created = integerAt(row, 1);
                  const bool pending = integerAt(row, 7) != 0;
                  ++f.counts.transcriptions;
                  r.totalWords = StatsPageFigures::saturatingAdd(r.totalWords, words);
                  r.totalDuration += realAt(row, 2);
                  if (integerAt(row, 3) != 0)
                      ++r.enhancedCount;
                  // Strictly greater, so among equally long dictations the first one read keeps
                  // the record, and a history with no words at all leaves the date unset.
                  if (words > r.longestWords) {
                      r.longestWords = words;
                      r.longestDate = QDateTime::fromMSecsSinceEpoch(created);
                  }
                  const QString mode = textAt(row, 4);
                  if (!mode.isEmpty())
                      ++r.modeCounts[mode];
                  // The local day serves both the weekday count and the month key below. The
                  // weekday formula turns Qt's Sunday, 7, into 7 % 7 + 1 = 1 and its Saturday, 6,
                  // into 7.
                  const QDate day = calendar.date(created);
                  // Qt counts weekdays from Monday (1); the page from Sunday (1).
                  ++r.weekdayCounts[day.dayOfWeek() % 7 + 1];
                  // Purged rows and rows whose category is NULL take no part in the category
                  // counts. The variant is tested directly because `textAt` would turn NULL into
                  // an empty string.
                  if (integerAt(row, 6) == 0 && std::holds_alternative<QString>(row[5])) {
                      const QString raw = textAt(row, 5);
                      auto known = categoryNames.constFind(raw);
                      if (known == categoryNames.constEnd())
                          known = categoryNames.insert(raw, transcription_category::fromRawValue(raw));
                      // The outer dereference reaches the cached optional, the inner one the
                      // category; a name that parses to none is left out.
                      if (*known)
                          ++categories[**known];
                  }
                  if (integerAt(row, 8) != 0)
                      ++f.offlineCount;
                  if (integerAt(row, 9) != 0)
                      ++f.failedCount;
                  // A pending dictation has already counted in the totals, modes and weekdays. It
                  // adds nothing to the words by month and enters the carbon summary only as not
                  // estimated. The return ends this row, not the pass.
                  if (pending) {
                      ++f.carbon.unestimatedCount;
                      return;
                  }
                  // Year and month share one sortable number: March 2025 is 2025 * 100 + 3 =
                  // 202503. The monthly aggregates use the same key, so both sources meet in one
                  // entry.
                  wordsByMonth[qint64(day.year()) * 100 + day.month()] += words;
                  const QString provider = textAt(row, 11);
                  auto onDevice = onDeviceProviders.constFind(provider);
                  if (onDevice == onDeviceProviders.constEnd()) {
                      using P = TranscriptionProvider;
                      // An unknown or empty provider name counts as not on the device.
                      const auto p = transcription_provider::fromRawValue(provider);
                      onDevice = onDeviceProviders.insert(
                          provider, p && (*p == P::apple || *p == P::parakeet || *p == P::whisperLocal));
                  }
                  CarbonEstimate::addTranscription(f.carbon, textAt(row, 10), *onDevice, realAt(row, 2),
                                                   optionalRealAt(row, 12));
              });
    // An assignment, not an addition: run after the monthly aggregates, it would wipe out their
    // count. `counts.transcriptions` itself stays the number of live rows.
    r.totalCount = f.counts.transcriptions;
}

// Adds dictations that have been folded into months to the figures already gathered from the live
// rows. Each bucket stands for many dictations, so its counts are added whole.
void readMonthlyBuckets(ModelContext& context, StatsPageFigures& f, QMap<qint64, qint64>& wordsByMonth,
                        CategoryCounts& categoryCounts)
{
    auto& r = f.records;
    const auto buckets = context.fetchOrNone<MonthlyStatsBucket>();
    f.counts.monthlyBuckets = qint64(buckets.size());
    for (const auto& b : buckets) {
        r.totalCount = StatsPageFigures::saturatingAdd(r.totalCount, b->count);
        r.totalWords = StatsPageFigures::saturatingAdd(r.totalWords, b->words);
        // One infinite or NaN duration would spoil the whole sum for good, so such a bucket adds 0
        // seconds and still counts in the other figures.
        r.totalDuration += std::isfinite(b->durationSeconds) ? b->durationSeconds : 0;
        r.enhancedCount = StatsPageFigures::saturatingAdd(r.enhancedCount, b->enhancedCount);
        // On a tie the record already found stays, so a live dictation wins over an aggregate of
        // equal length.
        if (b->longestWords > r.longestWords) {
            r.longestWords = b->longestWords;
            r.longestDate = b->longestDate;
        }
        const QMap<QString, qint64> modes = b->modeCounts();
        for (auto it = modes.begin(); it != modes.end(); ++it)
            r.modeCounts[it.key()] = StatsPageFigures::saturatingAdd(r.modeCounts.value(it.key()), it.value());
        // Weekdays arrive as text keys. One that is not a number is skipped; a number outside 1 to
        // 7 is kept under its own key.
        const QMap<QString, qint64> weekdays = StatsBuckets::decodeCounts(b->weekdayCountsJSON);
        for (auto it = weekdays.begin(); it != weekdays.end(); ++it) {
            bool ok = false;
            const qint64 day = it.key().toLongLong(&ok);
            if (ok)
                r.weekdayCounts[day] = StatsPageFigures::saturatingAdd(r.weekdayCounts.value(day), it.value());
        }
        const QMap<QString, qint64> categories = b->categoryCounts();
        // Names that match no known category are dropped here, though their dictations remain in
        // the total count.
        for (auto it = categories.begin(); it != categories.end(); ++it)
            if (const auto category = transcription_category::fromRawValue(it.key()))
                categoryCounts[*category] =
                    StatsPageFigures::saturatingAdd(categoryCounts.value(*category), it.value());
        // A month outside 1 to 12 is not rejected: month 13 of 2025 becomes 202513, which the
        // twelve-month array does not look up but the monthly average includes.
        const qint64 key = StatsPageFigures::saturatingAdd(qint64(b->year) * 100, b->month);
        wordsByMonth[key] = StatsPageFigures::saturatingAdd(wordsByMonth.value(key), b->words);
        f.offlineCount = StatsPageFigures::saturatingAdd(f.offlineCount, b->offlineCount);
        f.failedCount = StatsPageFigures::saturatingAdd(f.failedCount, b->fallbackCount);
        // Folded dictations no longer carry their engine.
        f.carbon.unestimatedCount = StatsPageFigures::saturatingAdd(f.carbon.unestimatedCount, b->count);
    }
}

// Needs `f.now` to be set, as it decides which costs belong to this month. Records and daily
// aggregates feed the same cost and call totals and the same rows per provider.
void readUsage(ModelContext& context, StatsPageFigures& f)
{
    const int year = f.now.toLocalTime().date().year();
    const int month = f.now.toLocalTime().date().month();
    QMap<QString, StatsPageFigures::CostRow> byProvider;
    const auto records = context.fetchOrNone<APIUsageRecord>();
    const auto daily = context.fetchOrNone<DailyUsageBucket>();
    f.counts.usageRecords = qint64(records.size());
    f.counts.dailyBuckets = qint64(daily.size());
    f.hasUsage = !records.empty() || !daily.empty();
    for (const auto& r : records) {
        // A cost that is not finite counts as 0, while the call itself is still counted.
        const double cost = std::isfinite(r->costUSD) ? r->costUSD : 0;
        f.allTimeCostUSD += cost;
        if (sameLocalMonth(r->date, year, month))
            f.thisMonthCostUSD += cost;
        StatsPageFigures::CostRow& row = byProvider[r->providerRaw];
        row.costUSD += cost;
        row.calls = StatsPageFigures::saturatingAdd(row.calls, 1);
        // Only records of the AI kind add to the carbon estimate here; transcriptions were
        // estimated from the dictation rows.
        if (r->kindRaw == QLatin1String("ai"))
            CarbonEstimate::addAIUsage(f.carbon, r->model, 1, r->inputTokens, r->outputTokens);
    }
    f.totalCalls = qint64(records.size());
    for (const auto& b : daily) {
        const double cost = std::isfinite(b->costUSD) ? b->costUSD : 0;
        f.allTimeCostUSD += cost;
        // A daily bucket names its own year and month, so no time zone conversion takes place,
        // unlike for single records.
        if (b->year == year && b->month == month)
            f.thisMonthCostUSD += cost;
        f.totalCalls = StatsPageFigures::saturatingAdd(f.totalCalls, b->callCount);
        // Totals come from the bucket's own fields and the provider rows from its decoded lines,
        // so the rows need not add up to the totals.
        const QMap<QString, UsageLine> lines = StatsBuckets::decodeUsageLines(*b);
        for (auto it = lines.begin(); it != lines.end(); ++it) {
            // The provider is the part of the key before the first bar: `groq|m1|ai` gives `groq`.
            // A key with an empty provider adds to no row.
            const QString provider = it.key().section(QLatin1Char('|'), 0, 0);
            if (!provider.isEmpty()) {
                StatsPageFigures::CostRow& row = byProvider[provider];
                row.costUSD += std::isfinite(it->costUSD) ? it->costUSD : 0;
                row.calls = StatsPageFigures::saturatingAdd(row.calls, it->calls);
            }
            // The carbon estimate needs exactly three pieces, provider, model and kind. A key with
            // a further bar still adds its cost above but no carbon.
            const QStringList pieces = it.key().split(QLatin1Char('|'));
            if (b->year >= 2000 && pieces.size() == 3 && pieces[2] == QLatin1String("ai") && it->calls >= 1)
                CarbonEstimate::addAIUsage(f.carbon, pieces[1], it->calls, it->inputTokens, it->outputTokens);
        }
    }
    for (auto it = byProvider.begin(); it != byProvider.end(); ++it)
        f.costRows.push_back({StatsPageFigures::providerDisplayName(it.key()), it->costUSD, it->calls});
    // The map yields providers in key order and the stable sort keeps that order among equal
    // costs, so the rows do not change places between reads.
    std::stable_sort(f.costRows.begin(), f.costRows.end(),
                     [](const auto& a, const auto& b) { return a.costUSD > b.costUSD; });
}

// Returns the key with the highest count, or nothing for an empty map. The strict comparison lets
// the smallest key win a tie: with 1 and 3 both counted 5 times the answer is 1. The first entry
// is taken whatever its count, so a map holding only zeros still gives a key.
template <typename Key>
std::optional<Key> topKey(const QMap<Key, qint64>& counts)
{
    std::optional<Key> best;
    qint64 bestCount = 0;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        if (!best || it.value() > bestCount) {
            best = it.key();
            bestCount = it.value();
        }
    }
    return best;
}

} // namespace

// Whole-number division drops the fraction: 11 words over 4 dictations average 2. The test is for
// below 1, not just zero, because aggregates can push the count negative.
qint64 StatsPageFigures::RecordsHabits::averageWords() const
{
    return totalCount < 1 ? 0 : totalWords / totalCount;
}

double StatsPageFigures::RecordsHabits::averageSeconds() const
{
    return totalCount < 1 ? 0 : totalDuration / double(totalCount);
}

int StatsPageFigures::RecordsHabits::aiSharePercent() const
{
    if (totalCount < 1)
        return 0;
    return int(std::clamp<qint64>(roundHalfAway(double(enhancedCount) / double(totalCount) * 100), 0, 100));
}

std::optional<QString> StatsPageFigures::RecordsHabits::topMode() const
{
    return topKey(modeCounts);
}

std::optional<qint64> StatsPageFigures::RecordsHabits::topWeekday() const
{
    return topKey(weekdayCounts);
}

// `monthWords` starts at January = 0, so in March the previous month is index 1 and the current
// one index 2. 300 words after 400 give (300 - 400) / 400 * 100 = -25, returned with 400. Leaving
// early in January also keeps the index from going below zero.
std::optional<std::pair<qint64, qint64>> StatsPageFigures::monthOverMonthChange() const
{
    const int month = now.toLocalTime().date().month();
    if (month < 2)
        return std::nullopt;
    const qint64 previous = monthWords[size_t(month - 2)];
    if (previous < 1)
        return std::nullopt;
    // Converting before subtracting keeps saturated totals from overflowing in the difference.
    const double current = double(monthWords[size_t(month - 1)]);
    return std::pair{roundHalfAway((current - double(previous)) / double(previous) * 100), previous};
}

// Runs the readers in the order they depend on, then derives what needs all sources merged. `now`
// is stored first because the usage reader and `monthOverMonthChange` take it from the result.
StatsPageFigures StatsPageFigures::read(ModelContext& context, const QDateTime& now)
{
    StatsPageFigures f;
    f.now = now;
    f.totals = BackupStats::compute(context, now);
    QMap<qint64, qint64> wordsByMonth;
    CategoryCounts categories;
    const DictationQueries queries(context);
    // Without a dictation store the live part stays at zero, and the aggregates and usage are
    // still read.
    if (queries.isAvailable())
        readDictations(queries, f, wordsByMonth, categories);
    readMonthlyBuckets(context, f, wordsByMonth, categories);
    readUsage(context, f);

    // Walks the categories in declaration order so that the stable sort below can keep that order
    // among equal counts.
    for (const TranscriptionCategory c : transcription_category::allCases())
        if (categories.contains(c))
            f.categories.emplace_back(c, categories.value(c));
    std::stable_sort(f.categories.begin(), f.categories.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });

    const int year = now.toLocalTime().date().year();
    // Months without an entry read as 0, and entries of other years are not shown.
    for (int m = 1; m <= 12; ++m)
        f.monthWords[size_t(m - 1)] = wordsByMonth.value(qint64(year) * 100 + m);
    // Averages over the months that have an entry, in whatever year, and not over the calendar:
    // 3000 and 1000 words in two months give 2000, however many empty months lie between. The
    // check also prevents a division by zero.
    if (!wordsByMonth.isEmpty()) {
        qint64 sum = 0;
        for (const qint64 words : wordsByMonth)
            sum = saturatingAdd(sum, words);
        f.averageMonthlyWords = sum / wordsByMonth.size();
    }
    f.offlineCount = clampedCount(f.offlineCount);
    f.failedCount = clampedCount(f.failedCount);
    return f;
}

// The lookup ignores case. An unknown key is lowered as a whole and then raised after each space,
// so `my PROVIDER` becomes `My Provider`, while `foo-bar` becomes `Foo-bar` because a hyphen
// starts no new word.
QString StatsPageFigures::providerDisplayName(const QString& key)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("claude"), QStringLiteral("Anthropic")},
        {QStringLiteral("anthropic"), QStringLiteral("Anthropic")},
        {QStringLiteral("openai"), QStringLiteral("OpenAI")},
        {QStringLiteral("gemini"), QStringLiteral("Google")},
        {QStringLiteral("google"), QStringLiteral("Google")},
        {QStringLiteral("groq"), QStringLiteral("Groq")},
        {QStringLiteral("elevenlabs"), QStringLiteral("ElevenLabs")},
        {QStringLiteral("deepgram"), QStringLiteral("Deepgram")},
        {QStringLiteral("assemblyai"), QStringLiteral("AssemblyAI")},
        {QStringLiteral("speechmatics"), QStringLiteral("Speechmatics")},
        {QStringLiteral("apple"), QStringLiteral("Apple")},
    };
    if (const auto it = names.constFind(key.toLower()); it != names.constEnd())
        return *it;
    QString out = key.toLower();
    bool startOfWord = true;
    for (QChar& c : out) {
        if (c.isSpace()) {
            startOfWord = true;
        } else if (startOfWord) {
            c = c.toUpper();
            startOfWord = false;
        }
    }
    return out;
}

// Overflow needs two operands of the same sign, so the sign of `b` alone tells which bound was
// crossed: the maximum plus 1 stays the maximum, the minimum plus -1 the minimum.
qint64 StatsPageFigures::saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

// Infinity and NaN give 0, so a ratio without meaning shows as nothing rather than as a huge
// number.
qint64 StatsPageFigures::roundHalfAway(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double rounded = std::round(value); // std::round takes halves away from zero
    // Converting a double outside the range of qint64 is undefined in C++. The limit lies a little
    // inside the true bound of about 9.223e18, so values beyond it go straight to the bound.
    if (rounded >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (rounded <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(rounded);
}

} // namespace tirn
