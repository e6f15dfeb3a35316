#include "ui/common/SymbolIcons.h"

#include "ui/common/SymbolPainter.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QSvgRenderer>

// The screens' resources live in a static library: referencing their initialiser keeps the
// linker from dropping them.
static void initUiResources() { Q_INIT_RESOURCE(resources); }

namespace tirn {

void SymbolIcons::ensureResources()
{
    static const bool done = (initUiResources(), true);
    Q_UNUSED(done);
}

QString SymbolIcons::themeName(const QString& symbolName)
{
    static const QHash<QString, QString> names = {
        {"mic.fill", "audio-input-microphone"},
        {"record.circle.fill", "media-record"},
        {"doc.on.doc", "edit-copy"},
        {"trash", "edit-delete"},
        {"gearshape", "preferences-system"},
        {"square.and.arrow.down", "document-save"},
        {"arrow.clockwise", "view-refresh"},
        {"xmark", "window-close"},
        {"checkmark", "object-select"},
        {"plus", "list-add"},
        {"minus", "list-remove"},
        {"magnifyingglass", "edit-find"},
        {"note.text", "text-x-generic"},
        {"book", "accessories-dictionary"},
        {"chart.bar", "office-chart-bar"},
        {"clock", "document-open-recent"},
    };
    const auto known = names.constFind(symbolName);
    if (known != names.constEnd())
        return *known;
    return symbolicName(symbolName).value_or(symbolName);
}

std::optional<QString> SymbolIcons::symbolicName(const QString& symbolName)
{
    // The mode and preset symbols: the nearest one-colour icon of the freedesktop names
    // that the common themes carry, so that it takes the badge's colour.
    static const QHash<QString, QString> names = {
        {"waveform", "audio-x-generic-symbolic"}, {"book", "accessories-dictionary-symbolic"},
        {"magnifyingglass", "edit-find-symbolic"}, {"chart.bar", "x-office-spreadsheet-symbolic"},
        {"clock", "preferences-system-time-symbolic"}, {"waveform.circle", "audio-x-generic-symbolic"},
        {"waveform.path", "multimedia-volume-control-symbolic"},
        {"waveform.path.ecg", "emblem-synchronizing-symbolic"}, {"mic", "audio-input-microphone-symbolic"},
        {"mic.circle", "audio-input-microphone-symbolic"}, {"mic.badge.plus", "microphone-sensitivity-high-symbolic"},
        {"bubble.left", "chat-message-new-symbolic"}, {"bubble.right", "chat-message-new-symbolic"},
        {"text.bubble", "chat-message-new-symbolic"}, {"quote.bubble", "chat-message-new-symbolic"},
        {"doc.text", "x-office-document-symbolic"}, {"doc.plaintext", "text-x-generic-symbolic"},
        {"doc.richtext", "format-text-rich-symbolic"}, {"doc.on.clipboard", "edit-paste-symbolic"},
        {"list.bullet", "view-list-bullet-symbolic"}, {"list.bullet.rectangle", "view-list-symbolic"},
        {"checklist", "view-list-ordered-symbolic"}, {"textformat", "font-x-generic-symbolic"},
        {"number", "input-dialpad-symbolic"}, {"pencil", "document-edit-symbolic"},
        {"pencil.tip", "document-edit-symbolic"}, {"scribble", "applications-graphics-symbolic"},
        {"highlighter", "format-text-underline-symbolic"}, {"text.justify", "format-justify-fill-symbolic"},
        {"book.closed", "accessories-dictionary-symbolic"}, {"books.vertical", "x-office-address-book-symbolic"},
        {"bookmark", "user-bookmarks-symbolic"}, {"brain", "applications-science-symbolic"},
        {"brain.head.profile", "applications-science-symbolic"}, {"lightbulb", "dialog-information-symbolic"},
        {"translate", "preferences-desktop-locale-symbolic"}, {"envelope", "mail-unread-symbolic"},
        {"paperplane", "mail-send-symbolic"}, {"tray", "mail-read-symbolic"},
        {"message", "chat-message-new-symbolic"}, {"message.fill", "chat-message-new-symbolic"},
        {"phone", "phone-symbolic"}, {"phone.fill", "call-start-symbolic"}, {"video", "camera-video-symbolic"},
        {"bell", "preferences-system-notifications-symbolic"},
        {"bell.fill", "preferences-system-notifications-symbolic"}, {"megaphone", "audio-speakers-symbolic"},
        {"at", "mail-message-new-symbolic"}, {"person", "avatar-default-symbolic"},
        {"person.2", "system-users-symbolic"}, {"person.crop.circle", "user-info-symbolic"},
        {"briefcase", "preferences-desktop-apps-symbolic"}, {"house", "user-home-symbolic"},
        {"building.2", "network-workgroup-symbolic"}, {"building.columns", "network-server-symbolic"},
        {"car", "find-location-symbolic"}, {"airplane", "airplane-mode-symbolic"}, {"map", "mark-location-symbolic"},
        {"location", "location-services-active-symbolic"}, {"globe", "web-browser-symbolic"},
        {"globe.americas", "web-browser-symbolic"}, {"network", "network-wired-symbolic"},
        {"link", "insert-link-symbolic"}, {"terminal", "utilities-terminal-symbolic"},
        {"curlybraces", "text-x-generic-symbolic"},
        {"chevron.left.forwardslash.chevron.right", "applications-engineering-symbolic"},
        {"cpu", "computer-symbolic"}, {"creditcard", "auth-smartcard-symbolic"},
        {"dollarsign.circle", "accessories-calculator-symbolic"}, {"cart", "system-software-install-symbolic"},
        {"chart.pie", "x-office-presentation-symbolic"},
        {"chart.line.uptrend.xyaxis", "x-office-spreadsheet-symbolic"}, {"calendar", "x-office-calendar-symbolic"},
        {"calendar.badge.clock", "appointment-soon-symbolic"}, {"alarm", "alarm-symbolic"},
        {"timer", "task-due-symbolic"}, {"flag", "emoji-flags-symbolic"}, {"flag.checkered", "emoji-flags-symbolic"},
        {"tag", "bookmark-new-symbolic"}, {"leaf", "emoji-nature-symbolic"}, {"flame", "dialog-warning-symbolic"},
        {"bolt", "thunderbolt-symbolic"}, {"drop", "weather-showers-symbolic"},
        {"moon", "weather-clear-night-symbolic"}, {"sun.max", "weather-clear-symbolic"},
        {"cloud", "weather-overcast-symbolic"}, {"snowflake", "weather-snow-symbolic"},
        {"music.note", "emblem-music-symbolic"}, {"headphones", "audio-headphones-symbolic"},
        {"film", "video-x-generic-symbolic"}, {"camera", "camera-photo-symbolic"},
        {"photo", "image-x-generic-symbolic"}, {"gamecontroller", "input-gaming-symbolic"},
        {"paintbrush", "applications-graphics-symbolic"}, {"paintpalette", "preferences-color-symbolic"},
        {"gift", "package-x-generic-symbolic"}, {"trophy", "emoji-activities-symbolic"},
        {"crown", "starred-symbolic"}, {"sparkles", "starred-symbolic"}, {"sparkle", "star-new-symbolic"},
        {"figure.walk", "preferences-desktop-accessibility-symbolic"}, {"dumbbell", "emoji-activities-symbolic"},
        {"cross.case", "emblem-important-symbolic"}, {"pills", "emoji-objects-symbolic"},
        {"stethoscope", "emoji-body-symbolic"}, {"bed.double", "weather-clear-night-symbolic"},
        {"heart", "emote-love-symbolic"}, {"star", "starred-symbolic"}, {"fork.knife", "emoji-food-symbolic"},
        {"cup.and.saucer", "emoji-food-symbolic"}, {"key", "dialog-password-symbolic"},
        {"lock", "changes-prevent-symbolic"}, {"lock.fill", "changes-prevent-symbolic"},
        {"lock.shield", "security-high-symbolic"},
        // The sync folder stands in for the cloud drive these names draw.
        {"icloud.and.arrow.up", "document-send-symbolic"}, {"icloud.and.arrow.down", "folder-remote-symbolic"},
        {"icloud.slash", "network-offline-symbolic"}, {"key.icloud", "dialog-password-symbolic"},
        {"arrow.triangle.2.circlepath.icloud", "emblem-synchronizing-symbolic"},
        {"shield", "security-medium-symbolic"}, {"folder", "folder-symbolic"},
        {"archivebox", "package-x-generic-symbolic"}, {"tray.full", "mail-read-symbolic"},
        {"wrench.and.screwdriver", "applications-system-symbolic"}, {"hammer", "applications-engineering-symbolic"},
        {"hand.thumbsup", "emblem-ok-symbolic"}, {"face.smiling", "face-smile-symbolic"},
        {"eye", "view-reveal-symbolic"}, {"slash.circle", "action-unavailable-symbolic"},
        {"arrow.down.circle", "folder-download-symbolic"}, {"minus.circle.fill", "list-remove-symbolic"},
    };
    const auto found = names.constFind(symbolName);
    if (found == names.constEnd())
        return std::nullopt;
    return *found;
}

QString SymbolIcons::bundledPath(const QString& symbolName)
{
    ensureResources();
    const QString path = QStringLiteral(":/tirn/symbols/") + symbolName + QStringLiteral(".svg");
    return QFile::exists(path) ? path : QString();
}

QPixmap SymbolIcons::tinted(const QString& svgPath, int size, const QColor& color, qreal devicePixelRatio)
{
    QSvgRenderer renderer(svgPath);
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        renderer.render(&p);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(pixmap.rect(), color);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

bool SymbolIcons::paint(QPainter& painter, const QString& symbolName, const QRectF& rect, const QColor& color)
{
    if (symbolName.isEmpty() || rect.isEmpty())
        return false;
    if (SymbolPainter::knows(symbolName)) {
        SymbolPainter::paint(painter, symbolName, rect, color);
        return true;
    }
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const int side = qMax(1, qRound(qMin(rect.width(), rect.height())));
    const QRectF target(rect.center() - QPointF(side / 2.0, side / 2.0), QSizeF(side, side));
    const QString path = bundledPath(symbolName);
    if (!path.isEmpty()) {
        painter.drawPixmap(target, tinted(path, side, color, ratio), QRectF(0, 0, side * ratio, side * ratio));
        return true;
    }
    const QIcon themed = QIcon::fromTheme(symbolicName(symbolName).value_or(themeName(symbolName)));
    if (themed.isNull())
        return false;
    const int device = qMax(1, qRound(side * ratio));
    QPixmap pixmap = themed.pixmap(QSize(device, device));
    if (pixmap.isNull())
        return false;
    {
        QPainter tint(&pixmap);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(pixmap.rect(), color);
    }
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
    return true;
}

bool SymbolIcons::knows(const QString& symbolName)
{
    if (symbolName.isEmpty())
        return false;
    return SymbolPainter::knows(symbolName) || !bundledPath(symbolName).isEmpty() ||
           !QIcon::fromTheme(symbolicName(symbolName).value_or(themeName(symbolName))).isNull();
}

QPixmap SymbolIcons::glyph(const QString& symbolName, const QColor& color, int side, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, symbolName, QRectF(0, 0, side, side), color);
    return pixmap;
}

QIcon SymbolIcons::icon(const QString& symbolName)
{
    // Our own drawings first, in the text colours of the palette, so that every desktop
    // shows the same symbols; the icon theme only for names we do not draw.
    const QString path = bundledPath(symbolName);
    if (path.isEmpty())
        return QIcon::fromTheme(themeName(symbolName));
    const QPalette palette = QApplication::palette();
    const QColor normal = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor selected = palette.color(QPalette::Active, QPalette::HighlightedText);
    const QColor disabled = palette.color(QPalette::Disabled, QPalette::WindowText);
    QIcon icon;
    for (const int size : {16, 18, 24, 32, 48}) {
        for (const qreal ratio : {1.0, 2.0}) {
            icon.addPixmap(tinted(path, size, normal, ratio), QIcon::Normal);
            icon.addPixmap(tinted(path, size, selected, ratio), QIcon::Selected);
            icon.addPixmap(tinted(path, size, disabled, ratio), QIcon::Disabled);
        }
    }
    return icon;
}

} // namespace tirn
