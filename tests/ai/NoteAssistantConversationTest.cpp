// The note assistant's stored conversation, its replies and the texts of the note requests.
#include "ai/NoteAssistantConversation.h"

#include "ai/NoteTransformPrompt.h"

#include <gtest/gtest.h>

namespace tirn {

TEST(NoteAssistantConversationTest, RepliesSplitIntoDiscussionAndProposal)
{
    struct Case {
        QString reply;
        bool french;
        QString text;
        std::optional<QString> proposal;
    };
    const Case cases[] = {
        {"Voilà.\n<note>\nNouveau\n</note>", true, "Voilà.", QStringLiteral("Nouveau")},
        {"<note>Seul</note>", true, "Voici ma proposition ⬇️", QStringLiteral("Seul")},
        {" <note>Only</note> ", false, "Here is my proposal ⬇️", QStringLiteral("Only")},
        {"  Pas de balise \n", true, "Pas de balise", std::nullopt},
        {"Début <note> sans fin", true, "Début <note> sans fin", std::nullopt},
        {"x </note> puis <note>y", true, "x </note> puis <note>y", std::nullopt},
        {"<note>  </note>", true, "Voici ma proposition ⬇️", std::nullopt},
        {"A <note>1</note> B <note>2</note>", true, "A  B <note>2</note>", QStringLiteral("1")},
        {"Avant<note>n</note>après", true, "Avantaprès", QStringLiteral("n")},
    };
    for (const auto& c : cases) {
        const auto reply = NoteAssistantConversation::parseReply(c.reply, c.french);
        EXPECT_EQ(reply.text, c.text) << c.reply.toStdString();
        EXPECT_EQ(reply.proposal, c.proposal) << c.reply.toStdString();
    }
}

TEST(NoteAssistantConversationTest, RecordIsWrittenInOneShapeAndReadLeniently)
{
    NoteAssistantConversation record;
    record.messages = {{true, QStringLiteral("Résume / coupe"), std::nullopt},
                       {false, QStringLiteral("Voilà."), QStringLiteral("Nouveau\n\"texte\"")}};
    record.latestProposal = QStringLiteral("Nouveau\n\"texte\"");
    record.proposalBaseline = QStringLiteral("Ancien");
    const QString json = record.encode();
    EXPECT_EQ(json,
              QStringLiteral("{\"messages\":[{\"role\":\"user\",\"text\":\"Résume \\/ coupe\"},{\"role\":\"assistant\","
                             "\"text\":\"Voilà.\",\"proposal\":\"Nouveau\\n\\\"texte\\\"\"}],\"latestProposal\":"
                             "\"Nouveau\\n\\\"texte\\\"\",\"proposalBaseline\":\"Ancien\"}"));
    EXPECT_EQ(NoteAssistantConversation::decode(json), record);

    const auto lenient = NoteAssistantConversation::decode(QStringLiteral(
        R"({"extra":1,"messages":[{"role":"system","text":"s","proposal":null},{"role":"user","text":"u"}],"latestProposal":null})"));
    ASSERT_TRUE(lenient);
    ASSERT_EQ(lenient->messages.size(), 2);
    EXPECT_FALSE(lenient->messages[0].fromUser) << "any other role reads as the assistant's";
    EXPECT_FALSE(lenient->messages[0].proposal);
    EXPECT_TRUE(lenient->messages[1].fromUser);
    EXPECT_FALSE(lenient->latestProposal);

    for (const char* bad : {R"({"latestProposal":"x"})", R"({"messages":[{"role":"user"}]})", "pas du json",
                            R"({"messages":{}})", R"({"messages":[],"baseText":3})"})
        EXPECT_FALSE(NoteAssistantConversation::decode(QString::fromUtf8(bad))) << bad;
    EXPECT_EQ(NoteAssistantConversation().encode(), QStringLiteral("{\"messages\":[]}"));
}

TEST(NoteAssistantConversationTest, SystemPromptHoldsTheNoteAndTheFrenchLineWhenAsked)
{
    const QString english = NoteAssistantConversation::systemPrompt(QStringLiteral("Ma note"), false);
    EXPECT_TRUE(english.startsWith(QStringLiteral("You are a writing assistant inside Murmelbrook")));
    EXPECT_TRUE(english.contains(QStringLiteral("<note>\nMa note\n</note>\n\nOn EVERY reply")));
    EXPECT_TRUE(english.endsWith(QStringLiteral("— the app renders Markdown.")));
    const QString french = NoteAssistantConversation::systemPrompt(QStringLiteral("Ma note"), true);
    EXPECT_TRUE(french.endsWith(QStringLiteral("The <note> content language follows the rule above.")));
}

TEST(NoteAssistantConversationTest, TransformTextsHaveTheirExactLengths)
{
    const QString bare = NoteTransformPrompt::systemText(QString(), std::nullopt);
    EXPECT_EQ(bare.toUtf8().size(), 163 + 446);
    const QString withNote = NoteTransformPrompt::systemText(QStringLiteral("N"), std::nullopt);
    EXPECT_EQ(withNote.toUtf8().size(), 163 + 446 + 293 + 1 + 8);
    EXPECT_TRUE(withNote.endsWith(QStringLiteral("<note>\nN\n</note>")));
    EXPECT_TRUE(NoteTransformPrompt::systemText(QStringLiteral("N"), QStringLiteral("<vocabulary>"))
                    .endsWith(QStringLiteral("</note>\n\n<vocabulary>")));
    EXPECT_EQ(NoteTransformPrompt::userMessage(QStringLiteral("I"), QStringLiteral("E")),
              QStringLiteral("Instruction: I\n\nText to transform:\nE"));
    ASSERT_EQ(NoteTransformPrompt::quickActions().size(), 4);
    EXPECT_EQ(NoteTransformPrompt::quickActions()[3].label, QStringLiteral("Plus court"));
}

} // namespace tirn
