// The detail of one dictation: its layers, its timing and cost line, the hand correction, and
// the rewrite with its result sheet, over a real store and a local language-model server.
#include "ui/history/TranscriptionDetailPane.h"

#include "HistoryPagesFixture.h"
#include "core/APIPricing.h"
#include "support/SignalRecorder.h"
#include "ui/history/HistoryView.h"
#include "ui/history/TransformResultDialog.h"

#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <httplib.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

using Layer = TranscriptionLayer;

class TranscriptionDetailPaneTest : public test::HistoryPagesFixture {
protected:
    void SetUp() override
    {
        HistoryPagesFixture::SetUp();
        QLocale::setDefault(QLocale(QLocale::French, QLocale::Canada));
    }
    void TearDown() override
    {
        QLocale::setDefault(QLocale::c());
        HistoryPagesFixture::TearDown();
    }

    std::unique_ptr<TranscriptionDetailPane> pane(const std::shared_ptr<Transcription>& t)
    {
        return std::make_unique<TranscriptionDetailPane>(t, context.get(), transformer.get());
    }

    // A language-model answer held back until `release` is set.
    void holdAnswers(std::atomic<bool>& release, const QString& answer)
    {
        server.on("/v1/messages",
                  [&release, body = anthropicAnswer(answer)](const httplib::Request&, httplib::Response& res) {
                      while (!release)
                          std::this_thread::sleep_for(5ms);
                      res.set_content(body, "application/json");
                  });
    }
};

} // namespace

TEST_F(TranscriptionDetailPaneTest, LayersFollowTheTextsTheRecordKeeps)
{
    struct Case {
        std::optional<QString> raw;
        std::optional<QString> replaced;
        std::vector<Layer> layers;
        QString rawText;
        QString replacedText;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, {Layer::final}, "final", "final"},
        {QStringLiteral("final"), QStringLiteral("après"), {Layer::final, Layer::replaced}, "final", "après"},
        {QStringLiteral("brut"), std::nullopt, {Layer::final, Layer::raw}, "brut", "brut"},
        {QStringLiteral("brut"), QStringLiteral("brut"), {Layer::final, Layer::raw}, "brut", "brut"},
        {QStringLiteral("brut"), QStringLiteral("après"), {Layer::final, Layer::raw, Layer::replaced}, "brut", "après"},
        {std::nullopt, QStringLiteral("après"), {Layer::final, Layer::replaced}, "final", "après"},
    };
    for (const Case& c : cases) {
        auto t = dictation(QStringLiteral("final"));
        t->rawWhisperText = c.raw;
        t->afterReplacementsText = c.replaced;
        auto p = pane(t);
        EXPECT_EQ(p->availableLayers(), c.layers);
        EXPECT_EQ(TranscriptionLayers::text(*t, Layer::final), QStringLiteral("final"));
        EXPECT_EQ(TranscriptionLayers::text(*t, Layer::raw), c.rawText);
        EXPECT_EQ(TranscriptionLayers::text(*t, Layer::replaced), c.replacedText);
    }
}

