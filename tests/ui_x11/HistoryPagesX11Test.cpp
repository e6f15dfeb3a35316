// The history, dictionary and learning pages as a user sees them on the session's real X
// server, filled with a few records; a picture of each is kept.
#include "support/TestEnvironment.h"
#include "ui/HistoryPagesFixture.h"
#include "ui/history/DictionaryView.h"
#include "ui/history/HistoryView.h"
#include "ui/history/LearningView.h"
#include "ui/history/TranscriptionDetailPane.h"

#include <QDir>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <QWindow>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Each page is shown as a top-level window of its own, built straight on the fixture's environment
// and context, so its picture holds no main window or sidebar.
class HistoryPagesX11Test : public test::HistoryPagesFixture {
protected:
    // Shows the page in a window of its own and keeps a picture of it; false when the picture
    // is missing or blank.
    static bool keepPicture(QWidget& page, const QString& fileName)
    {
        page.resize(1100, 680);
        page.show();
        // isVisible() turns true as soon as show() is called, so it proves nothing about the
        // screen. isExposed() waits for the X server to have really put the window up; a grab
        // before that would picture whatever lay behind it.
        if (!test::spinUntil(
                [&] { return page.isVisible() && page.windowHandle() && page.windowHandle()->isExposed(); }, 5s))
            return false;
        // Exposure can come before the first full paint, hence this short extra wait.
        test::spinFor(300ms);
        // The frame's rectangle takes in the title bar and borders as well as the page. Window id
        // 0 below means the whole screen, so the grab holds whatever is visible there, including
        // another window lying on top.
        const QRect frame = page.frameGeometry();
        QScreen* screen = page.screen();
        const QImage shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
        if (shot.isNull())
            return false;
        // One pixel in seven is read each way, which is enough to tell a drawn page from a flat
        // one: 1100 by 680 gives 158 by 98 samples.
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 7)
            for (int x = 0; x < shot.width(); x += 7)
                colours.insert(shot.pixel(x, y));
        // QImage::save makes no folders, so the path is made first. Eight colours or fewer count
        // as blank, and the && then leaves no file behind.
        QDir().mkpath(test::TestEnvironment::screenshotDir());
        return colours.size() > 8 && shot.save(QDir(test::TestEnvironment::screenshotDir()).filePath(fileName));
    }
};

} // namespace

TEST_F(HistoryPagesX11Test, ThreePagesAsTheUserSeesThem)
{
    auto mail = dictation(QStringLiteral("Bonjour Marie, je t'envoie le rapport du fournisseur demain matin."), 600,
                          QStringLiteral("email"));
    // These fields are set after dictation() has returned, and the save below takes them in. The
    // three texts each differ by a step: the raw one has no capitals, the second gains them, and
    // the final one adds the comma and the full stop.
    mail->enhancedByAI = true;
    mail->rawWhisperText = QStringLiteral("bonjour marie je t'envoie le rapport du fournisseur demain matin");
    mail->afterReplacementsText = QStringLiteral("Bonjour Marie je t'envoie le rapport du fournisseur demain matin");
    mail->transcriptionSeconds = 1.23;
    mail->aiSeconds = 0.84;
    mail->transcriptionCostUSD = 0.0004;
    mail->aiCostUSD = 0.0011;
    mail->modeName = QStringLiteral("Courriel");
    dictation(QStringLiteral("Penser à rappeler le garage pour la révision."), 3600, QStringLiteral("other_task"));
    dictation(QStringLiteral("Écris une fonction qui trie la liste des dictées par date."), 7200,
              QStringLiteral("ai_prompt"));
    auto queued = dictation(QString(), 60);
    queued->offlinePendingAt = QDateTime::currentDateTimeUtc();
    dictation(QStringLiteral("Le café de la rue Saint-Denis ouvre à sept heures."), 86400);
    ASSERT_TRUE(context->save());

    HistoryView history(environment);
    // Selected before the page is shown, so the picture has a record open beside the list.
    history.select(mail->id);
    ASSERT_NE(history.detailPane(), nullptr);
    EXPECT_TRUE(keepPicture(history, QStringLiteral("history.png")));
    // The grab reads the screen, so a page left up could cover the next one.
    history.hide();

    auto pinned = std::make_shared<DictionaryEntry>(
        QStringLiteral("Tirn"), QStringList{QStringLiteral("tirne"), QStringLiteral("teer")}, QStringLiteral("Tirn"));
    pinned->isPinned = true;
    auto learned = std::make_shared<DictionaryEntry>(QStringLiteral("Saint-Denis"), QStringList{}, std::nullopt, 5,
                                                     false, std::nullopt, QStringLiteral("ai"));
    auto plain = std::make_shared<DictionaryEntry>(QStringLiteral("Amélie"));
    for (const auto& e : {pinned, learned, plain})
        context->insert(e);
    // Saved before the view is built, so the page has its entries from the start and need not
    // follow a later change.
    ASSERT_TRUE(context->save());
    DictionaryView dictionary(environment);
    dictionary.select(pinned->id);
    EXPECT_TRUE(keepPicture(dictionary, QStringLiteral("dictionary.png")));
    dictionary.hide();

    const char* titles[] = {"Nom propre : Saint-Denis", "Tutoiement dans les courriels", "Ponctuation des listes",
                            "Amélie"};
    const char* statuses[] = {"pending", "pending", "accepted", "rejected"};
    for (int i = 0; i < 4; ++i) {
        auto s = std::make_shared<LearningSuggestion>();
        s->title = QString::fromUtf8(titles[i]);
        s->statusRaw = QString::fromLatin1(statuses[i]);
        s->kindRaw = i == 1 ? QStringLiteral("styleRule") : QStringLiteral("newEntry");
        s->rationale = QStringLiteral("Corrigé trois fois dans tes dictées récentes.");
        // section() with -1 keeps what follows the last ": ", so "Nom propre : Saint-Denis" gives
        // "Saint-Denis". A title without the separator, such as "Amélie", comes back whole.
        if (i == 1)
            s->suggestedPromptText = QStringLiteral("Tutoie le destinataire quand le courriel commence par « Salut ».");
        else
            s->suggestedTerm = QString::fromUtf8(titles[i]).section(QStringLiteral(": "), -1);
        // Dates an hour apart, from now back to three hours ago, so no two suggestions share one.
        s->createdAt = QDateTime::currentDateTimeUtc().addSecs(-3600 * i);
        context->insert(s);
    }
    ASSERT_TRUE(context->save());
    LearningView learningPage(environment);
    EXPECT_TRUE(keepPicture(learningPage, QStringLiteral("learning.png")));
}

} // namespace tirn
