// The desktop's file chooser as its portal receives our questions and answers them: a portal of
// the test's own on a private session bus.
#include "platform/linux/PortalFileChooser.h"

#include "base/DebugLog.h"
#include "base/LocalFileNames.h"
#include "support/Await.h"
#include "support/FakeDesktopPortal.h"

#include <QObject>

#include <memory>
#include <optional>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

using Outcome = FileChooser::Answer::Outcome;

// Keeps the test of a silent portal short. That test needs it to lie between its two waits: well
// under the 5 s given to the first question, and over the 200 ms given to the second.
constexpr std::chrono::milliseconds quickAnswerLimit{400};

// One question to `chooser`, its answer once it comes.
struct AskedOnce {
    // Its lifetime bounds the question: once the context is destroyed, no answer is delivered. It
    // goes together with `answer`, which the callback writes to.
    QObject context;
    std::optional<FileChooser::Answer> answer;

    void ask(FileChooser& chooser, const FileChooser::Question& question)
    {
        // The callback keeps `this`, so the object has to stay where it is until the answer has
        // come; its QObject member already rules out copying.
        chooser.ask(question, &context, [this](const FileChooser::Answer& given) { answer = given; });
    }
};

// A save question with its fields filled in, so that one that gets lost on the way to the portal
// shows up in the comparison. The accent in the folder checks that the path travels as UTF-8
// bytes.
FileChooser::Question exportQuestion()
{
    FileChooser::Question q;
    q.purpose = FileChooser::Purpose::saveFile;
    q.title = QStringLiteral("Exporter mes données");
    q.acceptLabel = QStringLiteral("Enregistrer");
    q.filters = {{QStringLiteral("JSON"), {QStringLiteral("*.json")}}};
    q.folder = QStringLiteral("/home/léa/Documents");
    q.name = QStringLiteral("tirn-donnees.json");
    q.parentWindow = QStringLiteral("x11:3a00007");
    return q;
}

// Searches the whole log for the exact French text, so a changed message in the code has to be
// changed in these tests too. It shows that the line was written, not when or how often.
bool logSays(const QString& text)
{
    return readDebugLog().contains(text);
}

} // namespace

TEST(PortalFileChooser, EachQuestionGoesToThePortalWithWhatTheChooserNeeds)
{
    test::FakeDesktopPortal portal;
    ASSERT_TRUE(portal.isReady());
    ASSERT_TRUE(portal.startPortal(test::FakeDesktopPortal::Mode::takes));
    PortalFileChooser chooser(portal.client());

    // The purpose is left at its default, which must lead to `OpenFile`. The folder ends in a lone
    // surrogate, U+DCE9, by which the QString carries the byte 0xE9 that is not valid UTF-8 there;
    // the portal must receive that byte again.
    FileChooser::Question import;
    import.title = QStringLiteral("Importer une sauvegarde");
    import.filters = {{QStringLiteral("JSON"),
                       { QStringLiteral("*.json") }},
                      { QStringLiteral("Fichiers audio"),
                        { QStringLiteral("*.m4a"),
                          QStringLiteral("*.wav") } }};
    import.folder = QStringLiteral("/srv/caf") + QChar(0xDCE9);
    // Has a filter on purpose: choosing a folder must send none, as the empty `firstGlobs` and the
    // count of 0 below require.
    FileChooser::Question folder;
    folder.purpose = FileChooser::Purpose::chooseFolder;
    folder.title = QStringLiteral("Dossier de synchronisation");
    folder.filters = {{QStringLiteral("JSON"), {QStringLiteral("*.json")}}};
    // `folder` is compared byte for byte, including the zero byte that ends the path on the bus.
    // `firstGlobs` covers only the first filter; the number of filters is checked apart.
    struct Case {
        const char* label;
        FileChooser::Question question;
        QString method;
        QByteArray folder;
        QString name;
        bool directory;
        QStringList firstGlobs;
    };
    // The explicit lengths keep the final zero byte: 20 bytes of path and the zero make 21, and 9
    // and the zero make 10. The literal is split after `\xa9` because the `a` that follows is a
    // hexadecimal digit and would be read as part of the escape.
    const Case cases[] = {
        {"export",
         exportQuestion(),
         QStringLiteral("SaveFile"),
         QByteArray("/home/l\xc3\xa9"
                    "a/Documents\0",
                    21),
         QStringLiteral("tirn-donnees.json"),
         false,
         {QStringLiteral("*.json")}},
        {"import from a folder not in UTF-8",
         import,
         QStringLiteral("OpenFile"),
         QByteArray("/srv/caf\xe9\0", 10),
         {},
         false,
         {QStringLiteral("*.json")}},
        {"sync folder", folder, QStringLiteral("OpenFile"), {}, {}, true, {}},
    };
    for (const Case& c : cases) {
        AskedOnce asked;
        // The portal's list grows over the whole loop, so each case waits for exactly one question
        // more than before and then looks at the last one.
        const qsizetype before = portal.questions.size();
        asked.ask(chooser, c.question);
        ASSERT_TRUE(test::spinUntil([&] { return portal.questions.size() == before + 1; })) << c.label;
        const test::PortalQuestion& got = portal.questions.constLast();
        EXPECT_EQ(got.method, c.method) << c.label;
        EXPECT_EQ(got.title, c.question.title) << c.label;
        EXPECT_EQ(got.parentWindow, c.question.parentWindow) << c.label;
        EXPECT_TRUE(got.options.value(QStringLiteral("modal")).toBool()) << c.label;
        EXPECT_EQ(got.folder(), c.folder) << c.label;
        // An option that was not sent reads as an empty string, or as false for `directory`, so
        // these lines also cover the cases in which it is left out.
        EXPECT_EQ(got.options.value(QStringLiteral("current_name")).toString(), c.name) << c.label;
        EXPECT_EQ(got.options.value(QStringLiteral("directory")).toBool(), c.directory) << c.label;
        EXPECT_EQ(got.filters.isEmpty() ? QStringList() : got.filters.constFirst().globs, c.firstGlobs) << c.label;
        EXPECT_EQ(got.filters.size(), c.directory ? 0 : c.question.filters.size()) << c.label;
        // The token becomes part of the request's object path, which lets the caller listen for
        // the answer before the call itself has returned.
        EXPECT_FALSE(got.options.value(QStringLiteral("handle_token")).toString().isEmpty()) << c.label;
        // Ends the question as cancelled, and the wait below sees its answer arrive before `asked`
        // goes out of scope and the next case begins.
        ASSERT_TRUE(portal.respond(1));
        ASSERT_TRUE(test::spinUntil([&] { return asked.answer.has_value(); })) << c.label;
    }
    EXPECT_TRUE(logSays(QStringLiteral("APP fenêtres de fichiers : sélecteur du bureau par son portail (sur le bus)")));
}

