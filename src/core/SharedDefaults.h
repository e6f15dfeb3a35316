#pragma once

#include "base/SettingsSuite.h"
#include "model/SharedDefaultsKey.h"
#include "model/SharedPromptPreset.h"

#include <QList>

#include <optional>

namespace tirn {

class ModelContext;

// Typed access to the application-group settings. Nothing is cached: every call resolves
// the suite again. When the group suite cannot be used, the standard suite stands in.
namespace SharedDefaults {

SettingsSuite store();

std::optional<qint64> integer(SharedDefaultsKey key);
std::optional<double> real(SharedDefaultsKey key);
std::optional<bool> boolean(SharedDefaultsKey key);
std::optional<QString> string(SharedDefaultsKey key);

// An absent value removes the key. Mirrored keys are handed on to the settings mirror.
void setInteger(std::optional<qint64> value, SharedDefaultsKey key);
void setReal(std::optional<double> value, SharedDefaultsKey key);
void setBoolean(std::optional<bool> value, SharedDefaultsKey key);
void setString(const std::optional<QString>& value, SharedDefaultsKey key);

void savePinnedPresets(const QList<SharedPromptPreset>& presets);
// The presets not in the trash, pinned first then by sort order and creation, saved for the
// keyboard and the other processes (unsaved inserts of the context included).
void publishPromptPresets(ModelContext& context);

namespace testing {
bool fallbackLineWritten();
void resetFallbackLine();
} // namespace testing

} // namespace SharedDefaults
} // namespace tirn
