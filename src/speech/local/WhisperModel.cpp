/*
 * Holds the fixed list of on-device Whisper models, built on the first call and shared by
 * reference with every caller.
 */
#include "speech/local/WhisperModel.h"

namespace tirn {

const QList<WhisperModel>& WhisperModel::catalogue()
{
    // The values follow the declaration order of the struct's fields (variant, name, size in MB,
    // multilingual, description), so a change of that order must be repeated here.
    static const QList<WhisperModel> models = {
        {QStringLiteral("openai_whisper-tiny"), QStringLiteral("Whisper Tiny"), 75, true,
         QStringLiteral("Le plus rapide, précision de base")},
        {QStringLiteral("openai_whisper-base"), QStringLiteral("Whisper Base"), 145, true,
         QStringLiteral("Rapide, bonne précision")},
        {QStringLiteral("openai_whisper-small"), QStringLiteral("Whisper Small"), 470, true,
         QStringLiteral("Équilibre entre vitesse et précision")},
        {QStringLiteral("openai_whisper-large-v3-v20240930_626MB"), QStringLiteral("Whisper Large v3 Turbo"), 626, true,
         QStringLiteral("Grande précision, taille réduite")},
        {QStringLiteral("openai_whisper-large-v3"), QStringLiteral("Whisper Large v3"), 1550, true,
         QStringLiteral("Précision maximale, le plus lent")},
    };
    return models;
}

} // namespace tirn
