/*
 * Lays out one row for a mode: its badge, then a line with the name, the active mark and the
 * trigger applications' icons, above a smaller line naming the speech model. The values are read
 * from the mode and the trigger table while the constructor runs.
 */
#include "ui/modes/ModeListRow.h"

#include "dictation/AppModeTriggers.h"
#include "model/TranscriptionMode.h"
#include "speech/local/WhisperModelStore.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/ModeIconBadge.h"
#include "ui/common/SymbolIcons.h"

#include <QDir>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace tirn {

namespace {

// An absolute path is loaded as a file, another name is looked up in the icon theme, and an empty
// name gives a null icon.
QIcon applicationIcon(const QString& name)
{
    if (name.isEmpty())
        return {};
    if (QDir::isAbsolutePath(name))
        return QIcon(name);
    return QIcon::fromTheme(name);
}

QFont caption(QFont font)
{
    // A 10-point font becomes 8.5 points.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

} // namespace

ModeListRow::ModeListRow(const TranscriptionMode& mode, bool active, const AppModeTriggers& triggers, QWidget* parent)
    : QWidget(parent), m_active(active)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(8);
    row->addWidget(ModeIconBadge::forMode(mode, 28, 7, this), 0, Qt::AlignVCenter);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    auto* first = new QHBoxLayout;
    first->setSpacing(5);
    auto* name = new ElidedLabel(mode.name, this);
    name->setObjectName(QStringLiteral("modeName"));
    first->addWidget(name);
    if (active) {
        auto* mark = new QLabel(this);
        mark->setObjectName(QStringLiteral("activeMark"));
        // The mark's size follows the caption font's height, so it grows with the text.
        const int side = QFontMetrics(caption(font())).height();
        mark->setPixmap(SymbolIcons::glyph(QStringLiteral("checkmark.circle.fill"),
                                           palette().color(QPalette::Highlight), side, devicePixelRatioF()));
        first->addWidget(mark);
    }
    const QStringList bound = triggers.bundleIDs(mode.id);
    // mid returns the whole list when it holds fewer than maxApps.
    m_apps = bound.mid(0, maxApps);
    for (const QString& bundleID : m_apps) {
        const QIcon icon = applicationIcon(triggers.appIcon(bundleID));
        // An application without an icon is left out but has used one of the maxApps places; none
        // further down the list replaces it.
        if (icon.isNull())
            continue;
        auto* app = new QLabel(this);
        app->setPixmap(icon.pixmap(QSize(15, 15)));
        app->setFixedSize(15, 15);
        app->setToolTip(triggers.displayName(bundleID));
        first->addWidget(app);
    }
    first->addStretch(1);
    lines->addLayout(first);
    auto* model = new QLabel(WhisperModelStore::displayName(mode.transcriptionModel), this);
    model->setFont(caption(model->font()));
    model->setForegroundRole(QPalette::PlaceholderText);
    lines->addWidget(model);
    row->addLayout(lines, 1);
}

} // namespace tirn
