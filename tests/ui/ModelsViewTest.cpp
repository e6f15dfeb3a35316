/*
 * Checks the models page as its user sees it, with a fake backend standing in for the engines and
 * the store. A test first sets the backend's rows and states, then builds the page over it; later
 * changes reach the widgets once announce() is called and the event loop has run. Presses go the
 * other way: the page turns them into backend calls, which the fake records as strings for the
 * tests to compare. Rows and dialogs are found by object name, and the controls inside them by
 * their French text.
 */
#include "ui/models/ModelsView.h"

#include "FakeModelsPageBackend.h"
#include "ModelsPageProbe.h"
#include "core/SharedDefaults.h"
#include "speech/local/NemotronTranscriptionService.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tirn;
using namespace tirn::test;
using namespace std::chrono_literals;

namespace {

using Model = ModelsPageBackend::PackageModel;

// Holds the fake backend and the page built over it. The backend exists from construction, while
// view stays null until a test builds the page, so rowOf and dialog may only be called after that.
class ModelsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One blank row per catalogue entry, in catalogue order, so whisper[i] and catalogue()[i]
        // name the same model; the tests rely on that to build row names from an index.
        for (const WhisperModel& entry : WhisperModel::catalogue())
            backend->whisper.append(ModelsPageBackend::WhisperRow{entry, std::nullopt, std::nullopt, false, false});
    }

    // A machine where some models are installed, some are on their way and one failed.
    void partlyInstalled()
    {
        // Needs at least four catalogue entries, one for each Whisper case: installed,
        // downloading, optimising and failed.
        auto& w = backend->whisper;
        w[0].downloaded = true;
        w[1].progress = 0.4;
        w[2].specializing = true;
        w[2].progress = 0.9;
        w[3].error = QStringLiteral("Le téléchargement a échoué (réseau).");
        // Put on disk with no engine state set here, to show that presence on disk is enough for
        // the row to offer deletion.
        backend->onDisk.insert(Model::parakeetV3);
        backend->states[Model::parakeetUnified] = EngineModelState::downloading();
        backend->progress[Model::parakeetUnified] = 0.3;
        backend->states[Model::nemotronLatin] =
            EngineModelState::failed(QStringLiteral("Modèle illisible : encoder.int8.onnx"));
        backend->states[Model::nemotronMultilingual] = EngineModelState::optimizing();
        backend->progress[Model::nemotronMultilingual] = 0.7;
        // This model is installed window by window, so it is listed as a pair with 560 instead of
        // in onDisk.
        backend->windows.insert({Model::nemotronEnglish, 560});
    }

    ModelsView& show()
    {
        // The page is built after the test has prepared the backend. A second call would destroy
        // the former page and leave pointers into it dangling.
        view = std::make_unique<ModelsView>(backend);
        view->resize(820, 1180);
        view->show();
        test::spinFor(30ms);
        return *view;
    }

    // Row names are "whisper:" plus the variant or "package:" plus the model; an unknown name
    // gives null.
    QWidget* rowOf(const QString& name) const { return view->findChild<QWidget*>(name); }

    // Lets queued redraws and closing dialogs run.
    static void settle() { test::spinFor(30ms); }

    QMessageBox* dialog(const char* name) const
    {
        // Only the first child of that name is looked at, and a hidden one counts as no dialog. A
        // closed box that still exists could therefore mask a new one, which is why the tests
        // settle between a dismissal and the next press.
        QMessageBox* box = view->findChild<QMessageBox*>(QString::fromLatin1(name));
        return box && box->isVisible() ? box : nullptr;
    }

    std::shared_ptr<FakeModelsPageBackend> backend = std::make_shared<FakeModelsPageBackend>();
    std::unique_ptr<ModelsView> view;
};

