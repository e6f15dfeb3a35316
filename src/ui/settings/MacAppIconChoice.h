#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace tirn {

// The application's icons: the first two always available, the others unlocked by the words
// dictated. The choice is this computer's ("tirn.mac.appIcon"); another device's choice
// arrives through the shared settings.
enum class MacAppIconChoice { ecoute, classique, signal, pierreDeVoix, transcription, amplification, decision, irisee, aqua };

namespace mac_app_icon {
constexpr const char* storedKey = "tirn.mac.appIcon";

const std::array<MacAppIconChoice, 9>& allCases();
QString rawValue(MacAppIconChoice icon);
std::optional<MacAppIconChoice> fromRawValue(const QString& raw);
QString label(MacAppIconChoice icon);
// ":/icons/MacIcon<Name>".
QString assetName(MacAppIconChoice icon);
qint64 threshold(MacAppIconChoice icon);
QIcon image(MacAppIconChoice icon);

// Absent or unknown reads as ecoute.
MacAppIconChoice stored();
void store(MacAppIconChoice icon);
// The stored icon becomes every window's icon and the tray's; ecoute gives back the
// application's own icon.
void applyDockIcon();
// The larger of the best word total ever and the stored snapshot's total.
qint64 unlockWordCount();
QList<MacAppIconChoice> unlocked(qint64 words);
} // namespace mac_app_icon

} // namespace tirn
