/*
 * Builds the phone-link page out of section widgets whose contents are read from the receiver. A
 * change signal from the receiver queues rebuild(), which throws the sections away and makes new
 * ones, so widgets hold no state worth keeping. The controls go the other way: they call the
 * receiver's setters and leave the display to the signal that follows. A one-second timer, running
 * only while the page is shown, rewrites the countdown label, closes an expired pairing window and
 * polls the paste permission. The countdown is worked out from m_now, so that member has to be
 * fresh before the text is made.
 */
#include "ui/phonelink/PhoneLinkView.h"

#include "base/Clock.h"
#include "dictation/TextInsertion.h"
#include "phonelink/PhoneLinkReceiver.h"
#include "platform/ServiceAdvertiser.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/PageScrollArea.h"
#include "ui/common/SymbolIcons.h"
#include "ui/settings/SettingsSection.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QPushButton>
#include <QVBoxLayout>

namespace tirn {

namespace {
// The label takes all the spare width, which pushes the value to the right edge at its own size. A
// null value leaves a row with the label alone. Both widgets become children of the row through
// its layout; the row itself has no parent until the caller places it.
QWidget* labelledRow(QWidget* label, QWidget* value)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label, 1);
    if (value)
        layout->addWidget(value);
    return row;
}

// A symbol followed by its text, both in the given colour; the symbol's name stays readable
// on the row for tests.
QWidget* symbolLabel(const QString& symbol, QLabel* label, const QColor& color = {})
{
    auto* row = new QWidget;
    row->setProperty("symbol", symbol);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* glyph = new QLabel;
    glyph->setFixedSize(16, 16);
    // Without a valid colour the glyph borrows the label's own text colour, so the two still
    // match; the palette is only overridden below when a colour was given.
    const QColor ink = color.isValid() ? color : label->palette().color(QPalette::WindowText);
    glyph->setPixmap(SymbolIcons::glyph(symbol, ink, 16, glyph->devicePixelRatioF()));
    // A fixed name lets the text be looked up inside the row whatever the row itself is called. It
    // replaces any name the caller had set on the label.
    label->setObjectName(QStringLiteral("text"));
    if (color.isValid()) {
        SettingsSection::setTextColor(glyph, color);
        SettingsSection::setTextColor(label, color);
    }
    layout->addWidget(glyph);
    layout->addWidget(label, 1);
    return row;
}

QWidget* symbolLabel(const QString& symbol, const QString& text, const QColor& color = {})
{
    return symbolLabel(symbol, new QLabel(text), color);
}

// This computer's addresses on the local networks, IPv4 first, for a phone that cannot find
// the announcement.
QStringList localAddresses()
{
    QStringList v4;
    QStringList v6;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        // An interface that is down cannot be reached, and a loopback address would lead the phone
        // back to itself.
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            // Link-local IPv6 addresses are left out because they mean nothing without the
            // interface they belong to, which a person typing the address on another device cannot
            // supply. Protocols other than IPv4 and IPv6 are dropped.
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol)
                v4.append(ip.toString());
            else if (ip.protocol() == QAbstractSocket::IPv6Protocol && !ip.isLinkLocal())
                v6.append(ip.toString());
        }
    }
    // Two lists keep IPv4 first even when the interfaces mix both kinds. The result is empty when
    // no interface qualifies, and receiverSection() has a text for that case.
    return v4 + v6;
}

QCheckBox* toggle(const QString& text, bool on)
{
    auto* box = new QCheckBox(text);
    // Set before the caller connects to toggled, so giving the box its starting state does not
    // call the receiver's setter.
    box->setChecked(on);
    return box;
}
} // namespace

PhoneLinkView::PhoneLinkView(PhoneLinkReceiver& receiver, QWidget* parent)
    : QWidget(parent), m_receiver(receiver), m_now(Clock::now())
{
    setWindowTitle(QStringLiteral("Tirn Helper"));
    // Read before the first rebuild(), since pastingSection() decides from it whether to show the
    // warning row. tick() compares later readings with this one.
    m_accessibilityGranted = TextInsertion::shared().isTrusted();
    // The sections keep the height they need, however many phones are paired.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("phoneLinkContent"));
    m_column = new QVBoxLayout(content);
    new PageScrollArea(content, this);
    // Only the interval is set here: showEvent() starts the timer and hideEvent() stops it.
    m_timer.setInterval(std::chrono::seconds(1));
    connect(&m_timer, &QTimer::timeout, this, &PhoneLinkView::tick);
    // The rebuild is queued, not run inside the signal. A click on a checkbox or button of this
    // page can be what changed the receiver, and rebuild() deletes that very widget: doing so
    // while its own signal is still being delivered would leave Qt working on a destroyed object.
    const auto later = [this] { QMetaObject::invokeMethod(this, &PhoneLinkView::rebuild, Qt::QueuedConnection); };
    connect(&m_receiver, &PhoneLinkReceiver::isEnabledChanged, this, later);
    connect(&m_receiver, &PhoneLinkReceiver::autoPasteChanged, this, later);
    connect(&m_receiver, &PhoneLinkReceiver::isRunningChanged, this, later);
    connect(&m_receiver, &PhoneLinkReceiver::pairingChanged, this, later);
    connect(&m_receiver, &PhoneLinkReceiver::pairedPhonesChanged, this, later);
    connect(&m_receiver, &PhoneLinkReceiver::lastReceivedChanged, this, later);
    // A failed announcement adds the address and port rows to the first section, so it needs a
    // rebuild like a change of property does.
    connect(&m_receiver.advertiser(), &ServiceAdvertiser::failed, this, later);
    rebuild();
}