TEST_F(TranscriptionDetailPaneTest, TheCostLineSaysWhatIsKnown)
{
    struct Case {
        std::optional<double> transcriptionSeconds;
        std::optional<double> aiSeconds;
        bool enhanced;
        std::optional<double> transcriptionCost;
        std::optional<double> aiCost;
        const char* model;
        std::optional<QString> line;
    };
    const QString both = APIPricing::formatCAD(0.003);
    const QString aiOnly = APIPricing::formatCAD(0.002);
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, false, std::nullopt, std::nullopt, "whisper-large-v3-turbo", std::nullopt},
        {std::nullopt, 2, false, std::nullopt, std::nullopt, "whisper-large-v3-turbo",
         QStringLiteral("IA : 2,0 s (sans effet)")},
        {1.234, 0.8, true, 0.001, 0.002, "whisper-large-v3-turbo",
         QStringLiteral("Transcription : 1,2 s · IA : 0,8 s · Coût : ") + both},
        {std::nullopt, std::nullopt, false, std::nullopt, std::nullopt, "base-general",
         QStringLiteral("Coût : tarif inconnu")},
        {std::nullopt, std::nullopt, true, std::nullopt, 0.002, "enhanced-general",
         QStringLiteral("Coût : ") + aiOnly + QStringLiteral(" + transcription au tarif inconnu")},
        {std::nullopt, std::nullopt, true, 0.0, std::nullopt, "base-general",
         QStringLiteral("Coût : ") + APIPricing::formatCAD(0)},
    };
    for (const Case& c : cases) {
        Transcription t(QStringLiteral("x"), 1, QString(), QString(), QString::fromLatin1(c.model), c.enhanced);
        t.transcriptionSeconds = c.transcriptionSeconds;
        t.aiSeconds = c.aiSeconds;
        t.transcriptionCostUSD = c.transcriptionCost;
        t.aiCostUSD = c.aiCost;
        EXPECT_EQ(TranscriptionLayers::costSummary(t), c.line) << c.model;
    }
}

TEST_F(TranscriptionDetailPaneTest, ACorrectionFreezesTheOldTextAndAwaitsTheLearning)
{
    auto t = dictation(QStringLiteral("Bonjour Mari."));
    t->analyzedAt = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(context->save());
    auto p = pane(t);
    test::SignalRecorder saves(container.get(), &ModelContainer::didSave);

    // A draft equal to the text writes nothing.
    p->startEditing();
    EXPECT_EQ(p->editor()->toPlainText(), QStringLiteral("Bonjour Mari."));
    EXPECT_FALSE(p->deleteButton()->isEnabled());
    EXPECT_FALSE(p->transformButton()->isEnabled());
    p->saveEdit();
    EXPECT_FALSE(p->isEditing());
    EXPECT_EQ(saves.count(), 0);
    EXPECT_TRUE(stored<Transcription>(t->id)->analyzedAt.has_value());

    p->startEditing();
    p->editor()->setPlainText(QStringLiteral("Bonjour Marie."));
    p->saveEdit();
    EXPECT_EQ(saves.count(), 1);
    const auto s = stored<Transcription>(t->id);
    EXPECT_EQ(s->text, QStringLiteral("Bonjour Marie."));
    EXPECT_EQ(s->userEditedText, QStringLiteral("Bonjour Marie."));
    EXPECT_EQ(s->rawWhisperText, QStringLiteral("Bonjour Mari.")) << "the old text stays as the raw layer";
    EXPECT_FALSE(s->analyzedAt.has_value());
    EXPECT_EQ(p->availableLayers(), (std::vector<Layer>{Layer::final, Layer::raw}));

    // The raw layer can be copied but not corrected.
    p->setLayer(Layer::raw);
    EXPECT_FALSE(p->editButton()->isEnabled());
    EXPECT_EQ(p->text(), QStringLiteral("Bonjour Mari."));
}

TEST_F(TranscriptionDetailPaneTest, CopyMarksTheButtonForAWhile)
{
    auto t = dictation(QStringLiteral("Texte."));
    auto p = pane(t);
    p->copy();
    EXPECT_EQ(p->copyButton()->text(), QStringLiteral("Copié"));
    test::spinFor(500ms);
    p->copy();
    EXPECT_TRUE(test::spinUntil([&] { return !p->isCopied(); }, 1500ms));
    EXPECT_EQ(p->copyButton()->text(), QStringLiteral("Copier"));
}

