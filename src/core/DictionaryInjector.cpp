/*
 * Selects and formats dictionary entries as vocabulary for speech and language models, rewrites
 * recognized text to the preferred forms, and counts which entries a text mentions. Speech
 * vocabulary takes two routes: vocabularyPrompt builds one sentence within a character budget,
 * while candidates copies the entries into plain values that selectTerms sorts and filters into a
 * list. Replacement and counting both search through WordPattern, a whole-word ICU regular
 * expression built from a literal form. The usage count and last-use time written by countUsage
 * feed back into the order in which later calls pick entries.
 */
#include "core/DictionaryInjector.h"

#include "base/Clock.h"
#include "base/TextCounting.h"
#include "model/DictionaryEntry.h"
#include "model/store/ModelContext.h"

#include <algorithm>

#include <unicode/uregex.h>

namespace tirn {

namespace {

bool hasScope(const DictionaryEntry& entry, qint64 flag)
{
    return DictionaryScope::contains(entry.scopesRaw, flag);
}

qsizetype characterCount(const QString& text)
{
    return qsizetype(text_counting::characters(text));
}

// Later usage first; an entry never used counts as used in the most distant past.
int compareLastUse(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b)
{
    // Exactly one side has a date here, and that side sorts first.
    if (a.has_value() != b.has_value())
        return a.has_value() ? -1 : 1;
    if (!a || *a == *b)
        return 0;
    return *a > *b ? -1 : 1;
}

// The trimmed, non-empty forms of an entry, term first or last.
QStringList forms(const DictionaryEntry& entry, bool termFirst)
{
    // Duplicates are kept. countUsage asks for the term first and applyReplacements for the term
    // last.
    QStringList raw = entry.pronunciations();
    if (termFirst)
        raw.prepend(entry.term);
    else
        raw.append(entry.term);
    QStringList result;
    for (const QString& form : raw) {
        const QString trimmed = DictionaryEntry::trimmedForm(form);
        if (!trimmed.isEmpty())
            result.append(trimmed);
    }
    return result;
}

// A form as a whole word (ICU word boundaries: letters, marks, digits and connector
// punctuation are word characters). The form is always literal.
class WordPattern {
public:
    // Compiles the form between two word boundaries. If ICU refuses the pattern, m_regex stays
    // null, so callers check isValid() before they search.
    WordPattern(const QString& form, bool caseInsensitive)
    {
        QString pattern = QStringLiteral("\\b");
        // Goes by UTF-16 units: the halves of a surrogate pair are above 0x80 and pass unchanged.
        // "node.js" becomes \bnode\.js\b, so its dot matches a dot and not just any character.
        for (QChar c : form) {
            // Every ICU metacharacter is ASCII punctuation or space; a backslash before any
            // non-alphanumeric ASCII character makes it literal.
            if (c.unicode() < 0x80 && !c.isLetterOrNumber())
                pattern.append(QLatin1Char('\\'));
            pattern.append(c);
        }
        pattern.append(QStringLiteral("\\b"));
        UErrorCode status = U_ZERO_ERROR;
        m_regex = uregex_open(reinterpret_cast<const UChar*>(pattern.utf16()), int32_t(pattern.size()),
                              caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, nullptr, &status);
        if (U_FAILURE(status) && m_regex) {
            uregex_close(m_regex);
            m_regex = nullptr;
        }
    }
    ~WordPattern()
    {
        if (m_regex)
            uregex_close(m_regex);
    }
    // The destructor closes the ICU handle, so a copy would close the same handle twice.
    WordPattern(const WordPattern&) = delete;
    WordPattern& operator=(const WordPattern&) = delete;

    bool isValid() const { return m_regex != nullptr; }

    // The text must outlive the searches.
    void setText(const QString& text)
    {
        UErrorCode status = U_ZERO_ERROR;
        // ICU keeps a pointer to these characters instead of copying them, hence the lifetime rule
        // above.
        uregex_setText(m_regex, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), &status);
        m_textSet = U_SUCCESS(status);
    }

    // Positions are UTF-16 units in both ICU and QString, so they index the searched text
    // directly; `end` is one past the last unit.
    struct Match {
        qsizetype start = -1;
        qsizetype end = -1;
    };

