#include "base/AppPaths.h"
#include "base/SettingsSuite.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace tirn;

TEST(SettingsStringArrayTest, TextArraysRoundTripAndOtherShapesReadAsAbsent)
{
    const QString path = AppPaths::appConfigDir() + QStringLiteral("/arrays.json");
    AppPaths::ensureDir(AppPaths::appConfigDir());
    SettingsSuite suite(path);
    suite.setStringArray(QStringLiteral("a"), QStringList{QStringLiteral("b"), QStringLiteral("é")});
    EXPECT_EQ(suite.stringArray(QStringLiteral("a")), (QStringList{QStringLiteral("b"), QStringLiteral("é")}));
    EXPECT_FALSE(suite.string(QStringLiteral("a")).has_value());
    suite.setStringArray(QStringLiteral("empty"), QStringList{});
    EXPECT_EQ(suite.stringArray(QStringLiteral("empty")), QStringList{});

    // An array holding anything but text is not a text array.
    ASSERT_TRUE(suite.synchronize());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    o.insert(QStringLiteral("mixed"), QJsonDocument::fromJson(R"({"type":"array","value":["x",3]})").object());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(o).toJson());
    f.close();
    EXPECT_FALSE(suite.stringArray(QStringLiteral("mixed")).has_value());
    EXPECT_EQ(suite.stringArray(QStringLiteral("a"))->size(), 2);
    suite.setStringArray(QStringLiteral("a"), std::nullopt);
    EXPECT_FALSE(suite.contains(QStringLiteral("a")));
}
