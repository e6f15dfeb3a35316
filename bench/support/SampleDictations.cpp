/*
 * Fills stores with French sample dictations whose texts, dates and figures are worked out from an
 * index and a given time, so that runs can be compared. Short ones join ready sentences, while
 * long ones draw words from a seeded generator. Both go through insertSamples, which takes a
 * function that makes one record, and saves in batches. Separate helpers write a note of a given
 * size and open an emptied legacy store.
 */
#include "support/SampleDictations.h"

#include "base/Clock.h"
#include "model/Transcription.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <functional>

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

// The words of the long dictations, drawn in a varied order.
const QStringList words = {
    QStringLiteral("réunion"),    QStringLiteral("projet"),       QStringLiteral("demain"),
    QStringLiteral("client"),     QStringLiteral("livraison"),    QStringLiteral("budget"),
    QStringLiteral("équipe"),     QStringLiteral("semaine"),      QStringLiteral("compte"),
    QStringLiteral("rendu"),      QStringLiteral("fournisseur"),  QStringLiteral("objectif"),
    QStringLiteral("trimestre"),  QStringLiteral("présentation"), QStringLiteral("comité"),
    QStringLiteral("chiffres"),   QStringLiteral("vérifier"),     QStringLiteral("envoyer"),
    QStringLiteral("relancer"),   QStringLiteral("prévoir"),      QStringLiteral("et"),
    QStringLiteral("le"),         QStringLiteral("la"),           QStringLiteral("les"),
    QStringLiteral("de"),         QStringLiteral("du"),           QStringLiteral("pour"),
    QStringLiteral("avec"),       QStringLiteral("nous"),         QStringLiteral("vous"),
    QStringLiteral("il"),         QStringLiteral("faut"),         QStringLiteral("courriel"),
    QStringLiteral("rapport"),    QStringLiteral("contrat"),      QStringLiteral("facture"),
    QStringLiteral("après-midi"), QStringLiteral("matin"),        QStringLiteral("jeudi"),
    QStringLiteral("mardi"),      QStringLiteral("ça"),           QStringLiteral("déjà"),
    QStringLiteral("très"),       QStringLiteral("où"),           QStringLiteral("tirn"),
    QStringLiteral("version"),    QStringLiteral("correctif"),    QStringLiteral("tableau"),
};

// `length` characters or a few more of words in an order only `seed` decides, lower case,
// a full stop every dozen words.
QString wordsOf(quint32 seed, int length)
{
    QString out;
    // A word is begun while the text is still short of `length`, so it can run over by up to 13
    // characters: from one below, a space, the twelve letters of "présentation" and a full stop.
    out.reserve(length + 16);
    int inSentence = 0;
    while (out.size() < length) {
        // Unsigned arithmetic wraps at 2^32, which this generator relies on; signed overflow would
        // be undefined.
        seed = seed * 1664525u + 1013904223u;
        if (!out.isEmpty())
            out += QLatin1Char(' ');
        // The low bits of such a generator repeat after short cycles, so eight are dropped before
        // the remainder is taken.
        out += words[int((seed >> 8) % quint32(words.size()))];
        if (++inSentence == 12) {
            out += QLatin1Char('.');
            inSentence = 0;
        }
    }
    return out;
}

// Each sentence begun with a capital, and the text ended with a full stop.
QString asWritten(const QString& spoken)
{
    QString out = spoken;
    bool start = true;
    // `start` stays set over spaces until a letter comes: "a. b" becomes "A. B", and the check
    // after the loop adds the last full stop.
    for (QChar& c : out) {
        if (start && c.isLetter()) {
            c = c.toUpper();
            start = false;
        } else if (c == QLatin1Char('.')) {
            start = true;
        }
    }
    if (!out.endsWith(QLatin1Char('.')))
        out += QLatin1Char('.');
    return out;
}

// Both lists are indexed by the same remainder, so their entries pair up by position; they must
// keep equal lengths. Rewritten samples are those with an index divisible by 3, so they all fall
// on the first pair.
const QStringList modeNames = {QStringLiteral("Normal"), QStringLiteral("Courriel"), QStringLiteral("Notes")};
const QStringList categories = {QStringLiteral("email"), QStringLiteral("work_message"), QStringLiteral("note")};

} // namespace

