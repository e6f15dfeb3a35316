#pragma once

#include "platform/FileChooser.h"

#include <QObject>
#include <QTimer>

namespace tirn {

// No chooser of the desktop's: every question stays to be asked, by the program's own window.
class NullFileChooser : public FileChooser {
public:
    void ask(const Question&, QObject* context, std::function<void(const Answer&)> answered) override
    {
        QTimer::singleShot(0, context, [answered = std::move(answered)] { answered(Answer{}); });
    }
};

} // namespace tirn