    // The first match at or after `from`; the text before `from` still decides the boundary.
    std::optional<Match> find(qsizetype from)
    {
        if (!m_textSet)
            return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        if (!uregex_find(m_regex, int32_t(from), &status) || U_FAILURE(status))
            return std::nullopt;
        const int32_t start = uregex_start(m_regex, 0, &status);
        const int32_t end = uregex_end(m_regex, 0, &status);
        if (U_FAILURE(status))
            return std::nullopt;
        return Match{start, end};
    }

private:
    URegularExpression* m_regex = nullptr;
    // Stays false until ICU has accepted a text; until then find() reports no match.
    bool m_textSet = false;
};

// One pass over the text for one entry: at each place, the longest match of its sources
// gives way to the target; text that already reads exactly as the target is left alone, so
// a target that contains one of its sources ("Tirn" → "Tirn App") never grows on later passes.
QString replaceEntry(const QString& text, const QString& target, const QStringList& sources)
{
    std::vector<std::unique_ptr<WordPattern>> patterns; // [0]: the target itself, as is
    // The slot is kept even when there is no target pattern, so that index 0 stands for the target
    // and source i sits at i + 1. The target is matched case-sensitively because only its exact
    // spelling may be left alone; the sources match in any case.
    patterns.push_back(target.isEmpty() ? nullptr : std::make_unique<WordPattern>(target, false));
    for (const QString& source : sources)
        patterns.push_back(std::make_unique<WordPattern>(source, true));
    // The next unconsumed match of each pattern. Keeping them avoids searching the whole text
    // again for each pattern at each replacement.
    std::vector<std::optional<WordPattern::Match>> next(patterns.size());
    for (size_t i = 0; i < patterns.size(); ++i) {
        if (patterns[i] && patterns[i]->isValid()) {
            patterns[i]->setText(text);
            next[i] = patterns[i]->find(0);
        }
    }

    QString result;
    qsizetype copied = 0;
    // With target "Tirn App", source "Tirn" and the text "Tirn App and tirn", the target matches
    // 0–8 and the source 0–4. The longer target wins and is copied as it is; the search from 8
    // then finds "tirn" at 13–17, which gives "Tirn App and Tirn App".
    for (;;) {
        // Leftmost match; among those, the longest; on a tie the target, then the earlier source.
        std::optional<size_t> best;
        for (size_t i = 0; i < patterns.size(); ++i) {
            if (!next[i])
                continue;
            // The strict comparisons keep the lower index on a full tie, which is what puts the
            // target before the sources.
            if (!best || next[i]->start < next[*best]->start
                || (next[i]->start == next[*best]->start && next[i]->end > next[*best]->end))
                best = i;
        }
        if (!best)
            break;
        const WordPattern::Match match = *next[*best];
        // Copies the untouched text between the previous match and this one.
        result.append(QStringView(text).mid(copied, match.start - copied));
        if (*best == 0)
            result.append(QStringView(text).mid(match.start, match.end - match.start));
        else
            result.append(target);
        copied = match.end;
        // Forms are never empty, so every match moves the scan forward.
        for (size_t i = 0; i < patterns.size(); ++i)
            if (next[i] && next[i]->start < copied)
                next[i] = patterns[i]->find(copied);
    }
    // No match was consumed, so the text goes back unchanged.
    if (copied == 0)
        return text;
    result.append(QStringView(text).mid(copied));
    return result;
}

} // namespace

