#include "ui/common/FileDialogs.h"

#include "platform/PlatformLoader.h"

namespace tirn {

FileQuestion* FileDialogs::ask(QWidget* parent, FileQuestion::Asked asked, FileQuestion::Answered answered)
{
    return new FileQuestion(parent, PlatformLoader::shared().fileChooser(), std::move(asked), std::move(answered));
}

FileWindow* FileDialogs::make(QWidget* parent, const QString& caption, FileWindow::Purpose purpose,
                              const QString& start, const QString& filter)
{
    return new FileWindow(parent, caption, purpose, start, filter);
}

} // namespace tirn
