#include "speech/ThirdPartyConsentCenter.h"

#include "base/DebugLog.h"
#include "base/Localization.h"
#include "base/UserWaits.h"

#include <algorithm>

namespace tirn {

ThirdPartyConsentCenter& ThirdPartyConsentCenter::shared()
{
    static ThirdPartyConsentCenter center;
    return center;
}

QCoro::Task<Expected<void, ThirdPartyConsentError>> ThirdPartyConsentCenter::ensureConsent(
    std::optional<ConsentVendor> vendor)
{
    // Read afresh on every request: a grant by any writer of the group is seen at once.
    const auto needed = vendorNeedingConsent(vendor, grantedVendors(SettingsSuite::group()));
    if (!needed)
        co_return Expected<void, ThirdPartyConsentError>();
    if (co_await askUser(*needed))
        co_return Expected<void, ThirdPartyConsentError>();
    co_return unexpected(ThirdPartyConsentError::refused(*needed));
}

QCoro::Task<bool> ThirdPartyConsentCenter::askUser(ConsentVendor vendor)
{
    // Until the answer, whatever asked waits on the user, in its turn as on the question.
    const UserWaits::Scope waiting;
    // One question on screen at a time: the others wait their turn in order.
    co_await m_questionTurn.acquire();
    // A grant given while this request waited is kept for good, so it answers this request
    // too; a refusal is not kept, so the question is put again.
    if (!vendorNeedingConsent(vendor, grantedVendors(SettingsSuite::group()))) {
        m_questionTurn.release();
        co_return true;
    }
    // Chosen at its turn: the prompter in place when the request arrived may be gone by now.
    ConsentPrompter& prompter = m_prompter ? *m_prompter : ConsentPrompter::current();
    ConsentQuestion asked = question(vendor);
    const int answer = co_await prompter.ask(asked);
    const bool yes = answer == 0;
    if (yes)
        recordGrant(vendor, SettingsSuite::group());
    m_questionTurn.release();
    co_return yes;
}

void ThirdPartyConsentCenter::recordGrant(ConsentVendor vendor, const std::optional<SettingsSuite>& suite)
{
    const QString key = QString::fromLatin1(grantedVendorsKey);
    // Strings that name no vendor (written by a newer version, say) are kept as they are.
    QSet<QString> set = grantedVendors(suite);
    const QString raw = consent_vendor::rawValue(vendor);
    if (set.contains(raw))
        return;
    set.insert(raw);
    if (suite) {
        QStringList sorted(set.begin(), set.end());
        std::sort(sorted.begin(), sorted.end());
        suite->setStringArray(key, sorted);
        suite->synchronize();
    }
    debugLog(QStringLiteral("APP consentement ACCORDÉ: ") + raw, QStringLiteral("FLOW"));
}

std::optional<ConsentVendor> ThirdPartyConsentCenter::vendorNeedingConsent(std::optional<ConsentVendor> vendor,
                                                                           const QSet<QString>& granted)
{
    if (!vendor || granted.contains(consent_vendor::rawValue(*vendor)))
        return std::nullopt;
    return vendor;
}

QSet<QString> ThirdPartyConsentCenter::grantedVendors(const std::optional<SettingsSuite>& suite)
{
    if (!suite)
        return {};
    const QStringList list = suite->stringArray(QString::fromLatin1(grantedVendorsKey)).value_or(QStringList());
    return QSet<QString>(list.begin(), list.end());
}

ConsentQuestion ThirdPartyConsentCenter::question(ConsentVendor vendor)
{
    const QString name = consent_vendor::displayName(vendor);
    ConsentQuestion q;
    q.messageText = Localization::format(QStringLiteral("Envoyer tes dictées à %@ ?"), {name});
    q.informativeText = Localization::format(
        QStringLiteral("Tirn enverra %@ à %@ pour les traiter, avec ta clé API. Sans ton accord, rien ne part et tu "
                       "peux choisir un moteur qui reste sur ton appareil."),
        {consent_vendor::sentDataDescription(vendor), name});
    q.buttons = {L("Autoriser"), L("Refuser")};
    return q;
}

} // namespace tirn