TEST_F(ModelsViewTest, ShowsEveryModelWithItsStateAndTheRowTexts)
{
    partlyInstalled();
    show();

    const QStringList page = textsIn(view.get());
    for (const char* text :
         {"Whisper (sherpa-onnx)", "NVIDIA (sherpa-onnx)", "Système", "Reconnaissance système (PocketSphinx)",
          "Intégré à l'application — rien à télécharger.", "Supprimer tous les modèles locaux",
          "Multilingues, très rapides. Modèles téléchargés au premier usage. Nemotron se choisit "
          "dans un mode via le fournisseur NVIDIA ; sa fenêtre d'analyse se règle dans l'éditeur de "
          "mode.",
          "Transcription hors-ligne, aucune clé requise. Le modèle est optimisé pour la machine après "
          "le téléchargement (une seule fois)."})
        EXPECT_TRUE(page.contains(QString::fromUtf8(text))) << text;

    const auto& catalogue = WhisperModel::catalogue();
    const QStringList first = textsIn(rowOf(QStringLiteral("whisper:") + catalogue[0].variant));
    EXPECT_TRUE(first.contains(catalogue[0].name));
    EXPECT_TRUE(first.contains(QString::number(catalogue[0].sizeMB) + QStringLiteral(" Mo")));
    EXPECT_TRUE(first.contains(catalogue[0].description));
    EXPECT_TRUE(first.contains(QStringLiteral("Supprimer ce modèle")));
    EXPECT_NE(rowOf(QStringLiteral("whisper:") + catalogue[0].variant)->findChild<QLabel*>(QStringLiteral("installed")),
              nullptr);

    QWidget* downloading = rowOf(QStringLiteral("whisper:") + catalogue[1].variant);
    ASSERT_NE(downloading->findChild<QProgressBar*>(), nullptr);
    // The bar counts in thousandths: a progress of 0.4 reads 400.
    EXPECT_EQ(downloading->findChild<QProgressBar*>()->value(), 400);
    EXPECT_TRUE(textsIn(downloading).contains(QStringLiteral("Annuler le téléchargement")));
    EXPECT_FALSE(textsIn(downloading).contains(QStringLiteral("Téléchargement…"))) << "no text on a Whisper row";
    // Optimising wins over a progress still listed.
    EXPECT_TRUE(
        textsIn(rowOf(QStringLiteral("whisper:") + catalogue[2].variant)).contains(QStringLiteral("Optimisation…")));
    // A failed Whisper row goes back to the plain download button, while a failed NVIDIA row
    // offers "Réessayer".
    EXPECT_TRUE(
        textsIn(rowOf(QStringLiteral("whisper:") + catalogue[3].variant)).contains(QStringLiteral("Télécharger")));
    QLabel* error = view->findChild<QLabel*>(QStringLiteral("whisperError:") + catalogue[3].variant);
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("Le téléchargement a échoué (réseau)."));

    struct RowCase {
        const char* row;
        std::vector<const char*> texts;
    };
    // Each row stands for one state set by partlyInstalled(): on disk, downloading, failed,
    // optimising, and installed for one window only. The multilingual row expects "Optimisation…"
    // although a progress of 0.7 is also set.
    const std::vector<RowCase> rows = {
        {"package:parakeetV3",
         {"Parakeet v3", "Transcription", "parakeet-tdt-0.6b-v3 — multilingue (français inclus)",
          "Supprimer ce modèle"}},
        {"package:parakeetUnified",
         {"Parakeet Unified", "Transcription", "Expérimental", "anglais seulement — temps réel natif (~1,2 Go)",
          "Téléchargement…", "Annuler le téléchargement"}},
        {"package:nemotronLatin",
         {"Nemotron latin", "nemotron streaming — de, en, es, fr, it, pt (~620 Mo)",
          "Modèle illisible : encoder.int8.onnx", "Réessayer"}},
        {"package:nemotronMultilingual",
         {"Nemotron multilingue", "nemotron streaming — ~25 langues (~672 Mo)", "Optimisation…"}},
        {"package:nemotronEnglish",
         {"Nemotron (anglais)", "nemotron streaming EN — anglais seulement (~620 Mo par fenêtre)", "Fenêtres",
          "Supprimer ce modèle", "✓ 560 ms — latence minimale", "Télécharger 1120 ms — recommandé"}},
    };
    for (const RowCase& c : rows) {
        SCOPED_TRACE(c.row);
        QWidget* row = rowOf(QString::fromLatin1(c.row));
        ASSERT_NE(row, nullptr);
        const QStringList texts = textsIn(row);
        for (const char* text : c.texts)
            EXPECT_TRUE(texts.contains(QString::fromUtf8(text)))
                << text << "\n in: " << texts.join(" | ").toStdString();
        // contains compares whole strings, so "Télécharger 1120 ms — recommandé" in the window
        // menu does not count as a plain download.
        EXPECT_FALSE(texts.contains(QStringLiteral("Télécharger"))) << "no row here offers a plain download";
    }
    QWidget* english = rowOf(QStringLiteral("package:nemotronEnglish"));
    ASSERT_NE(menuItem(english, QStringLiteral("✓ 560 ms — latence minimale")), nullptr);
    // The installed window is ticked and cannot be triggered, so the menu offers no second
    // download of it.
    EXPECT_FALSE(menuItem(english, QStringLiteral("✓ 560 ms — latence minimale"))->isEnabled());
    // Every other window offered can be added from the same menu.
    EXPECT_EQ(textsIn(english).filter(QStringLiteral("Télécharger ")).size(),
              NemotronTranscriptionService::supportedChunkMs().size() - 1);

    // The picture the lead looks at.
    const QImage image = view->grab().toImage();
    ASSERT_FALSE(image.isNull());
    const QString png = TestEnvironment::root() + QStringLiteral("/models.png");
    ASSERT_TRUE(image.save(png));
    // A copy for people to look at, where they ask for one.
    const QString screens = qEnvironmentVariable("TIRN_SCREENSHOT_DIR");
    // The result of this save is not checked, so a copy that cannot be written does not fail the
    // test.
    if (!screens.isEmpty() && QDir().mkpath(screens))
        image.save(screens + QStringLiteral("/models.png"));
    EXPECT_TRUE(backend->calls.isEmpty()) << "showing the page starts nothing";
}

