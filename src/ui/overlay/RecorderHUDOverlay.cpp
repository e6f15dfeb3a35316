/*
 * Connects the shared overlay window to a dictation controller. The first show runs bind, which
 * copies the controller's present state into the view and then links both ways: state and notice
 * changes go to the view, while cancel, mode and settings requests come back. Later shows only
 * place and raise the window. The window lives for the whole run, so the links hold the controller
 * through a QPointer and do nothing once it is gone.
 */
#include "ui/overlay/RecorderHUDOverlay.h"

#include "dictation/DictationController.h"
#include "model/TranscriptionMode.h"
#include "model/store/FetchDescriptor.h"
#include "model/store/ModelContext.h"
#include "platform/FrontmostApplication.h"
#include "ui/overlay/RecorderHUD.h"
#include "ui/overlay/RecorderHUDView.h"

#include <QPointer>

#include <memory>

namespace tirn {

RecorderHUDOverlay::RecorderHUDOverlay(const FrontmostApplication* frontmost, std::function<void()> openSettings)
    : m_frontmost(frontmost), m_openSettings(std::move(openSettings))
{
}

void RecorderHUDOverlay::show(DictationController& controller)
{
    const std::optional<QRect> workWindow = m_frontmost ? m_frontmost->activeWindowFrame() : std::nullopt;
    // The lambda's references need only last for this call: show runs it before returning, or not
    // at all.
    RecorderHUD::shared().show([this, &controller](RecorderHUDView& view) { bind(view, controller); }, workWindow);
}

void RecorderHUDOverlay::bind(RecorderHUDView& view, DictationController& controller)
{
    QPointer<DictationController> c(&controller);
    view.setPasteOutcome(controller.pasteOutcome());
    view.setState(controller.state());
    // The outcome goes in before the state, because entering the finished state speaks the label
    // at once and the label is made from the outcome.
    QObject::connect(&controller, &DictationController::stateChanged, &view, [c, &view](RecordingState state) {
        if (c)
            view.setPasteOutcome(c->pasteOutcome());
        view.setState(state);
    });
    // A refused press is answered aloud too, once as its notice comes (the overlay may come up
    // for the very press it answers); the paste under way is not an answer.
    auto busy = std::make_shared<bool>(false);
    const auto showNotice = [c, &view, busy] {
        if (!c)
            return;
        view.setNotice(c->workingNotice(true).value_or(QString()));
        if (c->busyNoticeShown() && !*busy)
            view.announce(DictationController::busyNoticeText(true));
        *busy = c->busyNoticeShown();
    };
    showNotice();
    QObject::connect(&controller, &DictationController::workingNoticeChanged, &view, showNotice);
    view.setLevelSource([c] { return c ? c->currentLevel() : 0.0f; });
    view.setModeItemsSource([c] {
        return c ? RecorderHUDView::modeItems(c->modelContext(), c->activeModeID()) : std::vector<HUDModeItem>{};
    });
    QObject::connect(&view, &RecorderHUDView::cancelRequested, &controller, [c] {
        if (c)
            c->cancel();
    });
    QObject::connect(&view, &RecorderHUDView::modeChosen, &controller, [c](const QUuid& id) {
        if (!c || !c->modelContext())
            return;
        // The modes are fetched again because the menu hands over only an id; when no mode has it
        // any more, the choice does nothing.
        auto modes = c->modelContext()->fetch<TranscriptionMode>();
        if (!modes)
            return;
        for (const auto& mode : *modes)
            if (mode->id == id)
                return c->selectMode(*mode);
    });
    // Copied so that the connection does not reach through this overlay object, which the view may
    // outlive.
    std::function<void()> openSettings = m_openSettings;
    QObject::connect(&view, &RecorderHUDView::settingsRequested, &view, [openSettings] {
        if (openSettings)
            openSettings();
    });
}

void RecorderHUDOverlay::hide()
{
    RecorderHUD::shared().hide();
}

void RecorderHUDOverlay::announce(const QString& text)
{
    RecorderHUD::shared().announce(text);
}

} // namespace tirn