DictionaryInjector::VocabularyPrompt DictionaryInjector::vocabularyPrompt(const DictionaryEntries& entries,
                                                                          int tokenBudget)
{
    DictionaryEntries pinned;
    DictionaryEntries unpinned;
    for (const auto& entry : entries) {
        // A pinned entry is taken whatever its scopes; an unpinned one needs the transcription
        // scope and is otherwise left out of both the prompt and the overflow.
        if (entry->isPinned)
            pinned.push_back(entry);
        else if (hasScope(*entry, DictionaryScope::transcription))
            unpinned.push_back(entry);
    }
    // The stable sort keeps the caller's order among entries with equal count and last use.
    std::stable_sort(unpinned.begin(), unpinned.end(),
                     [](const auto& a, const auto& b) { return compareByUsage(*a, *b); });

    static const QString lead = QStringLiteral("Vocabulary: ");
    // Taken as four characters per token: 224 tokens allow 896 characters.
    const qsizetype budget = qsizetype(tokenBudget) * 4;
    // Every line is counted with the ", " that may follow it; the final "." is not counted.
    qsizetype length = characterCount(lead);
    QStringList lines;
    for (const auto& entry : pinned) {
        const QString line = displayLine(*entry);
        lines.append(line);
        // Pinned lines use up the budget without being checked against it. If they alone exceed
        // it, each unpinned entry goes to the overflow.
        length += characterCount(line) + 2;
    }
    VocabularyPrompt result;
    for (const auto& entry : unpinned) {
        const QString line = displayLine(*entry);
        const qsizetype lineLength = characterCount(line) + 2;
        // A line that lands exactly on the budget still fits. With the 12 characters of the lead
        // and a pinned "Tirn" (4 + 2), 18 are used, so 878 of 896 remain.
        if (length + lineLength > budget) {
            result.overflow.push_back(entry); // a later, shorter line may still fit
            continue;
        }
        lines.append(line);
        length += lineLength;
    }
    if (!lines.isEmpty())
        result.prompt = lead + lines.join(QStringLiteral(", ")) + QLatin1Char('.');
    return result;
}

// Copies the values out of the records and filters nothing; selectTerms decides from the two flags
// which candidates count.
std::vector<DictionaryInjector::VocabularyCandidate> DictionaryInjector::candidates(const DictionaryEntries& entries)
{
    std::vector<VocabularyCandidate> result;
    result.reserve(entries.size());
    for (const auto& entry : entries)
        result.push_back({entry->term, entry->pronunciations(), entry->isPinned, entry->usageCount, entry->lastUsedAt,
                          hasScope(*entry, DictionaryScope::transcription)});
    return result;
}

std::vector<DictionaryInjector::VocabularyTerm> DictionaryInjector::selectTerms(
    const std::vector<VocabularyCandidate>& candidates, int maxTerms, int lengthLimit, int maxWords,
    const QSet<QChar>& forbidden)
{
    std::vector<VocabularyTerm> result;
    if (maxTerms < 1)
        return result;
    // Points into the caller's list, which is not changed during the call, so sorting moves
    // pointers and not strings.
    std::vector<const VocabularyCandidate*> eligible;
    for (const auto& candidate : candidates)
        if (candidate.isTranscriptionScoped || candidate.isPinned)
            eligible.push_back(&candidate);
    std::stable_sort(eligible.begin(), eligible.end(),
                     [](const auto* a, const auto* b) { return compareCandidates(*a, *b); });

    // The same test serves terms and pronunciations. With a limit of 50, a form of 49 characters
    // passes and one of 50 does not.
    const auto usable = [&](const QString& trimmed) {
        if (trimmed.isEmpty() || characterCount(trimmed) >= lengthLimit || text_counting::words(trimmed) > maxWords)
            return false;
        return std::none_of(trimmed.begin(), trimmed.end(), [&](QChar c) { return forbidden.contains(c); });
    };
    QSet<QString> taken;
    for (const VocabularyCandidate* candidate : eligible) {
        // Checked against accepted terms, so unusable and duplicate ones do not use up a place.
        if (qsizetype(result.size()) >= maxTerms)
            break;
        const QString term = candidate->term.trimmed();
        if (!usable(term))
            continue;
        // Terms that differ only in letter case count as one. The best-ranked candidate wins, and
        // the pronunciations of the later ones are dropped with them.
        const QString key = term.toLower();
        if (taken.contains(key))
            continue;
        taken.insert(key);
        VocabularyTerm item{term, {}};
        for (const QString& pronunciation : candidate->pronunciations) {
            const QString form = pronunciation.trimmed();
            // An unusable pronunciation is left out without rejecting its term.
            if (usable(form))
                item.soundsLike.append(form);
        }
        result.push_back(std::move(item));
    }
    return result;
}

const QSet<QChar>& DictionaryInjector::forbiddenCharacters()
{
    static const QSet<QChar> characters = {QLatin1Char('<'), QLatin1Char('>'), QLatin1Char('{'), QLatin1Char('}'),
                                           QLatin1Char('['), QLatin1Char(']'), QLatin1Char('\\')};
    return characters;
}

