/*
 * Turns the write stamps read from documents into one offset for this computer's time. The
 * settings are read once, at construction; `learn` then prunes the document's entries, teaches the
 * clock, merges them, takes a new move if the offset changed enough, and saves last. `weighing`,
 * `written` and `lendTo` leave that state as it is and go by the last move taken, not by the
 * clock's newest learnt value.
 */
#include "sync/DocumentClock.h"

#include "base/Clock.h"
#include "base/SettingsSuite.h"
#include "model/store/ModelContainer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>

namespace tirn {

namespace {

const QString learntMember = QStringLiteral("learnt");
const QString knownMember = QStringLiteral("known");
const QString ownMember = QStringLiteral("own");

} // namespace

// `m_device` is declared before `m_clock`, so the identifier is copied before it is moved from.
DocumentClock::DocumentClock(QString deviceID) : m_device(deviceID), m_clock(std::move(deviceID))
{
    const auto text = SettingsSuite::standard().string(settingsKey);
    if (!text)
        return;
    // Text that is not a JSON object gives an empty one, and the members below then read as
    // absent.
    const QJsonObject kept = QJsonDocument::fromJson(text->toUtf8()).object();
    m_clock.restoreLearnt(kept.value(learntMember).toString());
    // What an earlier version kept of computers no clock wrote goes.
    m_known = DeviceClocks::fromJson(kept.value(knownMember).toObject(), Clock::now().toMSecsSinceEpoch());
    // What this computer's own clock took, kept as any computer's entry.
    const QJsonObject own = kept.value(ownMember).toObject();
    if (const auto entry = DeviceClocks::fromJson(own).entry(m_device))
        m_moves = entry->moves;
}

void DocumentClock::learn(const DeviceClocks& document, qint64 wallMs)
{
    DeviceClocks read = document;
    // Measured with the offset held before this document teaches anything, and done first, so that
    // a dropped stamp reaches neither the clock nor `m_known`.
    read.dropFarAhead(wallMs + offsetMs());
    read.teach(m_clock, wallMs);
    m_known.merge(read);
    // The edits made from now on count by the new offset; those made before by the one before.
    const qint64 learnt = m_clock.offsetMs();
    // Reaching zero counts as changing side, leaving it does not: a held 50 s gives way to a
    // learnt 0, while a learnt 50 s does not replace a held 0.
    const bool signChanged = (learnt <= 0 && offsetMs() > 0) || (learnt >= 0 && offsetMs() < 0);
    if (std::abs(learnt - offsetMs()) > moveStepMs || signChanged) {
        if (!m_moves.empty() && m_moves.back().sinceMs >= wallMs)
            m_moves.pop_back();
        m_moves.push_back({wallMs, learnt});
        if (m_moves.size() > size_t(DeviceClocks::maxMoves))
            m_moves.erase(m_moves.begin());
    }
    save(wallMs);
}

DeviceClocks DocumentClock::weighing(const DeviceClocks& document, qint64 wallMs) const
{
    DeviceClocks clocks = m_known;
    clocks.merge(document, true);
    clocks.dropFarAhead(wallMs + offsetMs());
    // Set after the merge and the pruning, so that this computer's entry is the present one,
    // whatever the document carries for it.
    clocks.set(own(wallMs));
    return clocks;
}

DeviceClocks DocumentClock::written(qint64 wallMs) const
{
    DeviceClocks clocks = m_known;
    clocks.set(own(wallMs));
    return clocks;
}

void DocumentClock::lendTo(ModelContainer& container) const
{
    for (const StoreConfiguration& file : container.configurations())
        file.clock->setOffsetMs(offsetMs());
}

DeviceClocks::Entry DocumentClock::own(qint64 wallMs) const
{
    return DeviceClocks::Entry{m_clock.stampSave(wallMs + offsetMs(), QString()), m_moves, m_clock.aheadOfOwnTime()};
}

void DocumentClock::save(qint64 wallMs) const
{
    DeviceClocks own;
    own.set(this->own(wallMs));
    const QJsonObject kept{
        {learntMember, m_clock.learntText()}, {knownMember, m_known.toJson()}, {ownMember, own.toJson()}};
    SettingsSuite::standard().setString(settingsKey,
                                        QString::fromUtf8(QJsonDocument(kept).toJson(QJsonDocument::Compact)));
}

} // namespace tirn
