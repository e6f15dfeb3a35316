// The audio file drop zone offscreen, with real drag-and-drop events and real files: one
// request per drop, none while busy, pipes and text files refused without blocking.
#include "ui/home/FileDropZone.h"

#include "support/Await.h"
#include "support/SpeechFixtures.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace std::chrono_literals;

namespace tirn {

namespace {

// Sends real drag events to an offscreen FileDropZone and records what reaches the callbacks it
// was given. The fixture installs a transcriber that only logs paths and a picker that only stores
// its completion, so a test plays the user's choice by calling pendingPicker. Files are really
// written under the test root, since the zone judges them by more than their names. Accepting a
// drop and acting on it are separate moments: dragAndDrop reports the first at once, while
// requests and errors are awaited by turning the event loop.
QString makePath(const QString& name)
{
    return QDir(test::TestEnvironment::root()).filePath(name);
}

// A failed write marks the test as failed but still returns the path, because gtest's ASSERT
// macros cannot be used in a function that returns a value.
QString wavFile(const QString& name)
{
    const QString path = makePath(name);
    EXPECT_TRUE(test::writeWav(path, test::speechSamples()));
    return path;
}

// The order of the paths is kept, which the test that expects the first of three files relies on.
QList<QUrl> urls(const QStringList& paths)
{
    QList<QUrl> list;
    for (const QString& p : paths)
        list << QUrl::fromLocalFile(p);
    return list;
}

class FileDropZoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        zone.resize(560, 90);
        zone.setTranscriber([this](const QString& path) { requests << path; });
        // No window opens here. The picker counts as open until a test calls the stored
        // completion, with a path or with nullopt for a cancel.
        zone.setFilePicker([this](QWidget*, std::function<void(std::optional<QString>)> done) {
            ++pickers;
            pendingPicker = std::move(done);
        });
        zone.show();
    }

    // Drags the files over the zone and drops them; true when the drop was accepted.
    bool dragAndDrop(const QStringList& paths)
    {
        // Both events only point to this data, so it has to outlive the two sendEvent calls.
        QMimeData data;
        data.setUrls(urls(paths));
        const QPoint at(40, 40);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&zone, &enter);
        // Read between the two events, because the drop ends the hover. sendEvent delivers
        // directly, so the state is already up to date.
        targetedWhileHovering = zone.isTargeted();
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&zone, &drop);
        // Acceptance says only that the zone took the drop. A text file is accepted too, and its
        // error comes later.
        return drop.isAccepted();
    }

    FileDropZone zone;
    QStringList requests;
    int pickers = 0;
    std::function<void(std::optional<QString>)> pendingPicker;
    bool targetedWhileHovering = false;
};

} // namespace

TEST_F(FileDropZoneTest, ThreeFilesDroppedAtOnceMakeOneRequestForTheFirst)
{
    const QString a = wavFile(QStringLiteral("a.wav"));
    const QString b = wavFile(QStringLiteral("b.wav"));
    const QString c = wavFile(QStringLiteral("c.wav"));
    EXPECT_TRUE(dragAndDrop({a, b, c}));
    EXPECT_TRUE(targetedWhileHovering);
    EXPECT_FALSE(zone.isTargeted());
    ASSERT_TRUE(test::spinUntil([&] { return !requests.isEmpty(); }, 10s));
    // The first request ends the wait above. These extra 300 ms give a request for b or c the time
    // to show up before the list is compared.
    test::spinFor(300ms);
    EXPECT_EQ(requests, QStringList{a});
    EXPECT_TRUE(zone.errorText().isEmpty());
}

TEST_F(FileDropZoneTest, DropsWhileTranscribingOrEnhancingAreRefusedAndSendNothing)
{
    const QString a = wavFile(QStringLiteral("a.wav"));
    for (RecordingState busy : {RecordingState::transcribing, RecordingState::enhancing}) {
        zone.setState(busy);
        EXPECT_TRUE(zone.isBusy());
        EXPECT_FALSE(dragAndDrop({a}));
    }
    // Requests arrive through the event loop, so an empty list proves nothing until the loop has
    // run for a while.
    test::spinFor(500ms);
    EXPECT_TRUE(requests.isEmpty());

    // Recording or preparing is not busy for the zone: the request goes on (the controller
    // ignores it then).
    zone.setState(RecordingState::recording);
    EXPECT_FALSE(zone.isBusy());
    EXPECT_TRUE(dragAndDrop({a}));
    EXPECT_TRUE(test::spinUntil([&] { return requests.size() == 1; }, 10s));
}

