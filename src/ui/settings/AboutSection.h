#pragma once

#include "ui/settings/SettingsSection.h"

#include <QUrl>

class QLabel;
class QPushButton;

namespace tirn {

// The version of this build, the release notes and the community's chat server. Main thread.
class AboutSection : public SettingsSection {
    Q_OBJECT
public:
    // The community's invitation address of this build (a build setting); empty: no link.
    static QUrl buildCommunityURL();

    explicit AboutSection(QWidget* parent = nullptr);
    AboutSection(const QUrl& communityURL, QWidget* parent = nullptr);

    QLabel* versionLabel() const { return m_version; }
    QPushButton* whatsNewButton() const { return m_whatsNew; }
    // Null when the build names no community address.
    QPushButton* communityLink() const { return m_community; }

Q_SIGNALS:
    void whatsNewRequested();

private:
    QLabel* m_version = nullptr;
    QPushButton* m_whatsNew = nullptr;
    QPushButton* m_community = nullptr;
};

} // namespace tirn
