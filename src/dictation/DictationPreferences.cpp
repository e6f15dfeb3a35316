/*
 * Reads two dictation switches from the standard settings; with nothing stored, sounds count as on
 * and a mode as not listed.
 */
#include "dictation/DictationPreferences.h"

#include "base/SettingsSuite.h"

namespace tirn {

bool DictationPreferences::soundsEnabled()
{
    return SettingsSuite::standard().boolean(QStringLiteral("tirn.mac.sounds")).value_or(true);
}

bool DictationPreferences::autoSendListed(const QString& modeID)
{
    const auto listed = SettingsSuite::standard().stringArray(QStringLiteral("tirn.mac.autoSendEnter"));
    return listed && listed->contains(modeID);
}

} // namespace tirn
