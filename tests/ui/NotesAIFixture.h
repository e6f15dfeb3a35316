/*
 * Drives the notes page through its real widgets, with canned model answers and direct reads of
 * the store. SetUp builds the run object, then the request object on top of it, and each page from
 * makePage borrows both as raw pointers, so a page must be gone before TearDown. A test adds
 * notes, prepares the server's answer, edits with selectText or typeAt, then looks at the stored
 * row with noteRow.
 */
#pragma once

#include "base/SettingsSuite.h"
#include "dictation/DictationTestFixture.h"
#include "dictation/NoteAIRequests.h"
#include "dictation/NoteRuns.h"
#include "model/Note.h"
#include "ui/notes/NoteEditor.h"
#include "ui/notes/NotesView.h"

#include <QPlainTextEdit>
#include <QTextCursor>

#include <httplib.h>

namespace tirn::test {

// The notes page with its long-lived dictation and language-model objects, over a real store
// file and a fake language-model server.
class NotesAIFixture : public DictationTestFixture {
protected:
    std::unique_ptr<NoteRuns> runs;
    std::unique_ptr<NoteAIRequests> ai;

    void SetUp() override
    {
        DictationTestFixture::SetUp();
        SettingsSuite::standard().setString(QStringLiteral("murmelbrook.sync.deviceID"),
                                            QStringLiteral("0A0B0C0D-1111-4222-8333-444455556666"));
        runs = std::make_unique<NoteRuns>(*controller, *context);
        ai = std::make_unique<NoteAIRequests>(*controller, *context, *runs);
    }

    void TearDown() override
    {
        // Lets events already queued run while the objects they may concern still exist.
        spinFor(std::chrono::milliseconds(30));
        // Built on *runs, so it goes first; both go before the base fixture ends.
        ai.reset();
        runs.reset();
        DictationTestFixture::TearDown();
    }

    std::unique_ptr<NotesView> makePage()
    {
        auto page = std::make_unique<NotesView>(context.get(), nullptr, runs.get(), ai.get());
        page->resize(1100, 640);
        return page;
    }

    std::shared_ptr<Note> addNote(const QString& title, const QString& content)
    {
        auto note = std::make_shared<Note>(title, content, false);
        context->insert(note);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void.
        EXPECT_TRUE(context->save());
        return note;
    }

    // What the user's mouse does: a selection of the plain text from `from` to `to`.
    static void selectText(NoteEditor& editor, int from, int to)
    {
        QPlainTextEdit* text = editor.textView()->textEdit();
        QTextCursor cursor(text->document());
        cursor.setPosition(from);
        // KeepAnchor leaves the anchor at `from`: 2 and 5 select the three characters 2, 3 and 4.
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        text->setTextCursor(cursor);
        spinFor(std::chrono::milliseconds(30));
    }

    // What the user's keyboard does: text typed at `position`.
    static void typeAt(NoteEditor& editor, int position, const QString& typed)
    {
        QPlainTextEdit* text = editor.textView()->textEdit();
        QTextCursor cursor(text->document());
        cursor.setPosition(position);
        // A fresh cursor has no selection, so the insertion replaces nothing.
        text->setTextCursor(cursor);
        text->insertPlainText(typed);
        spinFor(std::chrono::milliseconds(30));
    }

    // Answers after `delay` with `text`, as Anthropic would.
    void replyLater(const QString& text, std::chrono::milliseconds delay)
    {
        const std::string body = anthropicAnswer(text);
        // The handler runs after this function has returned, hence the captures by value.
        server.on(anthropicPath, [body, delay](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(delay);
            res.set_content(body, "application/json");
        });
    }

    static void openAIReply(FakeHttpServer& server, const QString& text)
    {
        const QJsonObject body{{"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"content", text}}}}}},
                               {"usage", QJsonObject{{"prompt_tokens", 1}, {"completion_tokens", 1}}}};
        server.reply("/v1/chat/completions", 200, QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString());
    }

    QString noteRow(const QUuid& id, const QString& columns) const
    {
        // `columns` is pasted in as SQL, so it may be a list or an expression.
        return storeSql(QStringLiteral("SELECT %1 FROM Note WHERE id = '%2'")
                            .arg(columns, id.toString(QUuid::WithoutBraces).toUpper()));
    }
};

} // namespace tirn::test
