#include "model/journal/UserWriteSplices.h"

#include <QCryptographicHash>

#include <algorithm>

namespace tirn {

namespace {

// The change from `from` to `to`: what they share at the start and at the end is left out, but
// never half a surrogate pair (the change is stored as text).
UserWriteFile::Splice changeOf(const QString& from, const QString& to)
{
    const qsizetype common = std::min(from.size(), to.size());
    const QChar* a = from.constData();
    const QChar* b = to.constData();
    qsizetype prefix = 0;
    while (prefix < common && a[prefix] == b[prefix])
        ++prefix;
    if (prefix > 0 && a[prefix - 1].isHighSurrogate())
        --prefix;
    qsizetype suffix = 0;
    while (suffix < common - prefix && a[from.size() - 1 - suffix] == b[to.size() - 1 - suffix])
        ++suffix;
    if (suffix > 0 && a[from.size() - suffix].isLowSurrogate())
        --suffix;
    UserWriteFile::Splice splice;
    splice.offset = prefix;
    splice.removed = from.size() - prefix - suffix;
    splice.inserted = to.mid(prefix, to.size() - prefix - suffix);
    return splice;
}

const UserWrite* writeAt(const std::vector<UserWriteEntry>* entries, qint64 sequence, size_t position)
{
    if (!entries)
        return nullptr;
    for (const UserWriteEntry& entry : *entries)
        if (entry.sequence == sequence)
            return position < entry.writes.size() ? &entry.writes[position] : nullptr;
    return nullptr;
}

} // namespace

QByteArray UserWriteSplices::digestOf(const QString& text)
{
    return QCryptographicHash::hash(
        QByteArrayView(reinterpret_cast<const char*>(text.utf16()), text.size() * qsizetype(sizeof(char16_t))),
        QCryptographicHash::Blake2b_256);
}

void UserWriteSplices::learnStored(const QString& key, const QString& record, size_t column, const QString& text)
{
    Text& known = m_texts[key];
    known.record = record;
    known.column = column;
    known.stored = text;
}

void UserWriteSplices::writeWholeAgain(Text& text, UserWriteFile::Change& change) const
{
    const UserWrite* newest = writeAt(change.unapplied, text.newest.first, text.newest.second);
    const SqlValue* value = newest && !newest->folded ? newest->valueOf(text.column) : nullptr;
    const auto* whole = value ? std::get_if<QString>(value) : nullptr;
    if (!whole) {
        // Nothing of it waits (or a later value is added now): the next value is written whole.
        text.base.reset();
        return;
    }
    change.wholeAgain.push_back({text.newest.first, text.newest.second, text.column});
    text.base = Source{text.newest.first, text.newest.second, *whole, {}, {text.newest}, false};
    text.newestChain = {text.newest};
    text.newestFromTheStore = false;
}

void UserWriteSplices::shorten(const QString& key, Text& text, const News& news) const
{
    // While a pass of this program may write the store's texts, what they are made from stays in
    // the file; and a text the store did not keep is not the base of anything.
    if (!news.onlyThisJournal || news.notKept.count(key))
        return;
    const auto cut = [&news](std::vector<Place>& chain, bool& fromTheStore) {
        for (size_t i = 0; i < chain.size(); ++i) {
            if (chain[i].first <= news.applied) {
                // The store's file holds that value: the text is made from it there.
                chain.resize(i);
                fromTheStore = true;
                return;
            }
        }
    };
    if (text.base)
        cut(text.base->chain, text.base->fromTheStore);
    cut(text.newestChain, text.newestFromTheStore);
}

void UserWriteSplices::plan(UserWriteFile::Change& change, const News& news)
{
    m_planned = m_texts;
    // The store's thread took a newer value: once the store holds it, the next changes are
    // written from it; until then it is made from what the file holds.
    for (const auto& [key, taken] : news.taken) {
        Text& text = m_planned[key];
        text.record = taken.record;
        text.column = taken.column;
        if (taken.sequence <= text.notKeptThrough || (text.base && text.base->sequence >= taken.sequence))
            continue;
        if (Place{taken.sequence, taken.position} == text.newest)
            text.base =
                Source{taken.sequence, taken.position, taken.text, {}, text.newestChain, text.newestFromTheStore};
        else if (taken.sequence <= news.applied && news.onlyThisJournal)
            // Written into the store's file while its journal's disk refused it: it is there.
            text.base = Source{taken.sequence, taken.position, taken.text, {}, {}, true};
    }
    for (auto& [key, text] : m_planned) {
        if (const auto notKept = news.notKept.find(key);
            notKept != news.notKept.end() && notKept->second > text.notKeptThrough) {
            // Another version stayed in the store's file: nothing more starts from what it took,
            // nor from what the context read there.
            text.notKeptThrough = notKept->second;
            text.stored.reset();
            if (text.newest.first > news.applied)
                writeWholeAgain(text, change);
            else
                text.base.reset();
        }
        // A pass of this program may change the store's texts: the values not held there yet
        // are made from what the file holds, whole.
        if (!news.onlyThisJournal && text.base && text.base->fromTheStore) {
            if (text.newest.first > news.applied && text.newestFromTheStore)
                writeWholeAgain(text, change);
            else
                text.base.reset();
        }
        shorten(key, text, news);
    }

    for (const UserWriteEntry* entry : change.added) {
        for (size_t p = 0; p < entry->writes.size(); ++p) {
            const UserWrite& write = entry->writes[p];
            // A new record's first save writes its texts whole: they are the bases of the keys
            // typed into it next.
            const bool inserted = write.kind == UserWrite::Kind::insert;
            if (write.folded || !write.type || (write.kind != UserWrite::Kind::update && !inserted))
                continue;
            for (size_t i = 0; i < write.columns.size(); ++i) {
                const auto* value = std::get_if<QString>(&write.values[i]);
                if (!value || value->size() < longText)
                    continue;
                const QString key = write.textKey(write.columns[i]);
                Text& text = m_planned[key];
                text.record = write.recordOf();
                text.column = write.columns[i];
                const Place self{entry->sequence, p};
                std::optional<Source> base = inserted ? std::nullopt : text.base;
                if (!base && !inserted && text.stored && news.onlyThisJournal && m_storedTrusted)
                    base = Source{0, 0, *text.stored, {}, {}, true};
                if (base) {
                    UserWriteFile::Splice splice = changeOf(base->text, *value);
                    // Small enough beside its text: kept as a change.
                    if (splice.inserted.size() <= std::max<qsizetype>(4096, value->size() / 8)) {
                        if (base->digest.isEmpty())
                            base->digest = digestOf(base->text);
                        splice.sequence = entry->sequence;
                        splice.position = p;
                        splice.column = write.columns[i];
                        splice.baseSequence = base->sequence;
                        splice.basePosition = base->position;
                        splice.baseDigest = base->digest;
                        change.splices.push_back(std::move(splice));
                        text.newestChain = base->chain;
                        text.newestChain.insert(text.newestChain.begin(), self);
                        text.newestFromTheStore = base->fromTheStore;
                        text.newest = self;
                        text.base = std::move(base);
                        text.stored.reset();
                        continue;
                    }
                }
                text.base = Source{self.first, self.second, *value, {}, {self}, false};
                text.newest = self;
                text.newestChain = {self};
                text.newestFromTheStore = false;
                text.stored.reset();
            }
        }
    }

    // What nothing waits for: the newest bases the store holds stay for the keys typed next,
    // up to a bound; the others start again from what their context read.
    std::vector<std::map<QString, Text>::iterator> resting;
    for (auto it = m_planned.begin(); it != m_planned.end(); ++it) {
        const Text& text = it->second;
        if (text.newest.first <= news.applied && text.base && text.base->chain.empty())
            resting.push_back(it);
    }
    std::sort(resting.begin(), resting.end(),
              [](const auto& a, const auto& b) { return a->second.base->sequence > b->second.base->sequence; });
    qsizetype held = 0;
    for (const auto& it : resting) {
        held += it->second.base->text.size();
        if (held > heldLength)
            it->second.base.reset();
    }
    std::erase_if(m_planned, [&news](const auto& item) {
        const Text& text = item.second;
        return !text.base && !text.stored && text.newest.first <= news.applied && text.notKeptThrough == 0;
    });

    for (const auto& [key, text] : m_planned) {
        std::vector<Place> kept = text.newestChain;
        if (text.base)
            kept.insert(kept.end(), text.base->chain.begin(), text.base->chain.end());
        for (const Place& place : kept)
            if (std::find(change.bases.begin(), change.bases.end(), place) == change.bases.end())
                change.bases.push_back(place);
    }
}

void UserWriteSplices::written(bool written)
{
    if (written)
        m_texts = std::move(m_planned);
    m_planned.clear();
}

void UserWriteSplices::forgetAll()
{
    m_texts.clear();
    m_planned.clear();
    m_storedTrusted = false;
}

} // namespace tirn
