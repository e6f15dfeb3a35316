#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace tirn {

// The language-model vendors.
enum class AIProvider { claude, openai, gemini, groq, appleIntelligence };

namespace ai_provider {
const std::array<AIProvider, 5>& allCases();
QString rawValue(AIProvider p);
std::optional<AIProvider> fromRawValue(const QString& raw); // exact, case-sensitive
QString displayName(AIProvider p);
QString defaultModel(AIProvider p);
const QStringList& models(AIProvider p);
} // namespace ai_provider

// The label of any language-model identifier; an unknown identifier is its own label.
QString modelDisplayName(const QString& identifier);

} // namespace tirn