TEST_F(TranscriptionDetailPaneTest, TheMenuOffersTheQuickRewritesThenThePinnedPrompts)
{
    auto t = dictation(QStringLiteral("Texte."));
    auto p = pane(t);
    QStringList titles;
    for (QAction* a : p->transformMenu()->actions())
        titles << (a->isSeparator() ? QStringLiteral("—") : a->text());
    EXPECT_EQ(titles, (QStringList{"Corriger", "Reformuler", "Plus formel", "Plus court"}));

    auto pinned = std::make_shared<PromptPreset>(QStringLiteral("Épinglé"), QStringLiteral("p"), 2);
    pinned->isPinned = true;
    pinned->emoji = QStringLiteral("🎯");
    auto first = std::make_shared<PromptPreset>(QStringLiteral("Premier"), QStringLiteral("p"), 1);
    first->isPinned = true;
    auto trashed = std::make_shared<PromptPreset>(QStringLiteral("Jeté"), QStringLiteral("p"), 0);
    trashed->isPinned = true;
    trashed->isTrashed = true;
    auto plain = std::make_shared<PromptPreset>(QStringLiteral("Simple"), QStringLiteral("p"), 0);
    for (const auto& preset : {pinned, first, trashed, plain})
        context->insert(preset);
    ASSERT_TRUE(context->save());
    titles.clear();
    for (QAction* a : p->transformMenu()->actions())
        titles << (a->isSeparator() ? QStringLiteral("—") : a->text());
    EXPECT_EQ(titles,
              (QStringList{"Corriger", "Reformuler", "Plus formel", "Plus court", "—", "Premier", "🎯 Épinglé"}));
}

TEST_F(TranscriptionDetailPaneTest, AFailedRewriteShowsItsErrorAndCannotReplace)
{
    auto t = dictation(QStringLiteral("Texte."));
    server.reply("/v1/messages", 500, R"({"error": {"message": "overloaded"}})");
    auto p = pane(t);
    p->transformMenu()->actions()[0]->trigger();
    EXPECT_FALSE(p->transformButton()->isVisibleTo(p.get()));
    ASSERT_TRUE(test::spinUntil([&] { return p->resultDialog() != nullptr; }));
    EXPECT_TRUE(p->resultDialog()->outcome().failed);
    EXPECT_FALSE(p->resultDialog()->shownText().isEmpty());
    EXPECT_EQ(p->resultDialog()->replaceButton(), nullptr);
    EXPECT_EQ(p->resultDialog()->copyButton(), nullptr);
    EXPECT_TRUE(p->transformButton()->isVisibleTo(p.get()));
    p->resultDialog()->closeButton()->click();
    EXPECT_EQ(stored<Transcription>(t->id)->text, QStringLiteral("Texte."));
}

TEST_F(TranscriptionDetailPaneTest, ReplacingWithTheRawLayerShownChangesOnlyTheFinalText)
{
    auto t = dictation(QStringLiteral("Texte final."));
    t->rawWhisperText = QStringLiteral("texte brut");
    ASSERT_TRUE(context->save());
    server.reply("/v1/messages", 200,
                 anthropicAnswer(QStringLiteral("Texte réécrit.\n<mb-meta>{\"fixes\": 1}</mb-meta>")));
    auto p = pane(t);
    p->setLayer(Layer::raw);
    p->transform(QStringLiteral("instr"));
    ASSERT_TRUE(test::spinUntil([&] { return p->resultDialog() != nullptr; }));
    EXPECT_EQ(firstTurn(server.requests()[0]), QStringLiteral("instr\n\n<TRANSCRIPT>\ntexte brut\n</TRANSCRIPT>"));
    EXPECT_EQ(p->resultDialog()->shownText(), QStringLiteral("Texte réécrit."));
    p->resultDialog()->replaceButton()->click();
    const auto s = stored<Transcription>(t->id);
    EXPECT_EQ(s->text, QStringLiteral("Texte réécrit."));
    EXPECT_EQ(s->rawWhisperText, QStringLiteral("texte brut"));
    EXPECT_FALSE(s->userEditedText.has_value());
}

