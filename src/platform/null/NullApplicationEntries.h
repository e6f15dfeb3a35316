/*
 * Answers lookups with an empty optional and listings with an empty list, whatever is asked; only
 * the icon query shapes its result after its input.
 */
#pragma once

#include "platform/ApplicationEntries.h"

namespace tirn {

// A session without application entries: windows are known only by their class.
class NullApplicationEntries : public ApplicationEntries {
public:
    std::optional<DesktopEntry> entry(const QString&) const override { return std::nullopt; }
    std::optional<QString> idForWindowClass(const QString&, const QString&) const override { return std::nullopt; }
    std::optional<DesktopEntry> entryForFile(const QString&) const override { return std::nullopt; }
    QStringList applicationFolders() const override { return {}; }
    QList<DesktopEntry> menuApplications() const override { return {}; }
    std::vector<QImage> iconImages(const QStringList& icons, const QString&, int) const override
    {
        // One null image per requested icon, so three names give three images and positions still
        // match the request.
        return std::vector<QImage>(size_t(icons.size()));
    }
};

} // namespace tirn
