// Keys typed into a long text with the store's file free: each is in the journal's file at once,
// and the text goes into the store's file once the typing pauses (or once a moment while it goes
// on), not at every key; a short text still goes at once.
#include "StoreFixtures.h"
#include "model/journal/UserWriteJournal.h"
#include "support/Await.h"

namespace tirn {
namespace {

using namespace std::chrono_literals;

struct TypedText {
    const char* name;
    qsizetype size;
    // The store's writes for 20 keys.
    int fewestStoreWrites;
    int mostStoreWrites;
};

class LongTextTypingTest : public ::testing::TestWithParam<TypedText> {};

} // namespace

TEST_P(LongTextTypingTest, TheStoreTakesTheNewestTextOnceTheTypingPauses)
{
    const TypedText& typed = GetParam();
    auto container = test::openStore(test::storePath());
    ASSERT_TRUE(container);
    container->keepUserWrites();
    auto dictation = test::dictation(QString(typed.size, QLatin1Char('t')));
    container->mainContext().insert(dictation);
    ASSERT_TRUE(container->mainContext().save().has_value());
    UserWriteJournal& journal = *container->userWrites();
    ASSERT_TRUE(test::spinUntil([&] { return journal.settled(); }, 20s));

    int storeWrites = 0;
    QObject::connect(&journal, &UserWriteJournal::applied, &journal,
                     [&](int, const UserWriteReplay::Applied&) { ++storeWrites; });
    constexpr int keys = 20;
    for (int k = 0; k < keys; ++k) {
        dictation->text += QChar(u'a' + k);
        ASSERT_TRUE(container->mainContext().saveTyped(dictation).has_value());
        EXPECT_TRUE(test::spinUntil([&] { return journal.state().unsafe == 0; }, 1s)) << "key " << k << " is kept";
        test::spinFor(50ms);
    }
    ASSERT_TRUE(test::spinUntil([&] { return journal.settled(); }, 20s));
    test::spinFor(50ms);
    EXPECT_LE(storeWrites, typed.mostStoreWrites);
    EXPECT_GE(storeWrites, typed.fewestStoreWrites);
    auto reader = ModelContainer::openReader(
        {StoreConfiguration{QStringLiteral("test"), test::storePath(), {&Transcription::recordType()}, {}}});
    ASSERT_TRUE(reader);
    auto stored = (*reader)->mainContext().fetchByID<Transcription>(dictation->id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->text, dictation->text);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LongTextTypingTest,
                         ::testing::Values(TypedText{"long", 500'000, 1, 2}, TypedText{"short", 2'000, 10, 25}),
                         [](const ::testing::TestParamInfo<TypedText>& info) { return std::string(info.param.name); });

} // namespace tirn