TEST_F(ModelsViewTest, AWhisperModelIsDeletedOnTheFirstPressWithoutADialog)
{
    backend->whisper[0].downloaded = true;
    show();
    QAbstractButton* trash = buttonIn(rowOf(QStringLiteral("whisper:") + WhisperModel::catalogue()[0].variant),
                                      QStringLiteral("Supprimer ce modèle"));
    ASSERT_NE(trash, nullptr);
    trash->click();
    settle();
    EXPECT_EQ(backend->calls, QStringList{QStringLiteral("deleteWhisper ") + WhisperModel::catalogue()[0].variant});
    // Any message box counts here, under any name and even hidden, which dialog() would not
    // report.
    EXPECT_EQ(view->findChild<QMessageBox*>(), nullptr);
}

TEST_F(ModelsViewTest, AnNvidiaModelIsDeletedOnlyOnceConfirmedAndCancelDeletesNothing)
{
    backend->onDisk.insert(Model::parakeetV3);
    backend->windows.insert({Model::nemotronEnglish, 2240});
    show();

    press(rowOf(QStringLiteral("package:parakeetV3")), QStringLiteral("Supprimer ce modèle"));
    settle();
    QMessageBox* box = dialog("confirmDelete");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Supprimer ce modèle ?"));
    EXPECT_EQ(box->informativeText(),
              QStringLiteral("Seul « Parakeet v3 » sera supprimé de cet ordinateur (les autres "
                             "modèles NVIDIA sont conservés). Tu pourras le retélécharger plus "
                             "tard."));
    // The page remembers the model's shown name while the question is open; each way of closing
    // the box must clear it.
    EXPECT_EQ(view->pendingDeleteName(), std::optional<QString>(QStringLiteral("Parakeet v3")));
    press(box, QStringLiteral("Annuler"));
    settle();
    EXPECT_TRUE(backend->calls.isEmpty());
    EXPECT_FALSE(view->pendingDeleteName());
    EXPECT_EQ(dialog("confirmDelete"), nullptr);

    // Dismissed another way: still nothing.
    press(rowOf(QStringLiteral("package:parakeetV3")), QStringLiteral("Supprimer ce modèle"));
    settle();
    ASSERT_NE(dialog("confirmDelete"), nullptr);
    // reject() closes the box without a button being clicked, so the page must treat the lack of
    // an answer as a refusal.
    dialog("confirmDelete")->reject();
    settle();
    EXPECT_TRUE(backend->calls.isEmpty());
    EXPECT_FALSE(view->pendingDeleteName());

    // A new press asks again, with the new model's name; confirming deletes that model.
    press(rowOf(QStringLiteral("package:nemotronEnglish")), QStringLiteral("Supprimer ce modèle"));
    settle();
    // Looked up afresh, because the earlier pointer belongs to a box that was already dismissed.
    box = dialog("confirmDelete");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("« Nemotron (anglais) »")));
    press(box, QStringLiteral("Supprimer"));
    settle();
    // The list holds this one call only, so the two dismissed questions deleted nothing later
    // either.
    EXPECT_EQ(backend->calls, QStringList{QStringLiteral("deleteModel nemotronEnglish")});
    EXPECT_FALSE(view->pendingDeleteName());
}