QString PhoneLinkView::spacedCode(const QString& code)
{
    // Joining puts separators only between the characters: "1234" gives "1 2 3 4", with no space
    // at either end, and an empty code gives an empty string.
    QStringList digits;
    for (const QChar c : code)
        digits.append(QString(c));
    return digits.join(QLatin1Char(' '));
}

qint64 PhoneLinkView::remainingSeconds(const QDateTime& now, const QDateTime& until)
{
    // Whole seconds by integer division: 1999 ms left gives 1, 999 ms gives 0. Once the end is
    // 5000 ms past, the division gives -5 and the maximum turns it into 0.
    return std::max<qint64>(now.msecsTo(until) / 1000, 0);
}

void PhoneLinkView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The first tick comes one second after showing. A pairing window that ran out while the page
    // was hidden is closed by that tick, since nothing here watches the time in between.
    m_timer.start();
}

void PhoneLinkView::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

void PhoneLinkView::tick()
{
    // The countdown changes in place: a rebuild would swallow a click on the cancel button,
    // take the focus away and drop the code's selection. Closing the window rebuilds through
    // the receiver's signal.
    if (const std::optional<QDateTime> until = m_receiver.pairingUntil()) {
        // Kept in the member because countdownText() reads it, both here and in any rebuild before
        // the next tick.
        m_now = Clock::now();
        // Strictly later than the end, so the label can show 0 s during the last fraction of a
        // second before the window closes.
        if (m_now > *until)
            m_receiver.closePairingWindow();
        else if (m_countdown)
            m_countdown->setText(countdownText(*until));
    }
    // The permission is polled at each tick, as no signal for it is connected here. The page is
    // rebuilt only when the answer differs from the stored one, which keeps focus and selection
    // intact the rest of the time.
    const bool granted = TextInsertion::shared().isTrusted();
    const bool changed = granted != m_accessibilityGranted;
    // Stored before the rebuild, because pastingSection() reads the member and not the system.
    m_accessibilityGranted = granted;
    if (changed)
        rebuild();
}

QString PhoneLinkView::countdownText(const QDateTime& until) const
{
    // The seconds come from m_now and not from the clock, so the caller must have refreshed it.
    // With m_now 90.5 s before the end, the text says 90.
    return tr("Sur votre téléphone : Tirn › Réglages › Ordinateurs › « ") + m_receiver.helperName()
        + tr(" » › Jumeler, puis saisissez ce code. Expire dans ") + QString::number(remainingSeconds(m_now, until))
        + tr(" s.");
}

