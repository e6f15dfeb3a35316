/*
 * Builds the settings block with the selectable version, the release notes button and, if the
 * build has an address for it, the community link. The notes button only emits a signal, leaving
 * the display to whoever is connected, while the link opens the address itself.
 */
#include "ui/settings/AboutSection.h"

#include "base/Localization.h"
#include "core/LogUploader.h"
#include "ui/common/SymbolIcons.h"

#include <QDesktopServices>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

namespace tirn {

QUrl AboutSection::buildCommunityURL()
{
    // The macro must expand to a string literal, as `QStringLiteral` accepts nothing else.
    return QUrl(QStringLiteral(TIRN_COMMUNITY_URL));
}

AboutSection::AboutSection(QWidget* parent) : AboutSection(buildCommunityURL(), parent)
{
}

AboutSection::AboutSection(const QUrl& communityURL, QWidget* parent) : SettingsSection(L("À propos"), parent)
{
    auto* rows = new QWidget(this);
    auto* form = new QFormLayout(rows);
    form->setContentsMargins(0, 0, 0, 0);
    m_version = secondaryLabel(LogUploader::appVersion(), rows);
    m_version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(L("Version"), m_version);
    addRow(rows);

    m_whatsNew = new QPushButton(L("Nouveautés"), this);
    m_whatsNew->setFlat(true);
    m_whatsNew->setStyleSheet(QStringLiteral("text-align: left"));
    addRow(m_whatsNew);
    connect(m_whatsNew, &QPushButton::clicked, this, &AboutSection::whatsNewRequested);

    // The link is the last row, so returning here skips nothing else and leaves `m_community`
    // null.
    if (communityURL.isEmpty())
        return;
    m_community = new QPushButton(SymbolIcons::icon(QStringLiteral("bubble.left.and.bubble.right")),
                                  L("Rejoindre le Discord"), this);
    m_community->setFlat(true);
    m_community->setCursor(Qt::PointingHandCursor);
    m_community->setToolTip(communityURL.toString());
    m_community->setStyleSheet(QStringLiteral("text-align: left; color: palette(link)"));
    addRow(m_community);
    // The address is captured by value: the reference parameter may not outlive the constructor,
    // but the click comes later.
    connect(m_community, &QPushButton::clicked, this, [communityURL] { QDesktopServices::openUrl(communityURL); });
}

} // namespace tirn
