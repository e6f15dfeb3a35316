// Prepares the store and settings that bench_passes then launches the real program on, in the
// folders it was started in:
//   tirn_passes_probe populate N    adds N sample dictations (mostly older than a week)
//   tirn_passes_probe notes N DAYS  adds N notes last edited DAYS days ago
//   tirn_passes_probe retention D   keeps dictations D days ("murmelbrook.retention.days")
//   tirn_passes_probe noteretention D  keeps notes D days ("murmelbrook.retention.notes.days")
//   tirn_passes_probe unindex       takes out of the store what an earlier version did not keep
//                                   (search copies, trigram index, derived values)
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "core/SharedDefaults.h"
#include "model/Note.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "model/store/ModelStore.h"
#include "support/EarlierVersionStore.h"
#include "support/SampleDictations.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

int failed(const QString& why)
{
    std::fprintf(stderr, "%s\n", qPrintable(why));
    return 1;
}

int populate(int count)
{
    auto opened = tirn::ModelStore::openShared();
    if (!opened)
        return failed(tirn::ModelStore::fatalMessage(opened.error()));
    return tirn::bench::insertSampleDictations((*opened)->mainContext(), count) ? 0 : 1;
}

int addNotes(int count, int daysAgo)
{
    auto opened = tirn::ModelStore::openShared();
    if (!opened)
        return failed(tirn::ModelStore::fatalMessage(opened.error()));
    tirn::ModelContext& context = (*opened)->mainContext();
    const QDateTime edited = tirn::Clock::now().addDays(-daysAgo);
    for (int i = 0; i < count; ++i) {
        auto note = std::make_shared<tirn::Note>(
            QStringLiteral("Note %1").arg(i),
            QStringLiteral("Compte rendu numéro %1 : relancer le fournisseur, vérifier les chiffres du trimestre.")
                .arg(i),
            false);
        note->createdAt = edited;
        note->updatedAt = edited;
        context.insert(note);
        if ((i + 1) % 1000 == 0 && !context.save())
            return failed(QStringLiteral("save failed"));
    }
    return context.save() ? 0 : failed(QStringLiteral("save failed"));
}

int unindex()
{
    QString file;
    {
        auto opened = tirn::ModelStore::openChosen();
        if (!opened)
            return failed(tirn::ModelStore::fatalMessage(opened.error()));
        file = tirn::test::dictationStoreFile(**opened);
    }
    const auto removed = tirn::test::removeSearchIndex(file);
    return removed ? 0 : failed(removed.error());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tirn"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tirn"));
    const QStringList args = QCoreApplication::arguments();
    const QString command = args.value(1);
    int result = 2;
    if (command == QLatin1String("populate"))
        result = populate(args.value(2).toInt());
    else if (command == QLatin1String("notes"))
        result = addNotes(args.value(2).toInt(), args.value(3).toInt());
    else if (command == QLatin1String("retention")) {
        tirn::SharedDefaults::setInteger(args.value(2).toLongLong(), tirn::SharedDefaultsKey::dictationRetentionDays);
        result = 0;
    } else if (command == QLatin1String("noteretention")) {
        tirn::SharedDefaults::setInteger(args.value(2).toLongLong(), tirn::SharedDefaultsKey::noteRetentionDays);
        result = 0;
    } else if (command == QLatin1String("unindex"))
        result = unindex();
    // The log writer must be idle before static objects start going away.
    tirn::debuglog_testing::flush();
    return result;
}
