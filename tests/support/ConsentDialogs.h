#pragma once

// Widgets only: for test programs that link the screens and run a QApplication.
#include "base/SettingsSuite.h"
#include "speech/ThirdPartyConsentCenter.h"
#include "support/Await.h"
#include "ui/consent/ConsentDialog.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>

#include <memory>
#include <optional>

namespace tirn::test {

// The consent questions on screen now.
inline QList<ConsentDialog*> visibleConsentDialogs()
{
    QList<ConsentDialog*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<ConsentDialog*>(w); dialog && dialog->isVisible())
            found << dialog;
    return found;
}

// Waits for exactly one question on screen whose buttons answer; null otherwise.
inline ConsentDialog* waitForArmedConsentDialog(std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    ConsentDialog* dialog = nullptr;
    spinUntil(
        [&] {
            const auto open = visibleConsentDialogs();
            dialog = open.size() == 1 && open.first()->isArmed() ? open.first() : nullptr;
            return dialog != nullptr;
        },
        limit);
    return dialog;
}

// A press and release of the left button in the middle of `button`, as the pointer gives
// them to the widget.
inline void pressButton(QPushButton* button)
{
    const QPointF centre = QRectF(button->rect()).center();
    const QPointF global = button->mapToGlobal(centre);
    QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(button, &release);
}

// The vendors stored as granted in the application-group settings.
inline QStringList storedConsentGrants()
{
    return SettingsSuite::group()
        ->stringArray(QString::fromLatin1(ThirdPartyConsentCenter::grantedVendorsKey))
        .value_or(QStringList());
}

// The answer of one request's consent: empty while it waits, then true when the request may
// go on and false when it was refused.
using ConsentOutcome = std::shared_ptr<std::optional<bool>>;

inline QCoro::Task<> runConsentRequest(ConsentVendor vendor, ConsentOutcome outcome)
{
    auto consent = co_await ThirdPartyConsentCenter::shared().ensureConsent(vendor);
    *outcome = consent.has_value();
}

// Asks for consent to `vendor` in the background, as a request about to send would.
inline ConsentOutcome startConsentRequest(ConsentVendor vendor)
{
    auto outcome = std::make_shared<std::optional<bool>>();
    QCoro::Task<> detached = runConsentRequest(vendor, outcome);
    Q_UNUSED(detached);
    return outcome;
}

} // namespace tirn::test