// Runs at once and deletes the current sections, so it must not be called directly from a signal
// of one of their widgets; the queued route set up in the constructor is for that.
void PhoneLinkView::rebuild()
{
    // takeAt() hands over the layout item but not the deletion of its widget, so both are deleted.
    // The closing stretch is an item without a widget, for which deleting null does nothing. The
    // old countdown label dies with its section, and the QPointer to it becomes null by itself.
    while (QLayoutItem* item = m_column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_column->addWidget(receiverSection());
    m_column->addWidget(pastingSection());
    m_column->addWidget(pairingSection());
    m_column->addWidget(phonesSection());
    // Null until a dictation has been received, in which case the page simply ends with the
    // phones.
    if (QWidget* last = lastSection())
        m_column->addWidget(last);
    // The stretch absorbs the spare height and keeps the sections together at the top. It is
    // removed with the rest by the next rebuild's loop.
    m_column->addStretch(1);
}

QWidget* PhoneLinkView::receiverSection()
{
    auto* section = new SettingsSection(QString());
    auto* enabled = toggle(tr("Recevoir les dictées du téléphone"), m_receiver.isEnabled());
    enabled->setObjectName(QStringLiteral("enabled"));
    connect(enabled, &QCheckBox::toggled, &m_receiver, [this](bool on) { m_receiver.setEnabled(on); });
    section->addRow(enabled);
    // The state row exists only while receiving is switched on. Switched on but not yet running
    // shows as starting, in the muted placeholder colour.
    if (m_receiver.isEnabled()) {
        QWidget* state = m_receiver.isRunning()
            ? symbolLabel(QStringLiteral("antenna.radiowaves.left.and.right"), tr("À l'écoute sur le réseau local"),
                          SettingsSection::green())
            : symbolLabel(QStringLiteral("antenna.radiowaves.left.and.right.slash"), tr("Démarrage…"),
                          palette().color(QPalette::PlaceholderText));
        auto* row = labelledRow(new QLabel(tr("État")), state);
        row->setObjectName(QStringLiteral("state"));
        section->addRow(row);
        // The address is a fallback for when the phone cannot discover this computer: it appears
        // only if the announcement failed, and only while running, when there is a listening port
        // to give.
        if (m_receiver.isRunning() && m_receiver.advertiser().hasFailed()) {
            const QStringList addresses = localAddresses();
            auto* where =
                new QLabel((addresses.isEmpty() ? tr("aucune adresse réseau") : addresses.join(QStringLiteral(", ")))
                           + tr(" — port ") + QString::number(m_receiver.listeningPort()));
            where->setTextInteractionFlags(Qt::TextSelectableByMouse);
            where->setWordWrap(true);
            auto* address = labelledRow(new QLabel(tr("Adresse")), where);
            address->setObjectName(QStringLiteral("address"));
            section->addRow(address);
            section->addRow(SettingsSection::captionLabel(tr(
                "Cet ordinateur ne peut pas s'annoncer sur le réseau local (Avahi absent) : sur ton appareil, saisis "
                "cette adresse et ce port.")));
        }
    }
    section->setFooter(
        {tr("À la fin d'une dictée sur votre téléphone, le texte arrive ici : dans le presse-papier, ou collé "
            "directement au curseur. Rien n'est enregistré sur cet ordinateur — ni le texte, ni les statistiques "
            "(elles restent sur votre appareil).")},
        SettingsSection::FooterStyle::secondary);
    return section;
}

QWidget* PhoneLinkView::pastingSection()
{
    auto* section = new SettingsSection(tr("Collage"));
    auto* paste = toggle(tr("Coller automatiquement au curseur"), m_receiver.autoPaste());
    connect(paste, &QCheckBox::toggled, &m_receiver, [this](bool on) { m_receiver.setAutoPaste(on); });
    section->addRow(paste);
    // The warning matters only to automatic pasting: with that switched off, the missing
    // permission is not mentioned.
    if (m_receiver.autoPaste() && !m_accessibilityGranted) {
        auto* allow = new QPushButton(tr("Autoriser…"));
        connect(allow, &QPushButton::clicked, this, [this] {
            // Asked again at the click, because the stored answer can be up to a second old. The
            // message appears only if the permission is still missing.
            m_accessibilityGranted = TextInsertion::shared().isTrusted();
            if (!m_accessibilityGranted)
                QMessageBox::information(
                    this, tr("Permission Accessibilité requise"),
                    tr("Le collage au curseur a besoin d'une session X11 avec l'extension XTEST."));
        });
        section->addRow(labelledRow(symbolLabel(QStringLiteral("exclamationmark.triangle"),
                                                tr("Permission Accessibilité requise"), SettingsSection::orange()),
                                    allow));
    }
    section->addRow(SettingsSection::captionLabel(
        tr("Après un collage automatique, votre presse-papier précédent revient une fois que la fenêtre a lu le "
           "texte, environ une seconde plus tard ; un texte qu'elle ne lit pas reste dans le presse-papier.")));
    section->addRow(SettingsSection::captionLabel(
        tr("Ce réglage autorise aussi l'écriture au fil de l'eau : si le mode de dictée de votre appareil a « Écrire "
           "au fil de l'eau », le texte s'écrit ici pendant que vous parlez. Si vous tapez, cliquez ou changez de "
           "fenêtre, ou si un autre texte arrive dans la fenêtre (la dictée d'un autre appareil, par exemple), "
           "l'écriture s'arrête aussitôt et le texte final vous attend dans le presse-papier.")));
    return section;
}

QWidget* PhoneLinkView::pairingSection()
{
    auto* section = new SettingsSection(tr("Jumelage"));
    const std::optional<QString>& code = m_receiver.pairingCode();
    const std::optional<QDateTime>& until = m_receiver.pairingUntil();
    // Both the code and its end time are needed to show the open window; if either is missing, the
    // section offers to start pairing.
    if (code && until) {
        auto* digits = new QLabel(spacedCode(*code));
        digits->setObjectName(QStringLiteral("code"));
        QFont font = digits->font();
        font.setPointSize(34);
        font.setBold(true);
        font.setFamily(QStringLiteral("monospace"));
        digits->setFont(font);
        digits->setTextInteractionFlags(Qt::TextSelectableByMouse);
        section->addRow(digits);
        auto* hint = SettingsSection::captionLabel(countdownText(*until));
        hint->setObjectName(QStringLiteral("countdown"));
        hint->setWordWrap(true);
        // Remembered so that tick() can change this label's text without rebuilding the page. In
        // the other branch the pointer stays null and tick() leaves the text alone.
        m_countdown = hint;
        section->addRow(hint);
        auto* cancel = new QPushButton(tr("Annuler le jumelage"));
        connect(cancel, &QPushButton::clicked, this, [this] { m_receiver.closePairingWindow(); });
        section->addRow(cancel);
    } else {
        auto* pair =
            new QPushButton(SymbolIcons::icon(QStringLiteral("iphone.badge.play")), tr("Jumeler un appareil…"));
        pair->setObjectName(QStringLiteral("pair"));
        connect(pair, &QPushButton::clicked, this, [this] {
            // tick() refreshes m_now only while a pairing window is open, so by now it may date
            // from when the page was made. Without this line, a page open for 600 s and a window
            // of 120 s would first announce 720 s.
            m_now = Clock::now();
            m_receiver.startPairing();
        });
        section->addRow(pair);
    }
    return section;
}

QWidget* PhoneLinkView::phonesSection()
{
    auto* section = new SettingsSection(tr("Appareils jumelés"));
    if (m_receiver.pairedPhones().isEmpty()) {
        section->addRow(SettingsSection::secondaryLabel(tr("Aucun appareil jumelé pour l'instant.")));
        return section;
    }
    const QLocale locale;
    for (const HelperPairedPhone& phone : m_receiver.pairedPhones()) {
        // Only the exact value "ipad" gets the tablet symbol; any other device type, empty or
        // unknown included, falls back to the phone.
        const QString symbol =
            phone.deviceType == QLatin1String("ipad") ? QStringLiteral("ipad") : QStringLiteral("iphone");
        auto* label = new QWidget;
        auto* column = new QVBoxLayout(label);
        column->setContentsMargins(0, 0, 0, 0);
        // The name the phone gave itself, of any length: whole in its tool tip.
        column->addWidget(symbolLabel(symbol, new ElidedLabel(phone.name)));
        column->addWidget(SettingsSection::captionLabel(
            tr("Jumelé le ") + locale.toString(phone.pairedAt.toLocalTime(), QLocale::ShortFormat)));
        auto* remove = new QPushButton(tr("Retirer"));
        remove->setStyleSheet(QStringLiteral("color: #D7261E;"));
        // Every phone has its button: each says which phone it takes off.
        remove->setAccessibleName(QStringLiteral("%1 — %2").arg(remove->text(), phone.name));
        // The click handler runs long after this loop, when the list the reference points into may
        // have changed, so the id is copied into the lambda.
        const QString id = phone.id;
        connect(remove, &QPushButton::clicked, this, [this, id] { m_receiver.removePhone(id); });
        auto* row = labelledRow(label, remove);
        // The id makes the row's name distinct per phone where the display name may repeat: id
        // "A1" gives "phone:A1".
        row->setObjectName(QStringLiteral("phone:") + phone.id);
        section->addRow(row);
    }
    return section;
}

// Returns null, not an empty section, when nothing has been received; rebuild() then adds nothing.
QWidget* PhoneLinkView::lastSection()
{
    const std::optional<HelperDelivery::Receipt>& last = m_receiver.lastReceived();
    if (!last)
        return nullptr;
    auto* section = new SettingsSection(tr("Dernière dictée reçue"));
    // A long device name gives way in the middle: the time and where the text went stay.
    auto* line = symbolLabel(QStringLiteral("paperplane.fill"),
                             new ElidedLabel(QLocale().toString(last->date.toLocalTime().time(), QLocale::ShortFormat)
                                                 + QStringLiteral(" — ") + last->deviceName + QStringLiteral(" (")
                                                 + (last->pasted ? tr("collée au curseur") : tr("presse-papier"))
                                                 + QStringLiteral(")"),
                                             1, Qt::ElideMiddle));
    line->setObjectName(QStringLiteral("last"));
    section->addRow(line);
    return section;
}

} // namespace tirn
