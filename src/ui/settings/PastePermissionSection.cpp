/*
 * Shows whether pasting at the cursor is possible, as an icon, a sentence and a button that
 * appears only when it is not. The answer comes from the callback given at construction, asked in
 * refresh and on a click of the button. Only refresh turns that answer into a new status through
 * showTrust; a click just shows or hides the explanation.
 */
#include "ui/settings/PastePermissionSection.h"

#include "base/Localization.h"
#include "ui/common/SymbolPainter.h"
#include "ui/common/WrappedLabel.h"
#include "ui/settings/SettingsSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tirn {

// Does not call isTrusted: the owner has to call refresh to get the real state. The callback must
// not be empty, as it is called without a test.
PastePermissionSection::PastePermissionSection(std::function<bool()> isTrusted, QWidget* parent)
    : QWidget(parent), m_isTrusted(std::move(isTrusted))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    m_icon = new QLabel(this);
    m_text = new WrappedLabel(QString(), this);
    m_allow = new QPushButton(L("Autoriser…"), this);
    status->addWidget(m_icon, 0, Qt::AlignTop);
    status->addWidget(m_text, 1);
    status->addWidget(m_allow, 0, Qt::AlignTop);
    column->addLayout(status);
    m_explanation = SettingsSection::captionLabel(QString(), this);
    m_explanation->setWordWrap(true);
    m_explanation->hide();
    column->addWidget(m_explanation);
    connect(m_allow, &QPushButton::clicked, this, &PastePermissionSection::requestAccessibility);
    // Not granted until the first refresh has asked.
    showTrust(false);
}

void PastePermissionSection::refresh()
{
    // An explanation from an earlier click may no longer hold, so each new reading starts without
    // it.
    m_explanation->hide();
    showTrust(m_isTrusted());
}

void PastePermissionSection::requestAccessibility()
{
    if (m_isTrusted()) {
        m_explanation->hide();
        return;
    }
    m_explanation->setText(
        L("Le collage au curseur demande une session X11 (ou XWayland) dont le serveur offre l'extension XTEST. "
          "Ouvre une session X11, ou lance Tirn sous XWayland (QT_QPA_PLATFORM=xcb), puis rouvre les réglages."));
    m_explanation->show();
}

QString PastePermissionSection::statusText() const
{
    return m_text->text();
}

QString PastePermissionSection::explanation() const
{
    // isHidden tells whether the label itself was hidden, not whether it is on screen, so the text
    // is reported even while the surrounding window is closed.
    return m_explanation->isHidden() ? QString() : m_explanation->text();
}

void PastePermissionSection::showTrust(bool granted)
{
    m_granted = granted;
    const QColor color = granted ? SettingsSection::green() : SettingsSection::orange();
    // Drawn for the screen's pixel ratio at the time of the call; the pixmap is renewed only by
    // the next showTrust.
    m_icon->setPixmap(
        SymbolPainter::pixmap(granted ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill"),
                              16, color, devicePixelRatioF()));
    m_text->setText(granted ? L("Collage au curseur disponible (X11, XTEST) — le texte se colle au curseur.")
                            : L("Sans X11 ni XTEST, le texte va au presse-papiers (Ctrl+V manuel)."));
    m_allow->setVisible(!granted);
}

} // namespace tirn