// The sentence count is 1 + (index * 7) % 12. As 7 and 12 share no factor, twelve indexes in a row
// give each count once: index 0 gives 1, index 1 gives 8, index 2 gives 3.
std::shared_ptr<Transcription> sampleDictation(int index, const QDateTime& now)
{
    // One to twelve sentences: most dictations are short, some are long.
    const int count = 1 + (index * 7) % 12;
    QStringList parts;
    // Starts at a sentence that moves with the index and wraps round after the eighth, so counts
    // above eight repeat the first ones.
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
    // Index 1 lands 254 days and 37 seconds before `now`. 7919 and 1095 share no factor, so
    // neighbouring indexes scatter over the three years instead of following one another.
    t->createdAt = now.addSecs(-daysAgo * 86400 - (index * 37) % 86400);
    if (daysAgo > 365 && index % 10 == 0) {
        // The counts are stored while the texts are still there. Index 20 is 700 days old and is
        // purged; index 10, at 350 days, is not. The purge date, 365 days after creation, falls
        // before `now` because of the age test.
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

std::shared_ptr<Transcription> sampleLongDictation(int index, const QDateTime& now, int longest)
{
    // Ranges from 300 to `longest`: with 2000, index 1 gives 300 + 7919 % 1701 = 1415. A `longest`
    // below 300 makes the divisor 1, and the length is then 300.
    const int length = 300 + (index * 7919) % std::max(1, longest - 299);
    // Multiplying by a large odd number puts the seeds of neighbouring indexes far apart while
    // keeping them distinct.
    const QString raw = wordsOf(quint32(index) * 2654435761u, length);
    // The dictionary's replacements change one dictation in four.
    QString replaced = raw;
    // Has an effect only if "tirn" was among the words drawn; otherwise this stage equals the raw
    // text.
    if (index % 4 == 1)
        replaced.replace(QStringLiteral("tirn"), QStringLiteral("Tirn"));
    const bool rewritten = index % 3 == 0;
    const QString written = asWritten(replaced);
    // The final text is the last stage that took place, so it repeats one of the stage texts
    // passed below. Index 1 can have replacements alone, index 9 both replacements and a rewrite.
    const QString text = rewritten ? written : replaced;
    auto t = std::make_shared<Transcription>(
        text, 20.0 + length / 15.0, modeNames[index % modeNames.size()], QStringLiteral("groq"),
        QStringLiteral("whisper-large-v3-turbo"), rewritten, false, raw, replaced,
        rewritten ? std::optional<QString>(written) : std::nullopt,
        rewritten ? std::optional<qint64>(index % 4) : std::nullopt, categories[index % categories.size()]);
    t->createdAt = now.addSecs(-qint64(index * 7919 % 1095) * 86400 - (index * 37) % 86400);
    t->transcriptionSeconds = 0.6 + (index % 10) * 0.05;
    t->transcriptionCostUSD = 0.00002 * length;
    if (rewritten) {
        t->aiSeconds = 1.2 + (index % 7) * 0.1;
        t->aiCostUSD = 0.00005 * length;
    }
    t->audioFileName = QStringLiteral("tirn-%1.m4a").arg(index);
    // As the dictation road keeps them: a stage whose text the next one repeats is not kept.
    t->dropRedundantStageTexts();
    return t;
}

namespace {

bool insertSamples(ModelContext& context, int count,
                   const std::function<std::shared_ptr<Transcription>(int, const QDateTime&)>& make)
{
    // Read once, so that the ages of all the samples are counted from the same moment.
    const QDateTime now = Clock::now();
    // Saved in batches, as a history grows, so that seeding a large store stays light.
    constexpr int batch = 10000;
    // A count of 25,000 is saved as 10,000, 10,000 and 5,000. A failed save ends the run, with the
    // earlier batches already saved.
    for (int start = 0; start < count; start += batch) {
        for (int i = start; i < std::min(count, start + batch); ++i)
            context.insert(make(i, now));
        if (!context.save())
            return false;
    }
    return true;
}

} // namespace

bool insertSampleDictations(ModelContext& context, int count)
{
    return insertSamples(context, count, &sampleDictation);
}

bool insertLongSampleDictations(ModelContext& context, int count, int longest)
{
    // The lambda carries `longest` along, since the maker takes just an index and a time.
    return insertSamples(context, count, [longest](int index, const QDateTime& now) {
        return sampleLongDictation(index, now, longest);
    });
}

QString sampleNoteText(qsizetype size)
{
    const QStringList words = {QStringLiteral("réunion"),   QStringLiteral("budget"),  QStringLiteral("café"),
                               QStringLiteral("projet"),    QStringLiteral("équipe"),  QStringLiteral("client"),
                               QStringLiteral("livraison"), QStringLiteral("Écriture")};
    QString text;
    text.reserve(size + 100);
    int line = 0;
    // Whole sections are added until `size` is reached, so the text ends on a full one and may run
    // over. Each starts one word further in the list, and bold text follows its words 0, 5 and 10.
    // A size of zero gives an empty text.
    while (text.size() < size) {
        text += QStringLiteral("## Partie %1\n").arg(line);
        for (int w = 0; w < 12; ++w)
            text +=
                words[(line + w) % words.size()] + (w % 5 == 0 ? QStringLiteral(" **gras** ") : QStringLiteral(" "));
        text += QLatin1Char('\n');
        ++line;
    }
    return text;
}

std::shared_ptr<ModelContainer> freshLegacyContainer()
{
    // Removed before the store is opened, so that no records of an earlier run remain. A file that
    // does not exist simply fails to be removed, which does no harm.
    for (const QString& file : ModelContainer::storeFiles(ModelStore::legacyStorePath()))
        QFile::remove(file);
    auto opened = ModelStore::makeLegacyContainer();
    // Null tells the caller that the store could not be opened.
    return opened ? *opened : nullptr;
}

} // namespace tirn::bench
