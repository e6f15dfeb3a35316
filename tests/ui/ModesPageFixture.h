#pragma once

#include "base/SettingsSuite.h"
#include "dictation/AppModeTriggers.h"
#include "dictation/DictationTestFixture.h"
#include "model/store/ModelContainer.h"
#include "platform/null/NullFrontmostApplication.h"
#include "ui/common/SpeechModelChoice.h"
#include "ui/modes/ModeEditor.h"
#include "ui/modes/ModesView.h"

#include <QApplication>
#include <QProcess>

namespace tirn::test {

// The modes page over a real store file, a real dictation controller and this computer's
// trigger table over a desktop whose applications the test sets.
class ModesPageFixture : public DictationTestFixture {
protected:
    static constexpr const char* deviceID = "0A0B0C0D-1111-4222-8333-444455556666";

    NullFrontmostApplication frontmost;
    std::unique_ptr<AppModeTriggers> triggers;
    int saves = 0;

    void SetUp() override
    {
        DictationTestFixture::SetUp();
        SettingsSuite::standard().setString(QStringLiteral("murmelbrook.sync.deviceID"), QString::fromLatin1(deviceID));
        triggers = std::make_unique<AppModeTriggers>(frontmost);
        QObject::connect(container.get(), &ModelContainer::didSave, [this] { ++saves; });
    }

    // The run's model store and downloader: nothing is installed and nothing here downloads.
    virtual SpeechModelChoice models() { return SpeechModelChoice::shared(); }

    std::unique_ptr<ModesView> makePage()
    {
        auto page =
            std::make_unique<ModesView>(ModesView::Collaborators{context.get(), *triggers, models(), controller.get()});
        page->resize(980, 720);
        return page;
    }

    // What the sqlite3 program reads from the store file.
    QString sql(const QString& query) const { return storeSql(query); }

    static QString upper(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

    QString column(const std::shared_ptr<TranscriptionMode>& mode, const QString& name) const
    {
        return sql(QStringLiteral("SELECT %1 FROM TranscriptionMode WHERE id = '%2'").arg(name, upper(mode->id)));
    }

    // Lets deferred deletions and queued tasks run.
    static void settle() { spinFor(std::chrono::milliseconds(30)); }
};

} // namespace tirn::test
