/*
 * Holds the fixed list of speech models offered, from the smallest download to the largest.
 */
#include "model/WhisperModel.h"

#include "base/Localization.h"

namespace tirn {

const QList<WhisperModel>& WhisperModel::all()
{
    // Built at the first call and kept for the whole run, with the texts L() returned at that
    // moment. The values follow the order of the struct's fields: variant, name, size in MB,
    // multilingual, description.
    static const QList<WhisperModel> models = {
        {QStringLiteral("openai_whisper-tiny"), QStringLiteral("Tiny"), 75, true,
         L("Le plus petit et le plus rapide. Précision faible — surtout pour tester.")},
        {QStringLiteral("openai_whisper-base"), QStringLiteral("Base"), 145, true,
         L("Léger, bon compromis taille/vitesse. Idéal pour commencer.")},
        {QStringLiteral("openai_whisper-small"), QStringLiteral("Small"), 470, true,
         L("Nettement plus précis, un peu plus lourd et plus lent.")},
        {QStringLiteral("openai_whisper-large-v3-v20240930_626MB"), L("Large v3 Turbo (compressé)"), 626, true,
         L("Recommandé : presque aussi précis que Large v3, plus léger et plus rapide.")},
        {QStringLiteral("openai_whisper-large-v3"), QStringLiteral("Large v3"), 1550, true,
         L("Le plus précis de tous — mais volumineux et plus lent.")},
    };
    return models;
}

} // namespace tirn