QString DictionaryInjector::llmVocabularyBlock(const DictionaryEntries& entries, const DictionaryEntries& extraEntries)
{
    DictionaryEntries listed;
    QSet<QUuid> ids;
    for (const auto& entry : entries) {
        // The scope is asked of the regular entries alone; the extra entries below are listed
        // whatever their scopes.
        if (hasScope(*entry, DictionaryScope::transformation)) {
            listed.push_back(entry);
            ids.insert(entry->id);
        }
    }
    // An extra entry already listed (by its identity) keeps its first place.
    for (const auto& entry : extraEntries) {
        if (!ids.contains(entry->id)) {
            listed.push_back(entry);
            // Recorded here too, so an entry that occurs twice among the extra ones is listed
            // once.
            ids.insert(entry->id);
        }
    }
    if (listed.empty())
        return {};
    QStringList lines = {QStringLiteral("<vocabulary>"),
                         QStringLiteral("Use exactly these spellings and forms when the input mentions them:")};
    for (const auto& entry : listed)
        lines.append(entryLine(*entry));
    lines.append(QStringLiteral("</vocabulary>"));
    return lines.join(QLatin1Char('\n'));
}

QString DictionaryInjector::displayLine(const DictionaryEntry& entry)
{
    const QStringList pronunciations = entry.pronunciations();
    if (pronunciations.isEmpty())
        return entry.term;
    return entry.term + QStringLiteral(" (also: ") + pronunciations.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString DictionaryInjector::entryLine(const DictionaryEntry& entry)
{
    QString line = QStringLiteral("- ") + entry.term;
    const QStringList pronunciations = entry.pronunciations();
    if (!pronunciations.isEmpty())
        line += QStringLiteral(" (heard as: ") + pronunciations.join(QStringLiteral(", ")) + QLatin1Char(')');
    if (entry.note && !entry.note->isEmpty())
        line += QStringLiteral(" \u2014 ") + *entry.note;
    return line;
}

bool DictionaryInjector::compareByUsage(const DictionaryEntry& a, const DictionaryEntry& b)
{
    if (a.usageCount != b.usageCount)
        return a.usageCount > b.usageCount;
    return compareLastUse(a.lastUsedAt, b.lastUsedAt) < 0;
}

bool DictionaryInjector::compareCandidates(const VocabularyCandidate& a, const VocabularyCandidate& b)
{
    if (a.isPinned != b.isPinned)
        return a.isPinned;
    if (a.usageCount != b.usageCount)
        return a.usageCount > b.usageCount;
    // Returns only when the dates decide; otherwise the term breaks the tie, in the order of the
    // user's locale.
    if (const int byLastUse = compareLastUse(a.lastUsedAt, b.lastUsedAt); byLastUse != 0)
        return byLastUse < 0;
    return QString::localeAwareCompare(a.term, b.term) < 0;
}

QString DictionaryInjector::applyReplacements(const QString& text, const DictionaryEntries& entries)
{
    QString result = text;
    // Each entry works on the output of the one before it, so the order of the list can change the
    // result.
    for (const auto& entry : entries) {
        if (!hasScope(*entry, DictionaryScope::replacement))
            continue;
        const QString target =
            (entry->replacement && !entry->replacement->isEmpty()) ? *entry->replacement : entry->term;
        QStringList sources;
        // The comparison is case-sensitive: a source "tirn" stays for the target "Tirn", so "TIRN"
        // in the text becomes "Tirn".
        for (const QString& source : forms(*entry, false))
            if (source != target)
                sources.append(source);
        if (!sources.isEmpty())
            result = replaceEntry(result, target, sources);
    }
    return result;
}

bool DictionaryInjector::countUsage(const QString& text, const DictionaryEntries& entries)
{
    if (text.isEmpty())
        return false;
    // Read once, so that all entries found in this text get the same time and none ranks as more
    // recent than another.
    const QDateTime now = Clock::now();
    bool changed = false;
    for (const auto& entry : entries) {
        for (const QString& form : forms(*entry, true)) {
            WordPattern pattern(form, true);
            if (!pattern.isValid())
                continue;
            pattern.setText(text);
            if (pattern.find(0)) {
                entry->usageCount += 1;
                entry->lastUsedAt = now;
                changed = true;
                // One text counts at most once per entry, however many of its forms occur and
                // however often.
                break;
            }
        }
    }
    return changed;
}

void DictionaryInjector::recordUsage(const QString& text, const DictionaryEntries& entries, ModelContext& context)
{
    if (countUsage(text, entries))
        (void)context.save(); // a failed save only loses this count
}

} // namespace tirn
