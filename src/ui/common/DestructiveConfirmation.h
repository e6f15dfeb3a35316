#pragma once

#include <QString>

#include <functional>

class QAbstractButton;
class QMessageBox;
class QWidget;

namespace tirn {

// A window-modal question before something is removed: a title, a message, a destructive
// button and "Annuler", the default. It closes itself either way and deletes itself once
// closed. It takes no key until it has been on screen long enough to be read, and the arrows
// never move its focus (ui/common/QuestionKeyGuard).
class DestructiveConfirmation {
public:
    // `onCancel` also runs when the box is closed without a choice.
    static QMessageBox* open(QWidget* parent, const QString& title, const QString& message,
                             const QString& destructiveLabel, std::function<void()> onConfirm,
                             std::function<void()> onCancel = {});

    // Whether the box takes keys yet.
    static bool takesKeys(const QMessageBox* box);

    // The two buttons of a box `open` made (null for another box).
    static QAbstractButton* confirmButton(const QMessageBox* box);
    static QAbstractButton* cancelButton(const QMessageBox* box);
};

} // namespace tirn
