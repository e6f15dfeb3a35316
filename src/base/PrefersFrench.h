#pragma once

#include <QStringList>

namespace tirn {

// The language test for texts the program carries in both French and English: French when the
// first preferred localisation begins with "fr" (case counts), English otherwise.
bool prefersFrench();
bool prefersFrench(const QStringList& preferredLocalizations);

// The localisations the application carries, in the order the user prefers them: the interface
// language chosen in the settings, else the system's languages that match one of ours.
QStringList preferredLocalizations();

} // namespace tirn
