#include "support/SampleDictations.h"

#include "base/Clock.h"
#include "model/ModelContainer.h"
#include "model/ModelContext.h"
#include "model/ModelStore.h"
#include "model/Transcription.h"

#include <QFile>
#include <QStringList>

#include <algorithm>

namespace tirn::bench {

namespace {

const QStringList sentences = {
    QStringLiteral("Bonjour à tous, je vous envoie le compte rendu de la réunion de ce matin."),
    QStringLiteral("Il faudrait relancer le fournisseur au sujet de la livraison prévue jeudi."),
    QStringLiteral("Penser à acheter du pain, des œufs et du lait en rentrant ce soir."),
    QStringLiteral("La nouvelle version corrige le plantage au démarrage signalé la semaine dernière."),
    QStringLiteral("Merci pour ton retour, je regarde ça demain et je te tiens au courant."),
    QStringLiteral("Le rendez-vous chez le dentiste est déplacé au mardi suivant à quinze heures."),
    QStringLiteral("Nous avons dépassé l'objectif du trimestre de près de douze pour cent."),
    QStringLiteral("Est-ce que tu peux vérifier les chiffres avant que je les présente au comité ?"),
};

const QStringList modeNames = {QStringLiteral("Normal"), QStringLiteral("Courriel"), QStringLiteral("Notes")};
const QStringList categories = {QStringLiteral("email"), QStringLiteral("work_message"), QStringLiteral("note")};

} // namespace

std::shared_ptr<Transcription> sampleDictation(int index, const QDateTime& now)
{
    // One to twelve sentences: most dictations are short, some are long.
    const int count = 1 + (index * 7) % 12;
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts.append(sentences[(index + i) % sentences.size()]);
    const QString raw = parts.join(QLatin1Char(' ')).toLower();
    const QString text = parts.join(QLatin1Char(' '));
    const bool rewritten = index % 3 == 0;
    auto t = std::make_shared<Transcription>(
        text, 2.0 + count * 4.5, modeNames[index % modeNames.size()], QStringLiteral("groq"),
        QStringLiteral("whisper-large-v3-turbo"), rewritten, false, raw, text,
        rewritten ? std::optional<QString>(text) : std::nullopt,
        rewritten ? std::optional<qint64>(index % 4) : std::nullopt, categories[index % categories.size()]);
    // Three years of history; one in ten dictations of more than a year ago purged.
    const qint64 daysAgo = qint64(index * 7919 % 1095);
    t->createdAt = now.addSecs(-daysAgo * 86400 - (index * 37) % 86400);
    if (daysAgo > 365 && index % 10 == 0) {
        t->storedWordCount = t->wordCount();
        t->storedCharCount = t->charCount();
        t->text.clear();
        t->rawWhisperText.reset();
        t->afterReplacementsText.reset();
        t->aiOutputText.reset();
        t->purgedAt = t->createdAt.addDays(365);
    }
    t->transcriptionSeconds = 0.4 + (index % 10) * 0.05;
    t->transcriptionCostUSD = 0.0001 * count;
    if (rewritten) {
        t->aiSeconds = 0.8 + (index % 7) * 0.1;
        t->aiCostUSD = 0.0003 * count;
    }
    t->audioFileName = QStringLiteral("tirn-%1.m4a").arg(index);
    return t;
}

bool insertSampleDictations(ModelContext& context, int count)
{
    const QDateTime now = Clock::now();
    // Saved in batches, as a history grows, so that seeding a large store stays light.
    constexpr int batch = 10000;
    for (int start = 0; start < count; start += batch) {
        for (int i = start; i < std::min(count, start + batch); ++i)
            context.insert(sampleDictation(i, now));
        if (!context.save())
            return false;
    }
    return true;
}

std::shared_ptr<ModelContainer> freshLegacyContainer()
{
    for (const QString& file : ModelContainer::storeFiles(ModelStore::legacyStorePath()))
        QFile::remove(file);
    auto opened = ModelStore::makeLegacyContainer();
    return opened ? *opened : nullptr;
}

} // namespace tirn::bench
