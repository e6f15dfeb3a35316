#include "ai/PostProcessMetaParser.h"

#include "ai/PostProcessPrompt.h"

#include <gtest/gtest.h>

using namespace tirn;

namespace {

struct MetaCase {
    const char* name;
    QString answer;
    QString text;
    std::optional<qint64> fixes;
    std::optional<TranscriptionCategory> category;
};

TEST(PostProcessMetaParserTest, Cases)
{
    const QList<MetaCase> cases = {
        {"complete block", "Bonjour Marie.\n<mb-meta>{\"fixes\": 3}</mb-meta>", "Bonjour Marie.", 3, std::nullopt},
        {"white space and lines around the object", "  Texte  \n<mb-meta>\n  {\"fixes\": 2}\n  </mb-meta>\n", "Texte",
         2, std::nullopt},
        {"category read leniently", "Salut <mb-meta>{\"fixes\": 0, \"category\": \"Work Message\"}</mb-meta>", "Salut",
         0, TranscriptionCategory::workMessage},
        {"object not JSON: block removed, nothing read", "Texte <mb-meta>{fixes: 3}</mb-meta>", "Texte", std::nullopt,
         std::nullopt},
        {"fixes of the wrong type spoils the object",
         "Texte <mb-meta>{\"fixes\": \"3\", \"category\": \"email\"}</mb-meta>", "Texte", std::nullopt, std::nullopt},
        {"block cut off after part of the object", "Le texte réécrit.\n<mb-meta>{\"fix", "Le texte réécrit.",
         std::nullopt, std::nullopt},
        {"cut-off block with nothing before it keeps the answer", "<mb-meta>{\"fix", "<mb-meta>{\"fix", std::nullopt,
         std::nullopt},
        {"tags in another case are not a block", "Texte <MB-META>{\"fixes\": 1}</MB-META>",
         "Texte <MB-META>{\"fixes\": 1}</MB-META>", std::nullopt, std::nullopt},
        {"two blocks: only the first is removed and read",
         "Un <mb-meta>{\"fixes\": 1}</mb-meta> deux <mb-meta>{\"fixes\": 2}</mb-meta>",
         "Un  deux <mb-meta>{\"fixes\": 2}</mb-meta>", 1, std::nullopt},
        {"only a block gives the empty text", "<mb-meta>{\"fixes\": 0}</mb-meta>", "", 0, std::nullopt},
        {"no block: unchanged, untrimmed", "  juste du texte \n", "  juste du texte \n", std::nullopt, std::nullopt},
        {"a stray brace spoils the object, the block still goes", "A <mb-meta>{\"fixes\": 1}} </mb-meta>", "A",
         std::nullopt, std::nullopt},
    };
    for (const MetaCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = PostProcessMetaParser::parse(c.answer);
        EXPECT_EQ(r.text, c.text);
        EXPECT_EQ(r.fixes, c.fixes);
        EXPECT_EQ(r.category, c.category);
    }
}

TEST(PostProcessMetaParserTest, MeaningfulContent)
{
    const QList<std::pair<QString, bool>> cases = {
        {"", false},   {" \n\t ", false}, {". … ..\n…", false},     {"…a", true},
        {"Ok.", true}, {"é", true},       {"\u00a0.\u2003", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(PostProcessMetaParser::hasMeaningfulContent(text), expected) << text.toStdString();
    EXPECT_FALSE(PostProcessMetaParser::hasMeaningfulContent(
        PostProcessMetaParser::parse("<mb-meta>{\"fixes\": 0}</mb-meta>").text));
}

TEST(PostProcessPromptTest, FixedParagraphsKeepTheirExactLength)
{
    EXPECT_EQ(PostProcessPrompt::contentRule().toUtf8().size(), 446);
    EXPECT_EQ(PostProcessPrompt::outputRule().toUtf8().size(), 235);
    EXPECT_EQ(PostProcessPrompt::metaRule().toUtf8().size(), 456);
    EXPECT_EQ(PostProcessPrompt::difficultAudioInstruction().toUtf8().size(), 215);
}

TEST(PostProcessPromptTest, Envelope)
{
    const QString rules = PostProcessPrompt::contentRule() + "\n\n" + PostProcessPrompt::outputRule() + "\n\n"
        + PostProcessPrompt::metaRule();
    EXPECT_EQ(PostProcessPrompt::systemText(std::nullopt, std::nullopt), rules);
    EXPECT_EQ(PostProcessPrompt::systemText(QString(), QString()), rules);
    EXPECT_EQ(PostProcessPrompt::systemText(QStringLiteral("<vocabulary>V</vocabulary>"),
                                            QStringLiteral("<learned-style>S</learned-style>")),
              "<vocabulary>V</vocabulary>\n\n<learned-style>S</learned-style>\n\n" + rules);
    EXPECT_EQ(PostProcessPrompt::systemText(std::nullopt, QStringLiteral("S")), "S\n\n" + rules);

    EXPECT_EQ(PostProcessPrompt::userContent(QString(), QStringLiteral("salut toi")), QStringLiteral("salut toi"));
    EXPECT_EQ(PostProcessPrompt::userContent(QStringLiteral(" "), QStringLiteral("t")),
              QStringLiteral(" \n\n<TRANSCRIPT>\nt\n</TRANSCRIPT>"));
    EXPECT_EQ(PostProcessPrompt::userContent(QStringLiteral("Corrige."), QStringLiteral("a\nb")),
              QStringLiteral("Corrige.\n\n<TRANSCRIPT>\na\nb\n</TRANSCRIPT>"));
    const auto turns = PostProcessPrompt::turns(QStringLiteral("I"), QStringLiteral("T"));
    ASSERT_EQ(turns.size(), 1);
    EXPECT_EQ(turns.first().role, QStringLiteral("user"));
}

} // namespace