TEST_F(ModelsViewTest, DeletingEverythingAsksFirstAndCancelDeletesNothing)
{
    show();
    auto* deleteAll = view->findChild<QPushButton*>(QStringLiteral("deleteAll"));
    ASSERT_NE(deleteAll, nullptr);
    deleteAll->click();
    settle();
    QMessageBox* box = dialog("confirmDeleteAll");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(view->isConfirmingDeleteAll());
    EXPECT_EQ(box->text(), QStringLiteral("Supprimer tous les modèles locaux ?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("Ils se retéléchargeront au prochain usage."));
    press(box, QStringLiteral("Annuler"));
    settle();
    EXPECT_TRUE(backend->calls.isEmpty());
    EXPECT_FALSE(view->isConfirmingDeleteAll());

    // The same button again: a cancelled question must not keep the next one from opening.
    deleteAll->click();
    settle();
    // No null check is needed, as press reports a missing dialog as a failure.
    press(dialog("confirmDeleteAll"), QStringLiteral("Supprimer"));
    settle();
    EXPECT_EQ(backend->calls, QStringList{QStringLiteral("deleteAll")});
    EXPECT_FALSE(view->isConfirmingDeleteAll());
}

TEST_F(ModelsViewTest, EachActionIsOneCallIntoTheEngines)
{
    backend->states[Model::nemotronLatin] = EngineModelState::failed(QStringLiteral("x"));
    backend->states[Model::nemotronEnglish] = EngineModelState::failed(QStringLiteral("y"));
    backend->states[Model::parakeetUnified] = EngineModelState::downloading();
    backend->states[Model::nemotronMultilingual] = EngineModelState::notLoaded();
    backend->whisper[1].progress = 0.5;
    // Stored before the page is built, so the first retry finds a window of 560.
    SharedDefaults::setInteger(qint64(560), SharedDefaultsKey::nemotronChunkMs);
    show();

    // The stored window when there is one, else 1120 ms.
    press(rowOf(QStringLiteral("package:nemotronEnglish")), QStringLiteral("Réessayer"));
    // Clears the setting, so the next retry falls back to 1120 and no later test inherits the 560.
    SharedDefaults::setInteger(std::nullopt, SharedDefaultsKey::nemotronChunkMs);
    backend->announce();
    settle();
    press(rowOf(QStringLiteral("package:nemotronLatin")), QStringLiteral("Réessayer"));
    press(rowOf(QStringLiteral("package:parakeetV3")), QStringLiteral("Télécharger"));
    press(rowOf(QStringLiteral("package:parakeetUnified")), QStringLiteral("Annuler le téléchargement"));
    // The setting is empty by now, so the 560 recorded for this model can only come from the
    // chosen menu item.
    QAction* window = menuItem(rowOf(QStringLiteral("package:nemotronMultilingual")),
                               QStringLiteral("Télécharger 560 ms — latence minimale"));
    ASSERT_NE(window, nullptr);
    window->trigger();
    const QString whisper = WhisperModel::catalogue()[1].variant;
    press(rowOf(QStringLiteral("whisper:") + whisper), QStringLiteral("Annuler le téléchargement"));
    press(rowOf(QStringLiteral("whisper:") + WhisperModel::catalogue()[0].variant), QStringLiteral("Télécharger"));
    settle();
    // The order is that of the presses. The last part of a load call is the window, with "-" for
    // Parakeet v3, which is loaded without one.
    EXPECT_EQ(backend->calls,
              (QStringList{"load nemotronEnglish 560", "load nemotronLatin 1120", "load parakeetV3 -",
                           "cancel parakeetUnified", "load nemotronMultilingual 560", "cancelWhisper " + whisper,
                           "downloadWhisper " + WhisperModel::catalogue()[0].variant}));
}

TEST_F(ModelsViewTest, TheRowsFollowTheEnginesAndTheStore)
{
    backend->whisper[3].error = QStringLiteral("échec");
    show();
    const QString variant = WhisperModel::catalogue()[3].variant;
    // This pointer is used again after the redraw, so the test also needs the page to hide the
    // label and not to delete it.
    QLabel* error = view->findChild<QLabel*>(QStringLiteral("whisperError:") + variant);
    ASSERT_TRUE(error->isVisible());

    // A new download clears the error in the store and reports progress.
    backend->whisper[3].error.reset();
    backend->whisper[3].progress = 0.25;
    backend->states[Model::parakeetV3] = EngineModelState::downloading();
    backend->progress[Model::parakeetV3] = 0.1;
    backend->announce();
    settle();
    EXPECT_FALSE(error->isVisible());
    ASSERT_NE(rowOf(QStringLiteral("whisper:") + variant)->findChild<QProgressBar*>(), nullptr);
    QProgressBar* bar = rowOf(QStringLiteral("package:parakeetV3"))->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->value(), 100);

    // Progress moves the same bar; the end of the load shows the model installed.
    backend->progress[Model::parakeetV3] = 0.6;
    backend->announce();
    settle();
    // Comparing the pointers shows that progress updates the existing bar; a row rebuilt on each
    // notice would bring a new one.
    EXPECT_EQ(rowOf(QStringLiteral("package:parakeetV3"))->findChild<QProgressBar*>(), bar);
    EXPECT_EQ(bar->value(), 600);
    // Only the state changes, with nothing added to onDisk and the progress of 0.6 left in place:
    // ready alone must make the row read as installed.
    backend->states[Model::parakeetV3] = EngineModelState::ready();
    backend->announce();
    settle();
    EXPECT_TRUE(textsIn(rowOf(QStringLiteral("package:parakeetV3"))).contains(QStringLiteral("Supprimer ce modèle")));
}

} // namespace

