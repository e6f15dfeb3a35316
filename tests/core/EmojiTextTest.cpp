#include "core/EmojiText.h"

#include <gtest/gtest.h>

using namespace tirn;

TEST(EmojiText, SingleAndMultiScalarCharacters)
{
    EXPECT_TRUE(EmojiText::isEmoji(QStringLiteral("🎤")));
    EXPECT_TRUE(EmojiText::isEmoji(QStringLiteral("👍🏽"))); // with a skin tone
    EXPECT_TRUE(EmojiText::isEmoji(QStringLiteral("❤️")));   // text default, made emoji by its selector
    EXPECT_FALSE(EmojiText::isEmoji(QStringLiteral("❤")));       // alone: text presentation
    EXPECT_FALSE(EmojiText::isEmoji(QStringLiteral("#")));       // an emoji only with a selector
    EXPECT_FALSE(EmojiText::isEmoji(QStringLiteral("A")));
    EXPECT_FALSE(EmojiText::isEmoji(QString()));
}

TEST(EmojiText, LeadingEmojiOfAModeLabel)
{
    EXPECT_EQ(EmojiText::leadingEmoji(QStringLiteral(" 🎤 ")), QStringLiteral("🎤"));
    EXPECT_EQ(EmojiText::leadingEmoji(QStringLiteral("👍🏽x")), QStringLiteral("👍🏽"));
    EXPECT_EQ(EmojiText::leadingEmoji(QStringLiteral("AB")), std::nullopt);
    EXPECT_EQ(EmojiText::leadingEmoji(QStringLiteral(" \n\t")), std::nullopt);
    EXPECT_EQ(EmojiText::leadingEmoji(std::nullopt), std::nullopt);
}
