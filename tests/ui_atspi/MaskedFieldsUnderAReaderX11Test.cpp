// What a screen reader learns of the masked fields of the running program: an API key stored
// before the launch and shown in its field, a key typed into Réglages › Clés API and a password
// typed twice into the key backup's sheet, each selected whole and in part, while a reader at
// work records every event the program sends and reads the text of each event's source. None
// of their characters reaches it, by an event, a selection or a text read.
#include "BuiltProgramReaderTest.h"
#include "base/KeychainKey.h"
#include "core/KeychainManager.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

const QString kStoredKey = QStringLiteral("gsk_Qz7Wx42Jv");
const QString kTypedKey = QStringLiteral("sk-Hq8Yv35Tn");
const QString kPassword = QStringLiteral("Pw9Zq#Lm3");
const QString kKeyField = QStringLiteral("Clé API Groq");
const QStringList kPasswordFields = {QStringLiteral("Mot de passe"), QStringLiteral("Confirmer le mot de passe")};
const QStringList kMaskedRoles = {QStringLiteral("password text"), QStringLiteral("text"), QStringLiteral("entry")};

// Every piece of three characters of the secrets: none may be read anywhere.
QStringList secretPieces()
{
    QStringList pieces;
    for (const QString& secret : {kStoredKey, kTypedKey, kPassword})
        for (qsizetype i = 0; i + 3 <= secret.size(); ++i)
            pieces << secret.mid(i, 3);
    return pieces;
}

// The characters of a masked field's text that belong to a secret.
QString secretCharactersIn(const QString& read)
{
    QSet<QChar> secret;
    for (const QString& s : {kStoredKey, kTypedKey, kPassword})
        for (QChar c : s)
            secret.insert(c);
    QString found;
    for (QChar c : read)
        if (secret.contains(c))
            found += c;
    return found;
}

class MaskedFieldsUnderAReaderX11Test : public test::BuiltProgramReaderTest {
protected:
    void beforeLaunch() override
    {
        secrets.secretTool({QStringLiteral("store"), QStringLiteral("--label=groq"), QStringLiteral("service"),
                            QString::fromLatin1(KeychainManager::service), QStringLiteral("account"),
                            keychain_key::rawValue(KeychainKey::groqAPIKey)},
                           kStoredKey.toUtf8());
    }

    // Selects the field's text whole, then a part of it, then puts the caret back at its end.
    static void select()
    {
        for (const char* key : {"ctrl+a", "End", "shift+Home", "Home", "shift+Right", "shift+Right", "End"}) {
            ASSERT_TRUE(test::xdotoolKey(QString::fromLatin1(key)));
            test::spinFor(150ms);
        }
    }
};

} // namespace

TEST_F(MaskedFieldsUnderAReaderX11Test, NoCharacterOfAKeyOrAPasswordReachesAReader)
{
    // Réglages, from the sidebar's last entry.
    ASSERT_TRUE(focusOn({QStringLiteral("list")}, QStringLiteral("Sections"))) << qPrintable(lastAct);
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("End")));
    ASSERT_TRUE(focusOn(kMaskedRoles, kKeyField)) << "the API keys never showed: " << qPrintable(lastAct);
    const qsizetype typing = qsizetype(events.events().size());
    ASSERT_TRUE(test::xdotoolKey(QStringLiteral("End")));
    ASSERT_TRUE(test::xdotoolType(kTypedKey));
    ASSERT_NO_FATAL_FAILURE(select());

    ASSERT_TRUE(act(QStringLiteral("push button"), QStringLiteral("Sauvegarder mes clés…"), QStringLiteral("Press")));
    ASSERT_TRUE(test::spinUntil([&] { return focusedSince(typing, kPasswordFields[0]) >= 0; }, 10s))
        << "the sheet's first field never took the keyboard:\n"
        << qPrintable(events.describe(typing));
    for (const QString& field : kPasswordFields) {
        ASSERT_TRUE(focusOn(kMaskedRoles, field));
        ASSERT_TRUE(test::xdotoolType(kPassword));
        ASSERT_NO_FATAL_FAILURE(select());
    }
    test::spinFor(1s);
    const std::vector<test::AtspiNode> nodes = tree();
    ASSERT_FALSE(nodes.empty());

    // The reader heard the typing and the selections: the test is not blind.
    const auto heardFrom = [&](const QString& type, const QString& name) {
        for (qsizetype i = typing; i < qsizetype(events.events().size()); ++i) {
            const test::AtspiEvent& e = events.events()[size_t(i)];
            if (e.type.startsWith(type) && e.name == name)
                return true;
        }
        return false;
    };
    for (const QString& field : QStringList{kKeyField} + kPasswordFields) {
        EXPECT_TRUE(heardFrom(QStringLiteral("object:text-changed:insert"), field)) << qPrintable(field);
        EXPECT_TRUE(heardFrom(QStringLiteral("object:text-selection-changed"), field)) << qPrintable(field);
    }

    // No piece of a secret anywhere in what the reader received or read.
    const QString everything = QString::fromUtf8(events.everything());
    for (const QString& piece : secretPieces())
        EXPECT_FALSE(everything.contains(piece)) << "the reader received « " << qPrintable(piece) << " »";
    for (const test::AtspiNode& node : nodes)
        for (const QString& piece : secretPieces())
            EXPECT_FALSE(node.name.contains(piece) || node.description.contains(piece) || node.text.contains(piece)
                         || node.selected.contains(piece))
                << "the " << qPrintable(node.role) << " « " << qPrintable(node.name) << " » reads « "
                << qPrintable(piece) << " »";

    // Nor one character of them in what the masked fields' events carry or their texts hold.
    for (const test::AtspiEvent& e : events.events()) {
        if (e.name != kKeyField && !kPasswordFields.contains(e.name))
            continue;
        for (const QString& read : {e.data, e.text, e.selected, e.atCaret})
            EXPECT_TRUE(secretCharactersIn(read).isEmpty())
                << qPrintable(e.type) << " from « " << qPrintable(e.name) << " » gives out « "
                << qPrintable(secretCharactersIn(read)) << " »";
    }
    for (const test::AtspiNode& node : nodes) {
        if (!kMaskedRoles.contains(node.role) || (node.name != kKeyField && !kPasswordFields.contains(node.name)))
            continue;
        EXPECT_EQ(node.role, QStringLiteral("password text")) << qPrintable(node.name);
        EXPECT_TRUE(secretCharactersIn(node.text + node.selected).isEmpty())
            << "« " << qPrintable(node.name) << " » reads « " << qPrintable(node.text) << " »";
    }
}

} // namespace tirn
