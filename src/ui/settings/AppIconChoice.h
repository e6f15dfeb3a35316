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
enum class AppIconChoice {
    ecoute,
    classique,
    signal,
    pierreDeVoix,
    transcription,
    amplification,
    decision,
    irisee,
    aqua
};

namespace app_icon {
constexpr const char* storedKey = "tirn.mac.appIcon";

const std::array<AppIconChoice, 9>& allCases();
QString rawValue(AppIconChoice icon);
std::optional<AppIconChoice> fromRawValue(const QString& raw);
QString label(AppIconChoice icon);
// ":/icons/MacIcon<Name>".
QString assetName(AppIconChoice icon);
qint64 threshold(AppIconChoice icon);
QIcon image(AppIconChoice icon);

// Absent or unknown reads as ecoute.
AppIconChoice stored();
void store(AppIconChoice icon);
// The stored icon becomes every window's icon and the tray's; ecoute gives back the
// application's own icon.
void applyDockIcon();
// The larger of the best word total ever and the stored snapshot's total.
qint64 unlockWordCount();
QList<AppIconChoice> unlocked(qint64 words);
} // namespace app_icon

} // namespace tirn
