// The copy's saves in groups: one transaction of the store's files per group, each save a
// savepoint inside it.
#include "backup/CloudMigratorSaveGroup.h"

#include "MigrationStores.h"

using namespace tirn;
using namespace tirn::test;

namespace {

class SaveGroupTest : public MigrationStores {
protected:
    // The notes of the synced store's files, as another connection reads them.
    QStringList storedTitles()
    {
        auto db = SqliteDatabase::open(cloudContainer->configurations().front().filePath).value();
        QStringList titles;
        for (const auto& row : db->query(QStringLiteral("SELECT \"title\" FROM \"Note\" ORDER BY \"title\""))
                                   .value_or(SqliteDatabase::Rows()))
            titles << std::get<QString>(row.front());
        return titles;
    }
};

// A save the store refuses inside a group leaves nothing of itself and the group goes on; the
// files hold nothing of the group until it holds its size of records, then all it saved.
TEST_F(SaveGroupTest, ARefusedSaveLeavesNothingOfItselfAndTheGroupKeepsTheOthers)
{
    runSql(cloudContainer->configurations().front().filePath,
           QStringLiteral("CREATE TRIGGER \"refused\" BEFORE INSERT ON \"Note\" WHEN new.\"title\" = 'refusée' "
                          "BEGIN SELECT RAISE(ABORT, 'refusée'); END"));
    auto writer = ModelContainer::openWriter(cloudContainer->configurations()).value();
    ModelContext& context = writer->mainContext();
    {
        CloudMigrator::SaveGroup group(*writer, 2);
        struct Step {
            const char* title;
            bool saves;
            QStringList stored; // after the step
        };
        const Step steps[] = {{"a-première", true, {}},
                              {"refusée", false, {}},
                              {"b-deuxième", true, {QStringLiteral("a-première"), QStringLiteral("b-deuxième")}},
                              {"c-troisième", true, {QStringLiteral("a-première"), QStringLiteral("b-deuxième")}}};
        for (const Step& step : steps) {
            SCOPED_TRACE(step.title);
            ASSERT_TRUE(group.open().has_value());
            context.insert(std::make_shared<Note>(QString::fromUtf8(step.title), QStringLiteral("texte"), false));
            const auto saved = context.save();
            EXPECT_EQ(saved.has_value(), step.saves);
            if (saved)
                ASSERT_TRUE(group.saved(1).has_value());
            else
                context.rollback();
            EXPECT_EQ(storedTitles(), step.stored);
        }
    }
    // The group still open is committed as it goes.
    EXPECT_EQ(storedTitles(),
              (QStringList{QStringLiteral("a-première"), QStringLiteral("b-deuxième"), QStringLiteral("c-troisième")}));
}

} // namespace