TEST(PortalFileChooser, WhatThePortalHandsBackIsTheAnswer)
{
    test::FakeDesktopPortal portal;
    ASSERT_TRUE(portal.isReady());
    ASSERT_TRUE(portal.startPortal(test::FakeDesktopPortal::Mode::takes));
    PortalFileChooser chooser(portal.client());
    // `response` is the portal's code: 0 for a choice made, 1 for cancelled by the user, 2 for
    // ended in some other way. `path` is in bytes, since a file name need not be valid UTF-8.
    struct Case {
        const char* label;
        uint response;
        QStringList uris;
        Outcome outcome;
        QByteArray path;
    };
    // `%C3%A9` must decode to the two bytes of é, and `%E9` to a single byte that is not UTF-8.
    // The `sftp` address comes with code 0 and still counts as cancelled, because it names no
    // local file. Literals are split where the next letter, `a` or `c`, would otherwise extend the
    // hexadecimal escape.
    const Case cases[] = {
        {"a file",
         0,
         {QStringLiteral("file:///home/l%C3%A9a/sauvegarde%20d%C3%A9cembre.json")},
         Outcome::chosen,
         "/home/l\xc3\xa9"
         "a/sauvegarde d\xc3\xa9"
         "cembre.json"},
        {"a name not in UTF-8",
         0,
         {QStringLiteral("file:///srv/caf%E9-invalide.json")},
         Outcome::chosen,
         "/srv/caf\xe9-invalide.json"},
        {"a document portal's file",
         0,
         {QStringLiteral("file:///run/user/1000/doc/4f2a9c1e/notes.json")},
         Outcome::chosen,
         "/run/user/1000/doc/4f2a9c1e/notes.json"},
        {"a file of another computer", 0, {QStringLiteral("sftp://serveur/notes.json")}, Outcome::cancelled, {}},
        {"cancelled", 1, {}, Outcome::cancelled, {}},
        {"closed, as Escape closes GTK's", 2, {}, Outcome::cancelled, {}},
    };
    for (const Case& c : cases) {
        AskedOnce asked;
        const qsizetype before = portal.questions.size();
        asked.ask(chooser, exportQuestion());
        ASSERT_TRUE(test::spinUntil([&] { return portal.questions.size() == before + 1; })) << c.label;
        // The answer may come before the call's reply has.
        ASSERT_TRUE(portal.respond(c.response, c.uris)) << c.label;
        ASSERT_TRUE(test::spinUntil([&] { return asked.answer.has_value(); })) << c.label;
        EXPECT_EQ(asked.answer->outcome, c.outcome) << c.label;
        // Encoding turns the QString back into the bytes of the file name, so a byte that is not
        // UTF-8 must have survived the way through the answer. For a cancelled question the path
        // must be empty.
        EXPECT_EQ(LocalFileNames::encode(asked.answer->path), c.path) << c.label;
    }
}

