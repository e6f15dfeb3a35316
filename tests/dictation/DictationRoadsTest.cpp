// A dictation finished at once and the same dictation kept by the offline queue and run again
// later must end as the same record, after the same requests to the vendors.
#include "DictationTestFixture.h"
#include "dictation/ModeChoice.h"
#include "dictation/OfflineTranscriptionQueue.h"
#include "media/AudioFileConverter.h"
#include "model/LearningSuggestion.h"
#include "model/PromptPreset.h"
#include "support/FakeNetworkPathMonitor.h"
#include "support/SpeechFixtures.h"
#include "support/TestEnvironment.h"

namespace tirn {

namespace {

// One row of input for the comparison. The defaults describe a dictation without dictionary or
// rewrite, so a case names just what sets it apart. The name becomes part of the test's name, so
// it has to be unique and made of letters, digits or underscores.
struct RoadCase {
    const char* name = "";
    QString heard{};
    bool dictionary = false; // the "Murmelbrook" entry exists
    // One switch for two mode settings: sending the vocabulary with the speech request, and
    // replacing words in its answer.
    bool replacementsAndBias = true;
    bool rewrite = false;
    int rewriteStatus = 200;
    QString rewriteAnswer{};
    bool preset = false;    // the instruction comes from a prompt preset
    bool styleRule = false; // an accepted style rule joins the system text
};

// Every column that the finishing road decides, as text so that a difference names itself.
QStringList layers(const Transcription& t)
{
    // The sign for a missing value keeps nullopt apart from an empty string, which would otherwise
    // compare as equal.
    const auto text = [](const std::optional<QString>& v) { return v ? *v : QStringLiteral("∅"); };
    // Serves whole and fractional columns alike. The default format keeps six significant digits,
    // so a cost of 0.00123456789 reads 0.00123457 and smaller differences don't count.
    const auto number = [](const auto& v) { return v ? QString::number(double(*v)) : QStringLiteral("∅"); };
    // Elapsed times vary from run to run, so for these the lists hold whether a time exists, not
    // its value. The id and the creation date are left out because the two records must differ
    // there.
    return {QStringLiteral("text=") + t.text,
            QStringLiteral("raw=") + text(t.rawWhisperText),
            QStringLiteral("afterReplacements=") + text(t.afterReplacementsText),
            QStringLiteral("aiOutput=") + text(t.aiOutputText),
            QStringLiteral("enhanced=") + QString::number(t.enhancedByAI),
            QStringLiteral("fixes=") + number(t.aiFixCount),
            QStringLiteral("category=") + text(t.categoryRaw),
            QStringLiteral("mode=") + t.modeName,
            QStringLiteral("provider=") + t.transcriptionProvider,
            QStringLiteral("model=") + t.transcriptionModel,
            QStringLiteral("duration=") + QString::number(t.duration, 'f', 3),
            QStringLiteral("transcriptionTimed=") + QString::number(t.transcriptionSeconds.has_value()),
            QStringLiteral("transcriptionCost=") + number(t.transcriptionCostUSD),
            QStringLiteral("aiTimed=") + QString::number(t.aiSeconds.has_value()),
            QStringLiteral("aiCost=") + number(t.aiCostUSD),
            QStringLiteral("pending=") + QString::number(t.isOfflinePending())};
}

// What the vendors were sent: the speech request's text fields and the rewrite's body.
QStringList sent(const std::vector<test::FakeHttpServer::Recorded>& requests)
{
    QStringList out;
    for (const auto& r : requests) {
        out << QString::fromStdString(r.path);
        // A part with a file name carries a file, not a text field, and is skipped; the others are
        // written as name=value.
        for (const auto& part : r.parts)
            if (part.fileName.empty())
                out << QString::fromStdString(part.name + "=" + part.content);
        if (!r.body.empty())
            out << QString::fromStdString(r.body);
    }
    return out;
}

} // namespace

class DictationRoadsTest : public test::PastingDictationFixture, public ::testing::WithParamInterface<RoadCase> {
protected:
    // Reads through a new context to get the saved row, newest first and limited to one. A failed
    // fetch and an empty store both give null, so the caller asserts on the result before using
    // it.
    std::shared_ptr<Transcription> newest()
    {
        FetchDescriptor<Transcription> byDate;
        byDate.sortBy = {SortDescriptor<Transcription>::by(&Transcription::createdAt, SortOrder::reverse)};
        byDate.fetchLimit = 1;
        auto found = container->makeContext()->fetch(byDate);
        return found && !found->empty() ? found->front() : nullptr;
    }
};

TEST_P(DictationRoadsTest, TheQueuedRoadEndsWithTheSameRecordAsTheImmediateOne)
{
    const RoadCase& c = GetParam();
    auto mode = addMode(QStringLiteral("Route"));
    mode->enableAIEnhancement = c.rewrite;
    mode->promptTemplate = QStringLiteral("Rends-le formel.");
    mode->sendsDictionaryBias = c.replacementsAndBias;
    mode->appliesDictionaryReplacements = c.replacementsAndBias;
    // The preset's text must win over the promptTemplate set above, on both roads.
    if (c.preset) {
        auto preset =
            std::make_shared<PromptPreset>(QStringLiteral("Courriel"), QStringLiteral("Écris un courriel."), 0);
        context->insert(preset);
        mode->promptPresetID = preset->id;
    }
    // Both raw values matter: the rule has to be of the style kind and already accepted to join
    // the system text.
    if (c.styleRule) {
        auto rule = std::make_shared<LearningSuggestion>();
        rule->kindRaw = QStringLiteral("styleRule");
        rule->statusRaw = QStringLiteral("accepted");
        rule->suggestedPromptText = QStringLiteral("Phrases courtes.");
        context->insert(rule);
    }
    // Saved before either road runs, so the preset and the rule are in the store for both.
    ASSERT_TRUE(context->save());
    if (c.dictionary)
        addEntry();
    // These replies are set once and have to serve both roads, so a difference in the records
    // can't come from the server.
    server.reply(groqPath, 200, speechAnswer(c.heard));
    server.reply(anthropicPath, c.rewriteStatus, anthropicAnswer(c.rewriteAnswer, 100, 20));

    const QString path = test::TestEnvironment::root() + QStringLiteral("/route.wav");
    ASSERT_TRUE(test::writeWav(path, test::speechSamples()));
    // Measured once and passed to both roads, since the duration is one of the columns compared,
    // to three decimals.
    const double duration = AudioFileConverter::durationSeconds(path);

    // At once.
    test::await(
        controller->process(QUrl::fromLocalFile(path), std::nullopt, mode, context.get(), true, false, duration));
    const auto immediate = newest();
    ASSERT_TRUE(immediate);
    // Turned into text now, because the recorded requests are cleared on the next line. Without
    // that the later list would hold both roads' requests.
    const QStringList immediateSent = sent(server.requests());
    server.clear();

    // Kept after a failure, then run again by a pass of the queue.
    OfflineTranscriptionQueue queue(std::make_unique<FakeNetworkPathMonitor>(), CategorizationManager::shared());
    queue.start(&controller->transcription(), &controller->claude(), context.get());
    // Starting the queue may set off a pass of its own. Waiting for it to end leaves the pass
    // under test to drain() below.
    ASSERT_TRUE(test::spinUntil([&] { return !queue.isProcessing(); }));
    // The queue takes the instruction as finished text, so it is resolved here from the preset or
    // the mode before it is handed over.
    const QString prompt = ModeChoice::resolvedPrompt(*mode, *context);
    // The true says that the transcription failed, as opposed to being offline. It comes back as
    // "failed" in the last check.
    ASSERT_TRUE(queue.enqueue(path, *mode, prompt, true, duration));
    test::await(queue.drain());
    const auto queued = newest();
    ASSERT_TRUE(queued);
    // Guards the comparison below: if the queue had saved nothing, newest() would return the first
    // record again and it would match itself.
    ASSERT_NE(queued->id, immediate->id) << "the queued dictation has a record of its own";

    EXPECT_EQ(layers(*queued), layers(*immediate));
    // Order counts as well as content: the speech request and the rewrite, if there is one, must
    // go out in the same sequence.
    EXPECT_EQ(sent(server.requests()), immediateSent);
    EXPECT_EQ(queued->fallbackTranscriptionModelUsed, QStringLiteral("failed")) << "how it was made stays known";
}

// The cases cover plain text, replacements on and off, and a rewrite with a category, from a
// preset, with a blank answer and with a server error. In the last two both roads must keep the
// transcript "texte dicté". In replacementsAndBiasOff the entry exists but must leave "murmel
// brook" as heard. The closing lambda names the tests after the cases.
INSTANTIATE_TEST_SUITE_P(
    Cases, DictationRoadsTest,
    ::testing::Values(RoadCase{.name = "plain", .heard = QStringLiteral("bonjour tout le monde")},
                      RoadCase{
                          .name = "replacements", .heard = QStringLiteral("bonjour murmel brook"), .dictionary = true},
                      RoadCase{.name = "replacementsAndBiasOff",
                               .heard = QStringLiteral("bonjour murmel brook"),
                               .dictionary = true,
                               .replacementsAndBias = false},
                      RoadCase{.name = "rewriteWithCategory",
                               .heard = QStringLiteral("bonjour murmel brook"),
                               .dictionary = true,
                               .rewrite = true,
                               .rewriteAnswer = QStringLiteral(
                                   "Bonjour, Murmelbrook.\n<mb-meta>{\"fixes\": 2, \"category\": \"email\"}</mb-meta>"),
                               .styleRule = true},
                      RoadCase{.name = "rewriteFromPreset",
                               .heard = QStringLiteral("réunion demain"),
                               .rewrite = true,
                               .rewriteAnswer = QStringLiteral("Réunion demain."),
                               .preset = true},
                      RoadCase{.name = "rewriteAnswersNothing",
                               .heard = QStringLiteral("texte dicté"),
                               .rewrite = true,
                               .rewriteAnswer = QStringLiteral("  ")},
                      RoadCase{.name = "rewriteFails",
                               .heard = QStringLiteral("texte dicté"),
                               .rewrite = true,
                               .rewriteStatus = 500,
                               .rewriteAnswer = QStringLiteral("surchargé")}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace tirn