// A failure's cause can be long (a path, a server's answer): the page shows it whole, under a
// title like the other pages'.
TEST_F(ModelsViewTest, LongErrorsWrapAndShowEveryLineUnderThePageTitle)
{
    const QString longMessage = QStringLiteral(
        "Le téléchargement a échoué : le serveur a répondu par une erreur inattendue pendant la lecture du fichier "
        "encoder.int8.onnx, la connexion a été fermée avant la fin et le fichier partiel a été retiré du disque ; "
        "réessaie plus tard ou vérifie la connexion. Si l'erreur revient, supprime le dossier du modèle depuis cette "
        "page puis relance le téléchargement complet : les fichiers déjà présents seront vérifiés un par un avant "
        "d'être gardés, et ceux qui ne correspondent pas à la somme de contrôle publiée seront téléchargés de "
        "nouveau.");
    backend->whisper[3].error = longMessage;
    backend->states[Model::nemotronLatin] = EngineModelState::failed(longMessage);
    show();
    settle();

    QLabel* title = view->findChild<QLabel*>(QStringLiteral("pageTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Modèles"));
    EXPECT_TRUE(title->isVisible());

    QLabel* whisperError =
        view->findChild<QLabel*>(QStringLiteral("whisperError:") + WhisperModel::catalogue()[3].variant);
    QLabel* failure = rowOf(QStringLiteral("package:nemotronLatin"))->findChild<QLabel*>(QStringLiteral("failure"));
    for (QLabel* label : {whisperError, failure}) {
        ASSERT_NE(label, nullptr);
        ASSERT_TRUE(label->isVisible());
        EXPECT_EQ(label->text(), longMessage);
        // The height the wrapped text takes at the label's present width, which is what the layout
        // has to grant.
        const int needed = label->heightForWidth(label->width());
        // Guards the case itself: if the text fitted on two lines, the height check below would
        // prove little.
        EXPECT_GT(needed, 2 * label->fontMetrics().lineSpacing()) << "the case needs several lines";
        EXPECT_GE(label->height(), needed) << qPrintable(label->objectName());
    }
}

