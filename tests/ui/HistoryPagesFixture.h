/*
 * Prepares the parts a history, dictionary or learning page needs and hands them over through one
 * AppEnvironment. The base fixture's SetUp must run first, because both services are built on its
 * client and context; teardown releases them in the reverse order. Tests write rows through the
 * shared context with dictation() and read them back through stored(), whose separate context
 * shows what was saved rather than what is held in memory.
 */
#pragma once

#include "ai/DictationTransformer.h"
#include "ai/LLMTestFixture.h"
#include "ai/LearningService.h"
#include "model/DeletionTombstone.h"
#include "model/DictionaryEntry.h"
#include "model/LearningSuggestion.h"
#include "model/PromptPreset.h"
#include "model/PromptVersion.h"
#include "support/Await.h"
#include "ui/shell/AppEnvironment.h"

namespace tirn::test {

// The history, dictionary and learning pages over a real store file, with the rewrite and
// learning services talking to a local language-model server.
class HistoryPagesFixture : public LLMTestFixture {
protected:
    std::unique_ptr<DictationTransformer> transformer;
    std::unique_ptr<LearningService> learning;
    // Holds plain pointers to objects the fixture owns, so a page built on it must be gone before
    // TearDown.
    AppEnvironment environment;

    void SetUp() override
    {
        LLMTestFixture::SetUp();
        transformer = std::make_unique<DictationTransformer>(client, *context);
        learning = std::make_unique<LearningService>(client, *context);
        environment.modelContext = context.get();
        environment.transformer = transformer.get();
        environment.learning = learning.get();
    }

    void TearDown() override
    {
        learning.reset();
        transformer.reset();
        LLMTestFixture::TearDown();
    }

    std::vector<const RecordType*> recordTypes() const override
    {
        return {&Transcription::recordType(), &DictionaryEntry::recordType(), &LearningSuggestion::recordType(),
                &PromptPreset::recordType(),  &PromptVersion::recordType(),   &DeletionTombstone::recordType()};
    }

    std::shared_ptr<Transcription> dictation(const QString& text, int secondsAgo = 0,
                                             std::optional<QString> category = std::nullopt)
    {
        auto t = std::make_shared<Transcription>(text, 4.7, QStringLiteral("Normal"), QStringLiteral("groq"),
                                                 QStringLiteral("whisper-large-v3-turbo"), false);
        t->categoryRaw = std::move(category);
        // A positive secondsAgo dates the row in the past: 90 gives a dictation created a minute
        // and a half ago.
        t->createdAt = QDateTime::currentDateTimeUtc().addSecs(-secondsAgo);
        context->insert(t);
        EXPECT_TRUE(context->save());
        return t;
    }

    // The stored row as another context reads it.
    template <typename T>
    std::shared_ptr<T> stored(const QUuid& id)
    {
        // Each call replaces the previous reading context, so a repeated call reads the store
        // anew. The context stays in a member so that it outlives the return.
        fresh = std::make_unique<ModelContext>(*container);
        return fresh->fetchByID<T>(id);
    }

    std::unique_ptr<ModelContext> fresh;
};

} // namespace tirn::test