TEST_F(TranscriptionDetailPaneTest, NeitherADraftNorAReplyLandsInAnotherDictation)
{
    auto a = dictation(QStringLiteral("Texte A."), 20);
    auto b = dictation(QStringLiteral("Texte B."), 10);
    HistoryView view(environment);
    view.resize(1000, 700);

    // A draft begun on A is dropped when B is selected.
    view.select(a->id);
    view.detailPane()->startEditing();
    view.detailPane()->editor()->setPlainText(QStringLiteral("Brouillon de A."));
    view.select(b->id);
    ASSERT_NE(view.detailPane(), nullptr);
    EXPECT_FALSE(view.detailPane()->isEditing());
    view.detailPane()->saveEdit();
    EXPECT_EQ(stored<Transcription>(a->id)->text, QStringLiteral("Texte A."));
    EXPECT_EQ(stored<Transcription>(b->id)->text, QStringLiteral("Texte B."));

    // A reply for A that comes while B is shown waits for A.
    std::atomic<bool> release = false;
    holdAnswers(release, QStringLiteral("Réponse pour A."));
    view.select(a->id);
    view.detailPane()->transform(QStringLiteral("instr"));
    view.select(b->id);
    release = true;
    ASSERT_TRUE(test::spinUntil([&] { return !transformer->isTransforming(a->id); }));
    test::spinFor(50ms);
    EXPECT_EQ(view.detailPane()->resultDialog(), nullptr);
    view.select(a->id);
    ASSERT_TRUE(test::spinUntil([&] { return view.detailPane()->resultDialog() != nullptr; }));
    EXPECT_EQ(view.detailPane()->resultDialog()->outcome().dictationID, a->id);
    view.detailPane()->resultDialog()->replaceButton()->click();
    EXPECT_EQ(stored<Transcription>(a->id)->text, QStringLiteral("Réponse pour A."));
    EXPECT_EQ(stored<Transcription>(b->id)->text, QStringLiteral("Texte B."));
}

} // namespace tirn

namespace tirn {

TEST_F(TranscriptionDetailPaneTest, TheHeaderShowsEveryFigureWholeAtEveryWidth)
{
    auto t = dictation(QStringLiteral("Un deux trois quatre cinq."));
    t->modeName = QStringLiteral("Courriel professionnel au client");
    t->aiSeconds = 2.0;
    auto view = pane(t);
    const struct {
        const char* name;
        int width;
        bool statsInOneRow;
        bool buttonsBelow;
    } cases[] = {{"wide", 1600, true, false}, {"window", 560, true, true}, {"smallest", 380, false, true}};
    for (const auto& c : cases) {
        view->resize(c.width, 600);
        view->show();
        test::spinFor(20ms);
        QLabel* stats = view->statsLabel();
        const QString text = stats->text();
        EXPECT_EQ(!text.contains(QLatin1Char('\n')), c.statsInOneRow) << c.name << ": " << text.toStdString();
        for (const char* part : {" mots", "Courriel professionnel au client", "4 s", "Large"})
            EXPECT_TRUE(text.contains(QLatin1String(part))) << c.name << ": " << part;
        for (QLabel* label : stats->parentWidget()->findChildren<QLabel*>()) {
            for (const QString& line : label->text().split(QLatin1Char('\n')))
                EXPECT_LE(label->fontMetrics().horizontalAdvance(line), label->width())
                    << c.name << ": " << line.toStdString();
        }
        for (QWidget* button : std::initializer_list<QWidget*>{view->copyButton(), view->transformButton(),
                                                               view->editButton(), view->deleteButton()}) {
            EXPECT_GE(button->width(), button->sizeHint().width()) << c.name;
            EXPECT_TRUE(view->rect().contains(QRect(button->mapTo(view.get(), QPoint(0, 0)), button->size())))
                << c.name;
            const bool below = button->mapTo(view.get(), QPoint(0, 0)).y()
                >= view->costLabel()->mapTo(view.get(), QPoint(0, view->costLabel()->height())).y();
            EXPECT_EQ(below, c.buttonsBelow) << c.name;
        }
    }
}

} // namespace tirn
