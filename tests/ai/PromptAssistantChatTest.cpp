// The prompt assistant's texts: how a reply splits into discussion and proposal, the system
// prompts of its two variants and its greeting.
#include "ai/PromptAssistantChat.h"

#include <gtest/gtest.h>

namespace tirn {

TEST(PromptAssistantChatTest, RepliesSplitIntoDiscussionAndTheFirstPromptBlock)
{
    struct Case {
        QString reply;
        bool french;
        QString text;
        std::optional<QString> proposal;
    };
    const Case cases[] = {
        {"Ok\n<prompt>\nFais X\n</prompt>", true, "Ok", QStringLiteral("Fais X")},
        {"Un <prompt>P</prompt> deux", true, "Un  deux", QStringLiteral("P")},
        {"<prompt>Seul</prompt>", true, "Voici ma proposition :", QStringLiteral("Seul")},
        {"\n<prompt>Only</prompt> ", false, "Here is my proposal:", QStringLiteral("Only")},
        {"<prompt>   </prompt> mot", true, "mot", std::nullopt},
        {"x </prompt> puis <prompt>y", true, "x </prompt> puis <prompt>y", std::nullopt},
        {" Début <prompt> sans fin ", true, "Début <prompt> sans fin", std::nullopt},
        {"fin </prompt> seule", true, "fin </prompt> seule", std::nullopt},
        {"A <prompt>1</prompt> B <prompt>2</prompt>", true, "A  B <prompt>2</prompt>", QStringLiteral("1")},
        {"<PROMPT>casse</PROMPT>", true, "<PROMPT>casse</PROMPT>", std::nullopt},
    };
    for (const auto& c : cases) {
        const AssistantReply reply = PromptAssistantChat::parseReply(c.reply, c.french);
        EXPECT_EQ(reply.text, c.text) << c.reply.toStdString();
        EXPECT_EQ(reply.proposal, c.proposal) << c.reply.toStdString();
    }
}

TEST(PromptAssistantChatTest, TheVariantFollowsTheCurrentPromptAndShapesTheSystemPrompt)
{
    EXPECT_FALSE(PromptAssistantChat::isImproveVariant(QString()));
    EXPECT_FALSE(PromptAssistantChat::isImproveVariant(QStringLiteral("  \n\t ")));
    EXPECT_TRUE(PromptAssistantChat::isImproveVariant(QStringLiteral(" a ")));

    const QString improve =
        PromptAssistantChat::systemPrompt(QStringLiteral("Mail"), QStringLiteral("  Sois bref\n"), false);
    EXPECT_TRUE(improve.startsWith(
        QStringLiteral("You are a prompt-engineering assistant inside Tirn, a dictation app. The user "
                       "dictates speech; a rewrite model transforms the raw transcript")));
    EXPECT_TRUE(
        improve.contains(QStringLiteral("named \"Mail\":\n<current_prompt>\n  Sois bref\n\n</current_prompt>\n\n")))
        << "the prompt goes in untrimmed";
    EXPECT_TRUE(
        improve.endsWith(QStringLiteral("NO \"here are the changes I made\", NO surrounding quotes or labels. Just the "
                                        "clean resulting text, ready to paste.")));

    // Blank text: the create variant, whatever the name.
    const QString create = PromptAssistantChat::systemPrompt(QStringLiteral("Mail"), QStringLiteral("   "), true);
    EXPECT_TRUE(create.contains(QStringLiteral("a rewrite model then transforms the raw transcript")));
    EXPECT_TRUE(create.contains(
        QStringLiteral("The prompt must be standalone — it is applied as-is before the text to transform.")));
    EXPECT_FALSE(create.contains(QStringLiteral("current_prompt")));
    EXPECT_FALSE(create.contains(QStringLiteral("Mail")));
    EXPECT_TRUE(create.endsWith(
        QStringLiteral("\n\nWrite your conversational replies AND the <prompt> content in natural Canadian "
                       "French, unless the user explicitly asks for another language.")));
    EXPECT_FALSE(improve.contains(QStringLiteral("Canadian French")));
}

TEST(PromptAssistantChatTest, TheGreetingHasItsTwoLanguages)
{
    EXPECT_EQ(PromptAssistantChat::greetingText(false).size(), 164);
    EXPECT_EQ(PromptAssistantChat::greetingText(true).size(), 169);
    EXPECT_TRUE(PromptAssistantChat::greetingText(false).contains(QStringLiteral("\"make it more formal\"")));
    EXPECT_TRUE(PromptAssistantChat::greetingText(true).contains(QStringLiteral("« résumer en points »")));
}

} // namespace tirn