TEST(PortalFileChooser, APortalThatNeverAnswersLeavesTheQuestionToOurWindowAndIsNotAskedAgain)
{
    test::FakeDesktopPortal portal;
    ASSERT_TRUE(portal.isReady());
    ASSERT_TRUE(portal.startPortal(test::FakeDesktopPortal::Mode::neverAnswers));
    PortalFileChooser chooser(portal.client(), quickAnswerLimit);

    AskedOnce first;
    first.ask(chooser, exportQuestion());
    // Waits far longer than the chooser's 400 ms, so a slow machine does not fail the test.
    ASSERT_TRUE(test::spinUntil([&] { return first.answer.has_value(); }, 5s));
    EXPECT_EQ(first.answer->outcome, Outcome::unanswered);
    ASSERT_EQ(portal.questions.size(), 1);
    // Should it take the call after all, its window does not come behind ours.
    EXPECT_TRUE(test::spinUntil([&] { return portal.closed.contains(portal.questions.constFirst().handle); }));
    EXPECT_TRUE(logSays(QStringLiteral("le portail du bureau ne répond pas : celle du programme pour la suite")));

    AskedOnce second;
    second.ask(chooser, exportQuestion());
    // Shorter than the 400 ms limit, so the answer can only come in time if the chooser does not
    // wait for the portal a second time.
    ASSERT_TRUE(test::spinUntil([&] { return second.answer.has_value(); }, 200ms));
    EXPECT_EQ(second.answer->outcome, Outcome::unanswered);
    EXPECT_EQ(portal.questions.size(), 1) << "the portal is not waited for again";
}

TEST(PortalFileChooser, APortalThatLeavesWhileTheQuestionIsUpLeavesItToOurWindow)
{
    test::FakeDesktopPortal portal;
    ASSERT_TRUE(portal.isReady());
    ASSERT_TRUE(portal.startPortal(test::FakeDesktopPortal::Mode::takes));
    PortalFileChooser chooser(portal.client());
    AskedOnce asked;
    asked.ask(chooser, exportQuestion());
    ASSERT_TRUE(test::spinUntil([&] { return portal.questions.size() == 1; }));
    // Once the portal has taken the question, silence means that the user is still choosing, and
    // the chooser must not give up on it by itself. Only the portal's leaving ends the question
    // below.
    test::spinFor(200ms);
    EXPECT_FALSE(asked.answer.has_value()) << "the user is choosing";
    portal.leave();
    ASSERT_TRUE(test::spinUntil([&] { return asked.answer.has_value(); }));
    EXPECT_EQ(asked.answer->outcome, Outcome::unanswered);
}

TEST(PortalFileChooser, WithoutAPortalEveryQuestionIsLeftToOurWindow)
{
    // The bus runs but `startPortal` is not called, so nothing on it can take the question. The
    // outcome is the same as for a silent portal; only the log line tells the two reasons apart.
    test::FakeDesktopPortal bus;
    ASSERT_TRUE(bus.isReady());
    PortalFileChooser chooser(bus.client());
    AskedOnce asked;
    asked.ask(chooser, exportQuestion());
    ASSERT_TRUE(test::spinUntil([&] { return asked.answer.has_value(); }));
    EXPECT_EQ(asked.answer->outcome, Outcome::unanswered);
    EXPECT_TRUE(
        logSays(QStringLiteral("APP fenêtres de fichiers : celle du programme (portail du bureau : aucun sur le "
                               "bus de session)")));
}

TEST(PortalFileChooser, AQuestionWhoseWindowGoesClosesTheChooserAndIsNeverAnswered)
{
    test::FakeDesktopPortal portal;
    ASSERT_TRUE(portal.isReady());
    ASSERT_TRUE(portal.startPortal(test::FakeDesktopPortal::Mode::takes));
    PortalFileChooser chooser(portal.client());
    // Held by pointer so that the test can destroy it while the question is still open, as happens
    // when the asking window is closed.
    auto context = std::make_unique<QObject>();
    bool answered = false;
    chooser.ask(exportQuestion(), context.get(), [&](const FileChooser::Answer&) { answered = true; });
    ASSERT_TRUE(test::spinUntil([&] { return portal.questions.size() == 1; }));
    // Gives the replies still under way time to be handled, so that the context goes while the
    // chooser is up and not during the call.
    test::spinFor(100ms);
    context.reset();
    ASSERT_TRUE(test::spinUntil([&] { return portal.closed.contains(portal.questions.constFirst().handle); }));
    // A late answer, sent after the context has gone, must be dropped: the callback may refer to
    // things that went with the window.
    ASSERT_TRUE(portal.respond(1));
    // That nothing arrives can only be seen by letting events run for a while; checking at once
    // would pass even if the answer were still on its way.
    test::spinFor(200ms);
    EXPECT_FALSE(answered);
}

} // namespace tirn