// A failure reads the same on every row, Whisper's and NVIDIA's alike: in red under the row's
// title and control, across the row's whole width, while the row's control offers to try again.
TEST_F(ModelsViewTest, AFailureShowsTheSameWayOnEveryRow)
{
    const QString cause = QStringLiteral("Pas de connexion Internet : le modèle n'a pas pu être téléchargé. Vérifie "
                                         "la connexion, puis réessaie.");
    backend->whisper[3].error = cause;
    backend->states[Model::nemotronLatin] = EngineModelState::failed(cause);
    backend->states[Model::parakeetV3] = EngineModelState::failed(cause);
    // Built here and not through show(), because the loop below sets the sizes.
    view = std::make_unique<ModelsView>(backend);
    view->show();

    const struct {
        QString row;
        QString retry;
    } rows[] = {
        {QStringLiteral("whisper:") + WhisperModel::catalogue()[3].variant, QStringLiteral("Télécharger")},
        {QStringLiteral("package:nemotronLatin"), QStringLiteral("Réessayer")},
        {QStringLiteral("package:parakeetV3"), QStringLiteral("Réessayer")},
    };
    // Two widths, since the wrapped message can change height with the width and must stay below
    // the button in both.
    for (const QSize& size : {QSize(1080, 700), QSize(900, 579)}) {
        view->resize(size);
        // The layout has to run before positions are read, or they could be those of the former
        // size.
        settle();
        for (const auto& c : rows) {
            SCOPED_TRACE(c.row.toStdString() + " at " + std::to_string(size.width()));
            QWidget* row = rowOf(c.row);
            ASSERT_NE(row, nullptr);
            QLabel* failure = nullptr;
            // Searched by text, as the Whisper label and the NVIDIA labels have different object
            // names; finding it under row also proves it belongs to the row.
            for (QLabel* label : row->findChildren<QLabel*>())
                if (label->text() == cause)
                    failure = label;
            ASSERT_NE(failure, nullptr) << "the cause is told within its row";
            EXPECT_TRUE(failure->isVisible());
            QAbstractButton* retry = buttonIn(row, c.retry);
            ASSERT_NE(retry, nullptr);
            // Positions are relative to each widget's parent, so both are mapped to the row before
            // they are compared.
            const QRect line(failure->mapTo(row, QPoint(0, 0)), failure->size());
            const QRect button(retry->mapTo(row, QPoint(0, 0)), retry->size());
            // QRect::bottom() is top plus height minus one: a button at 0 with height 30 ends at
            // 29, so a message starting at 30 passes and any overlap fails.
            EXPECT_GT(line.top(), button.bottom()) << "under the row's control";
            EXPECT_EQ(line.left(), 0) << "from the row's left edge";
            EXPECT_EQ(line.width(), row->width()) << "across the whole row";
        }
    }
}
