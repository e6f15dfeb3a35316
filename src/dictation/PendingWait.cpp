/*
 * Decides why a queued dictation waits, stores that in its description, reads it back and words it
 * for the user. A fresh failure goes through `after`, and `writeTo` puts the result into the
 * description; later `of` or `ofJson` rebuilds the same wait, from which `explanation` draws its
 * line. The stored words come from one table, `waitReasonText`, used in both directions. The
 * vendor text has two meanings, a consent vendor's raw value or a provider's name, which
 * `vendorName` reconciles for display.
 */
#include "dictation/PendingWait.h"

#include "base/Localization.h"
#include "speech/ConsentVendor.h"
#include "speech/ThirdPartyConsentError.h"

namespace tirn {

namespace {

// These words are a stored format: renaming one makes descriptions already written unrecognisable
// to `waitKindOf`, and `of` then falls back on `reason`.
QString waitReasonText(PendingWait::Kind kind)
{
    switch (kind) {
    case PendingWait::Kind::network:
        return QStringLiteral("network");
    case PendingWait::Kind::refused:
        return QStringLiteral("refused");
    case PendingWait::Kind::missingKey:
        return QStringLiteral("missingKey");
    case PendingWait::Kind::engine:
        return QStringLiteral("engine");
    case PendingWait::Kind::interrupted:
        return QStringLiteral("interrupted");
    case PendingWait::Kind::cut:
        return QStringLiteral("cut");
    }
    // Reached just for a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new kind lacks its word.
    return QStringLiteral("engine");
}

std::optional<PendingWait::Kind> waitKindOf(const QString& text)
{
    // Searches the table backwards by writing each kind and comparing, case included. A new kind
    // must join this list too, or its word is written but not recognised when read.
    for (const PendingWait::Kind kind :
         {PendingWait::Kind::network, PendingWait::Kind::refused, PendingWait::Kind::missingKey,
          PendingWait::Kind::engine, PendingWait::Kind::interrupted, PendingWait::Kind::cut})
        if (waitReasonText(kind) == text)
            return kind;
    return std::nullopt;
}

} // namespace

PendingWait PendingWait::after(const Failure& error, bool network)
{
    // The order of the tests matters: a refusal is recorded as one even when `network` is true, as
    // is a missing key, because neither is cured by the connection coming back.
    if (ThirdPartyConsentError::isRefusal(error)) {
        const std::optional<ConsentVendor> vendor = ThirdPartyConsentError::refusedVendor(error);
        return PendingWait(Kind::refused, vendor ? consent_vendor::rawValue(*vendor) : QString());
    }
    if (const APIError* api = error.apiError(); api && api->kind() == APIError::Kind::missingAPIKey)
        return PendingWait(Kind::missingKey, api->provider());
    if (network)
        return PendingWait(Kind::network);
    // Line breaks and runs of spaces become single spaces before the length is measured, so they
    // do not use up the limit.
    QString cause = error.localizedDescription().simplified();
    if (cause.size() > maxCauseLength) {
        // One place is kept for the ellipsis: a text of 450 units is cut to 299 and ends at 300 at
        // most, while one of exactly 300 stays whole.
        qsizetype cut = maxCauseLength - 1;
        // Lengths count UTF-16 units, so the cut could fall inside a surrogate pair. When the last
        // unit kept is the first half of one, it is dropped too, leaving 298.
        if (cause.at(cut - 1).isHighSurrogate())
            --cut;
        cause = cause.left(cut).trimmed() + QStringLiteral("…");
    }
    return PendingWait(Kind::engine, {}, cause);
}

PendingWait PendingWait::of(const PendingMeta& item)
{
    // An unknown word falls through to the older rule below, just as a missing one does. The
    // detail is taken for an engine's failure or a cut recording and ignored for the other kinds.
    if (item.waitReason)
        if (const auto kind = waitKindOf(*item.waitReason))
            return PendingWait(*kind, item.waitVendor.value_or(QString()),
                               *kind == Kind::engine || *kind == Kind::cut ? item.waitDetail.value_or(QString())
                                                                           : QString());
    // An absent `reason` compares unequal to the text, so it reads as an engine's failure.
    return PendingWait(item.reason == QStringLiteral("offline") ? Kind::network : Kind::engine);
}

std::optional<PendingWait> PendingWait::ofJson(const std::optional<QString>& json)
{
    if (!json)
        return std::nullopt;
    const std::optional<PendingMeta> item = PendingMeta::fromJson(json->toUtf8());
    if (!item)
        return std::nullopt;
    return of(*item);
}

void PendingWait::writeTo(PendingMeta& item) const
{
    // Empty texts reset their keys rather than leave them alone: an item that waited on a refused
    // vendor and now waits for the network must not keep the old vendor. `reason` is not touched.
    item.waitReason = waitReasonText(m_kind);
    if (m_vendor.isEmpty())
        item.waitVendor.reset();
    else
        item.waitVendor = m_vendor;
    if (m_cause.isEmpty())
        item.waitDetail.reset();
    else
        item.waitDetail = m_cause;
}

QString PendingWait::vendorName() const
{
    // A provider's name that matches no raw value is shown as it stands.
    if (const auto vendor = consent_vendor::fromRawValue(m_vendor))
        return consent_vendor::displayName(*vendor);
    return m_vendor;
}

QString PendingWait::explanation() const
{
    switch (m_kind) {
    case Kind::network:
        return L("En attente du réseau — elle partira dès que la connexion reviendra.");
    case Kind::refused:
        return Localization::format(
            QStringLiteral("Non envoyée : tu as refusé l'envoi à %@. Elle ne partira que si tu la relances."),
            {vendorName()});
    case Kind::missingKey:
        return Localization::format(
            QStringLiteral(
                "En attente d'une clé API %@ — ajoute-la dans Réglages › Clés API et elle partira aussitôt."),
            {vendorName()});
    case Kind::engine:
        // Older descriptions carry no cause, hence the second wording.
        if (!m_cause.isEmpty())
            return Localization::format(
                QStringLiteral("La transcription a échoué — %@ Nouvel essai automatique dans un moment."),
                {Localization::sentence(m_cause)});
        return L("La transcription a échoué — nouvel essai automatique dans un moment.");
    case Kind::interrupted:
        return L("Interrompue : Tirn s'est arrêté avant la fin de cette dictée. Elle ne partira que si tu la "
                 "relances.");
    case Kind::cut:
        // With no cause recorded, the sentence names the disk's refusal to write.
        return Localization::format(
            QStringLiteral("Coupée : l'enregistrement s'est arrêté (%@). Ce qui a été dit jusque-là est gardé ; elle "
                           "ne partira que si tu la relances."),
            {m_cause.isEmpty() ? L("le disque a refusé l'écriture") : m_cause});
    }
    return {};
}

std::optional<QString> PendingWait::keptMessage() const
{
    switch (m_kind) {
    case Kind::refused:
        return Localization::format(
            QStringLiteral("Envoi à %@ refusé — dictée gardée sans être envoyée ; relance-la depuis l'historique si tu "
                           "changes d'avis."),
            {vendorName()});
    case Kind::missingKey:
        return Localization::format(
            QStringLiteral(
                "Clé API %@ manquante — dictée gardée ; ajoute la clé dans Réglages › Clés API et elle partira "
                "aussitôt."),
            {vendorName()});
    // Listed one by one rather than under a default, so that a new kind has to be considered here.
    case Kind::network:
    case Kind::engine:
    case Kind::interrupted:
    case Kind::cut:
        break;
    }
    return std::nullopt;
}

} // namespace tirn
