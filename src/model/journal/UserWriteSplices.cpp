#include "model/journal/UserWriteSplices.h"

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

} // namespace

void UserWriteSplices::plan(UserWriteFile::Change& change)
{
    m_planned.clear();
    for (const UserWriteEntry* entry : change.added) {
        for (size_t p = 0; p < entry->writes.size(); ++p) {
            const UserWrite& write = entry->writes[p];
            // A new record's first save writes its texts whole: they are the bases of the keys
            // typed into it next.
            const bool inserted = write.kind == UserWrite::Kind::insert;
            if (write.folded || !write.type || (write.kind != UserWrite::Kind::update && !inserted))
                continue;
            for (size_t i = 0; i < write.columns.size(); ++i) {
                const auto* text = std::get_if<QString>(&write.values[i]);
                if (!text || text->size() < longText)
                    continue;
                const QString key = write.recordOf() + QLatin1Char('#') + QString::number(write.columns[i]);
                if (const auto base = m_bases.find(key); !inserted && base != m_bases.end()) {
                    UserWriteFile::Splice splice = changeOf(base->second.text, *text);
                    // Small enough beside its text: kept as a change.
                    if (splice.inserted.size() <= std::max<qsizetype>(4096, text->size() / 8)) {
                        splice.sequence = entry->sequence;
                        splice.position = p;
                        splice.column = write.columns[i];
                        splice.baseSequence = base->second.sequence;
                        splice.basePosition = base->second.position;
                        change.splices.push_back(std::move(splice));
                        continue;
                    }
                }
                m_planned[key] = Base{write.recordOf(), entry->sequence, p, *text};
            }
        }
    }
    for (const auto& [key, base] : m_bases)
        if (!m_planned.count(key))
            change.bases.emplace_back(base.sequence, base.position);
    for (const auto& [key, base] : m_planned)
        change.bases.emplace_back(base.sequence, base.position);
}

void UserWriteSplices::written(bool written)
{
    if (written)
        for (auto& [key, base] : m_planned)
            m_bases[key] = std::move(base);
    m_planned.clear();
}

void UserWriteSplices::forget(qint64 applied, const std::vector<UserWriteEntry>& unapplied)
{
    // The bases the store's file holds, with no write of their record waiting: the newest stay,
    // so that the keys typed next into their texts, after a pause that let the store take them,
    // go into the file as changes still rather than as the whole text again.
    std::vector<std::map<QString, Base>::iterator> held;
    for (auto it = m_bases.begin(); it != m_bases.end(); ++it) {
        const Base& base = it->second;
        if (base.sequence > applied)
            continue;
        const bool waiting = std::any_of(unapplied.begin(), unapplied.end(), [&](const UserWriteEntry& entry) {
            return std::any_of(entry.writes.begin(), entry.writes.end(), [&](const UserWrite& write) {
                return !write.folded && write.recordOf() == base.record;
            });
        });
        if (!waiting)
            held.push_back(it);
    }
    std::sort(held.begin(), held.end(),
              [](const auto& a, const auto& b) { return a->second.sequence > b->second.sequence; });
    qsizetype kept = 0;
    for (const auto& it : held) {
        kept += it->second.text.size();
        if (kept > heldLength)
            m_bases.erase(it);
    }
}

} // namespace tirn