TEST_F(FileDropZoneTest, NonAudioFilesShowAnErrorAndAPipeNeverBlocksTheWindow)
{
    const QString text = makePath(QStringLiteral("notes.txt"));
    {
        // The inner scope closes the file, so its text is on disk before the drop.
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Rien à entendre ici.\n");
    }
    const QString fifo = makePath(QStringLiteral("tube.m4a"));
    // The pipe has an audio suffix, so its name alone does not give it away. It has no writer, and
    // a plain blocking open for reading would wait for one forever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    EXPECT_TRUE(dragAndDrop({text}));
    ASSERT_TRUE(test::spinUntil([&] { return !zone.errorText().isEmpty(); }, 10s));
    EXPECT_EQ(zone.errorText(), QStringLiteral("« notes.txt » n'est pas un fichier audio lisible."));

    EXPECT_TRUE(dragAndDrop({fifo}));
    // Waits for the pipe's own name, since an error still showing for notes.txt would satisfy a
    // simple test for some text.
    ASSERT_TRUE(test::spinUntil([&] { return zone.errorText().contains(QStringLiteral("tube.m4a")); }, 5s));
    EXPECT_TRUE(requests.isEmpty());

    // A good file afterwards goes through and clears the error.
    const QString a = wavFile(QStringLiteral("a.wav"));
    EXPECT_TRUE(dragAndDrop({a}));
    // Checked without turning the loop: the old error goes at the drop itself, before the request
    // is made.
    EXPECT_TRUE(zone.errorText().isEmpty());
    EXPECT_TRUE(test::spinUntil([&] { return requests == QStringList{a}; }, 10s));
}

TEST_F(FileDropZoneTest, APendingRequestOpensThePickerOnceAndNoneWhileBusy)
{
    bool pending = true;
    // The flag is passed by reference and comes back false, so one request cannot open a picker
    // twice.
    zone.consumePendingPicker(pending);
    EXPECT_FALSE(pending);
    EXPECT_EQ(pickers, 1);
    EXPECT_TRUE(zone.isPickerShown());
    // A second request while the picker is open does not stack another picker.
    pending = true;
    zone.consumePendingPicker(pending);
    EXPECT_FALSE(pending);
    EXPECT_EQ(pickers, 1);

    // Cancelled: nothing happens.
    pendingPicker(std::nullopt);
    EXPECT_FALSE(zone.isPickerShown());
    test::spinFor(200ms);
    EXPECT_TRUE(requests.isEmpty());

    // Busy: the request is consumed and no picker comes, now or later.
    zone.setState(RecordingState::transcribing);
    pending = true;
    zone.consumePendingPicker(pending);
    EXPECT_FALSE(pending);
    zone.setState(RecordingState::idle);
    // The flag is already false here, so going back to idle has no leftover request to act on.
    zone.consumePendingPicker(pending);
    EXPECT_EQ(pickers, 1);

    // No request: nothing.
    zone.consumePendingPicker(pending);
    EXPECT_EQ(pickers, 1);

    // A chosen file goes to the transcriber.
    const QString a = wavFile(QStringLiteral("a.wav"));
    // Opens the picker directly, without a flag. The count goes from 1 to 2, which also shows that
    // the earlier cancel left the zone able to ask again.
    zone.presentPicker();
    EXPECT_EQ(pickers, 2);
    pendingPicker(a);
    EXPECT_TRUE(test::spinUntil([&] { return requests == QStringList{a}; }, 10s));
}

TEST_F(FileDropZoneTest, BusyLook)
{
    const struct {
        RecordingState state;
        const char* symbol;
        bool busy;
    } cases[] = {
        {RecordingState::idle, "square.and.arrow.down.on.square", false},
        {RecordingState::preparing, "square.and.arrow.down.on.square", false},
        {RecordingState::recording, "square.and.arrow.down.on.square", false},
        {RecordingState::transcribing, "waveform", true},
        {RecordingState::enhancing, "waveform", true},
        {RecordingState::finished, "square.and.arrow.down.on.square", false},
    };
    for (const auto& c : cases) {
        zone.setState(c.state);
        EXPECT_EQ(zone.isBusy(), c.busy);
        EXPECT_EQ(zone.symbolName(), QString::fromLatin1(c.symbol));
        // The button is found by its text property among all child widgets, so its class does not
        // matter. If none matched, chooseVisible would stay false and the cases that are not busy
        // would fail.
        const auto buttons = zone.findChildren<QWidget*>();
        bool chooseVisible = false;
        for (QWidget* w : buttons)
            if (w->property("text").toString() == QStringLiteral("Choisir…"))
                chooseVisible = w->isVisible();
        EXPECT_EQ(chooseVisible, !c.busy);
    }
}

} // namespace tirn
