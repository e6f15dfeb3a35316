#pragma once

#include "base/Failure.h"
#include "dictation/PendingMeta.h"

#include <QString>

#include <optional>

namespace tirn {

// Why a dictation of the offline queue waits, as its description keeps it and the history
// shows it: for the network, because the user refused its vendor, for an API key, after
// an engine's failure, because a run ended in the middle of it (a crash, a power cut), or
// because its recording was cut (the disk refused it). A refused, interrupted or cut dictation
// is never sent again but by the user's own hand.
class PendingWait {
public:
    enum class Kind { network, refused, missingKey, engine, interrupted, cut };

    // The most of a failure's text a description keeps: a history line, not a vendor's page.
    static constexpr qsizetype maxCauseLength = 300;

    PendingWait() = default;
    PendingWait(Kind kind, QString vendor = {}, QString cause = {})
        : m_kind(kind), m_vendor(std::move(vendor)), m_cause(std::move(cause))
    {
    }

    // The wait a failed transcription leads to; `network` when the failure was the network's.
    // An engine's failure keeps what it said, cut to `maxCauseLength`.
    static PendingWait after(const Failure& error, bool network);
    // The wait an item's description records; older descriptions fall back on their reason
    // ("offline": the network, anything else: the engine).
    static PendingWait of(const PendingMeta& item);
    // The same, from a placeholder's copy of the description; nothing when it cannot be read.
    static std::optional<PendingWait> ofJson(const std::optional<QString>& json);
    // Writes the wait into the description's "waitReason", "waitVendor" and "waitDetail".
    void writeTo(PendingMeta& item) const;

    Kind kind() const { return m_kind; }
    // The refused vendor's raw value, or the name of the provider whose key is missing.
    const QString& vendor() const { return m_vendor; }
    // What an engine's failure said, or why a recording was cut; empty when it is not known
    // (older descriptions).
    const QString& cause() const { return m_cause; }
    bool isRefused() const { return m_kind == Kind::refused; }
    // Sent only when the user relaunches it.
    bool waitsForTheUser() const
    {
        return m_kind == Kind::refused || m_kind == Kind::interrupted || m_kind == Kind::cut;
    }

    // The history's line about the waiting dictation.
    QString explanation() const;
    // What the user reads right after a dictation was kept for a refusal or a missing key;
    // nothing for the other waits, whose messages belong to their callers.
    std::optional<QString> keptMessage() const;

    bool operator==(const PendingWait&) const = default;

private:
    // The vendor as the user knows it.
    QString vendorName() const;

    Kind m_kind = Kind::engine;
    QString m_vendor;
    QString m_cause;
};

} // namespace tirn
