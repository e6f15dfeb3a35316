/*
 * Checks which on-device engine serves each pair of provider and model id. A hand-written table
 * fixes the expected engine for known ids, near misses, an empty id and providers that have no
 * engine here. The provider catalogues are then walked, so a Parakeet model absent from the table
 * fails the test. Both sides are compared as engine names, which keeps failures readable.
 */
#include "speech/local/OnDeviceEngine.h"

#include "model/TranscriptionProvider.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace tirn;

namespace {

using E = OnDeviceEngine;
using P = TranscriptionProvider;

// An absent engine becomes "none", so rows expecting nullopt go through the same string comparison
// as the others.
std::string nameOf(const std::optional<OnDeviceEngine>& engine)
{
    return engine ? on_device_engine::debugName(*engine).toStdString() : std::string("none");
}

} // namespace

TEST(OnDeviceEngine, EachModelIdIsServedByItsEngine)
{
    struct Case {
        P provider;
        QString model;
        std::optional<E> expected;
    };
    const std::vector<Case> cases = {
        {P::parakeet, QStringLiteral("parakeet-tdt-0.6b-v3"), E::parakeetTDT},
        {P::parakeet, QStringLiteral("parakeet-unified-0.6b"), E::parakeetUnified},
        {P::parakeet, QStringLiteral("nemotron-latin-0.6b"), E::nemotronLatin},
        {P::parakeet, QStringLiteral("nemotron-multilingual-0.6b"), E::nemotronMultilingual},
        {P::parakeet, QStringLiteral("nemotron-en-0.6b"), E::nemotronEnglish},
        // Ids are compared exactly; anything else the provider names runs on Parakeet TDT.
        {P::parakeet, QStringLiteral("Nemotron-EN-0.6b"), E::parakeetTDT},
        {P::parakeet, QStringLiteral("nemotron-latin"), E::parakeetTDT},
        {P::parakeet, QStringLiteral("openai_whisper-base"), E::parakeetTDT},
        {P::parakeet, QString(), E::parakeetTDT},
        // Whisper runs every variant itself, known or not.
        {P::whisperLocal, QStringLiteral("openai_whisper-base"), E::whisper},
        {P::whisperLocal, QStringLiteral("nemotron-en-0.6b"), E::whisper},
        {P::whisperLocal, QStringLiteral("no-such-variant"), E::whisper},
        // Cloud vendors and the system recogniser have no engine here, whatever the id.
        {P::groq, QStringLiteral("whisper-large-v3-turbo"), std::nullopt},
        {P::deepgram, QStringLiteral("nemotron-en-0.6b"), std::nullopt},
        {P::openai, QStringLiteral("parakeet-tdt-0.6b-v3"), std::nullopt},
        {P::apple, QStringLiteral("apple-on-device"), std::nullopt},
    };
    // Holds the near misses and the empty id too; only membership is asked below, so those extras
    // change nothing.
    QSet<QString> listed;
    for (const Case& c : cases) {
        SCOPED_TRACE((transcription_provider::rawValue(c.provider) + QLatin1Char(' ') + c.model).toStdString());
        EXPECT_EQ(nameOf(on_device_engine::forModel(c.provider, c.model)), nameOf(c.expected));
        if (c.provider == P::parakeet)
            listed.insert(c.model);
    }

    // A model added to the provider's catalogue must be given its engine here, or it would
    // silently fall back to Parakeet TDT.
    QSet<std::string> reached;
    for (const QString& model : transcription_provider::models(P::parakeet)) {
        EXPECT_TRUE(listed.contains(model)) << model.toStdString();
        reached.insert(nameOf(on_device_engine::forModel(P::parakeet, model)));
    }
    // Equal sizes mean no two catalogue models share an engine. A new id falling back to Parakeet
    // TDT next to the real TDT model would leave the set one short.
    EXPECT_EQ(reached.size(), size_t(transcription_provider::models(P::parakeet).size()));
    for (const QString& model : transcription_provider::models(P::whisperLocal))
        EXPECT_EQ(nameOf(on_device_engine::forModel(P::whisperLocal, model)), "whisper") << model.toStdString();
    // One id is offered to every provider, so only the provider can decide whether an engine
    // exists.
    for (P p : transcription_provider::allCases()) {
        const bool hasEngine = p == P::parakeet || p == P::whisperLocal;
        EXPECT_EQ(on_device_engine::forModel(p, QStringLiteral("nemotron-en-0.6b")).has_value(), hasEngine)
            << transcription_provider::rawValue(p).toStdString();
    }
}
