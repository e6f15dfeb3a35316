/*
 * Lets the user pick an unlocked icon or have it change by the day, week or month. A pick is
 * stored locally, applied and then shared, and the marks are redrawn from `m_selection`. The word
 * total is read once for the rows, whereas the rotation and the adoption of a shared icon read it
 * afresh. Picking by hand and rotating exclude each other: a pick turns the rotation off first.
 */
#include "ui/settings/AppIconSection.h"

#include "base/Localization.h"
#include "core/SharedDefaults.h"
#include "ui/common/SymbolIcons.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace tirn {

namespace {

void storeAndShare(AppIconChoice icon)
{
    // Stored first, because `applyDockIcon` takes the icon from the store and would otherwise
    // apply the previous one.
    app_icon::store(icon);
    app_icon::applyDockIcon();
    SharedDefaults::setString(app_icon::rawValue(icon), SharedDefaultsKey::appIconChoice);
}

} // namespace

AppIconSection::AppIconSection(QWidget* parent)
    : SettingsSection(L("Icône de l'app"), parent),
      m_selection(app_icon::stored()),
      m_totalWords(app_icon::unlockWordCount()),
      m_rotation(app_icon_rotation::stored())
{
    for (AppIconChoice icon : app_icon::allCases())
        addRow(makeRow(icon));
    auto* rotationRow = new QWidget(this);
    auto* form = new QFormLayout(rotationRow);
    form->setContentsMargins(0, 0, 0, 0);
    m_rotationPicker = new QComboBox(rotationRow);
    // Indexed by the rotation's value, so the labels must follow the enum's order; the picker's
    // indexes match it too.
    const QString labels[] = {L("Jamais"), L("Chaque jour"), L("Chaque semaine"), L("Chaque mois")};
    for (AppIconRotation rotation : app_icon_rotation::allCases())
        m_rotationPicker->addItem(labels[int(rotation)], app_icon_rotation::rawValue(rotation));
    // Set before the signal is connected: merely showing the stored rotation must not run
    // `rotationChanged`, which writes settings and may change the icon.
    m_rotationPicker->setCurrentIndex(int(m_rotation));
    form->addRow(L("Changer d'icône"), m_rotationPicker);
    addRow(rotationRow);
    // `currentIndexChanged`, not `activated`: ending a rotation by hand runs it too.
    connect(m_rotationPicker, &QComboBox::currentIndexChanged, this,
            [this](int index) { rotationChanged(app_icon_rotation::allCases()[size_t(index)]); });
    setFooter({L("Tu as dicté %1 mots. Dicte pour débloquer les icônes verrouillées. L'icône choisie s'affiche dans la "
                 "barre des tâches.")
                   .arg(m_totalWords)},
              FooterStyle::secondary);
    // The rows must exist by now, as their marks are created empty and filled here.
    showSelection();
}

QPushButton* AppIconSection::makeRow(AppIconChoice icon)
{
    // Judged by the total read at construction, so a row does not unlock while this section stays
    // open.
    const bool locked = m_totalWords < app_icon::threshold(icon);
    auto* row = new QPushButton(this);
    row->setObjectName(QStringLiteral("appIconRow_") + app_icon::rawValue(icon));
    row->setFlat(true);
    row->setMinimumHeight(42);
    row->setEnabled(!locked);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 4, 4, 4);
    line->setSpacing(10);
    auto* image = new QLabel(row);
    const QIcon picture = app_icon::image(icon);
    image->setPixmap(picture.pixmap(32, 32, locked ? QIcon::Disabled : QIcon::Normal));
    if (locked) {
        auto* fade = new QGraphicsOpacityEffect(image);
        fade->setOpacity(0.45);
        image->setGraphicsEffect(fade);
    }
    line->addWidget(image);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    QLabel* title = locked ? secondaryLabel(app_icon::label(icon), row) : new QLabel(app_icon::label(icon), row);
    texts->addWidget(title);
    QString captionText;
    if (locked)
        captionText = L("Se débloque à %1 mots dictés").arg(app_icon::threshold(icon));
    else if (icon == AppIconChoice::ecoute)
        captionText = L("Par défaut");
    QLabel* caption = captionLabel(captionText, row);
    caption->setVisible(!captionText.isEmpty());
    texts->addWidget(caption);
    // The texts take the row's free width, so a caption stays on one line when it fits.
    line->addLayout(texts, 1);
    auto* mark = new QLabel(row);
    line->addWidget(mark);
    // The row draws its texts as labels of its own: screen readers read the button's.
    row->setAccessibleName(app_icon::label(icon));
    row->setAccessibleDescription(captionText);
    // The labels cover the button; letting the mouse through them makes the whole row clickable.
    for (QWidget* child : {static_cast<QWidget*>(image), static_cast<QWidget*>(title), static_cast<QWidget*>(caption),
                           static_cast<QWidget*>(mark)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_rows.insert(icon, row);
    m_captions.insert(icon, caption);
    m_marks.insert(icon, mark);
    connect(row, &QPushButton::clicked, this, [this, icon] { select(icon); });
    return row;
}

void AppIconSection::showSelection()
{
    const qreal ratio = devicePixelRatioF();
    for (AppIconChoice icon : app_icon::allCases()) {
        QLabel* mark = m_marks.value(icon);
        // Tested before the lock, so the selected icon carries the check mark even if its
        // threshold is not reached.
        if (icon == m_selection)
            mark->setPixmap(SymbolIcons::glyph(QStringLiteral("checkmark.circle.fill"),
                                               palette().color(QPalette::Highlight), 18, ratio));
        else if (m_totalWords < app_icon::threshold(icon))
            mark->setPixmap(
                SymbolIcons::glyph(QStringLiteral("lock.fill"), palette().color(QPalette::PlaceholderText), 16, ratio));
        else
            mark->clear();
    }
}

std::optional<AppIconChoice> AppIconSection::scheduledIcon(const QDate& date, Qt::DayOfWeek firstDayOfWeek)
{
    const QList<AppIconChoice> unlocked = app_icon::unlocked(app_icon::unlockWordCount());
    const qint64 n = unlocked.size();
    const AppIconRotation rotation = app_icon_rotation::stored();
    // With a single icon there is nothing to alternate with, and the modulo below needs a count
    // above zero.
    if (n < 2)
        return std::nullopt;
    const auto index = app_icon_rotation::periodIndex(date, rotation, firstDayOfWeek);
    if (!index)
        return std::nullopt;
    // The period number walks through the unlocked icons in a circle. The second modulo serves
    // dates before the origin: with 3 icons, -1 % 3 is -1, then (-1 + 3) % 3 gives 2. Unlocking
    // another icon changes the count, and so may change the icon of the current period.
    return unlocked.at(((*index % n) + n) % n);
}

void AppIconSection::rotateIfDue()
{
    const auto scheduled = scheduledIcon(QDate::currentDate(), QLocale().firstDayOfWeek());
    // Once the period's icon is stored, further calls in that period change nothing, so calling
    // this often costs no extra writes.
    if (!scheduled || *scheduled == app_icon::stored())
        return;
    storeAndShare(*scheduled);
}

void AppIconSection::adoptSharedIcon()
{
    const auto raw = SharedDefaults::string(SharedDefaultsKey::appIconChoice);
    const auto icon = raw ? app_icon::fromRawValue(*raw) : std::nullopt;
    if (!icon || *icon == app_icon::stored())
        return;
    // A shared icon is taken only if the words known here unlock it; otherwise the current one
    // stays.
    if (app_icon::unlockWordCount() < app_icon::threshold(*icon))
        return;
    // Not `storeAndShare`: the value came from the shared settings and needs no writing back.
    app_icon::store(*icon);
    app_icon::applyDockIcon();
}

void AppIconSection::select(AppIconChoice icon)
{
    if (icon == m_selection)
        return;
    if (m_rotation != AppIconRotation::off) {
        // A choice by hand ends the rotation; the picker's handler writes "off".
        m_rotationPicker->setCurrentIndex(int(AppIconRotation::off));
    }
    // Must come after the picker's change, whose handler runs at once and resets `m_selection` to
    // the stored icon, still the previous one.
    m_selection = icon;
    storeAndShare(icon);
    showSelection();
}

void AppIconSection::rotationChanged(AppIconRotation rotation)
{
    m_rotation = rotation;
    SharedDefaults::setString(app_icon_rotation::rawValue(rotation), SharedDefaultsKey::appIconRotation);
    // The rotation is written first because `scheduledIcon` reads it from the settings. A new
    // rhythm thus takes effect at once, while "off" schedules nothing and leaves the icon alone.
    rotateIfDue();
    // Read back from the store, since the call above may or may not have changed the icon.
    m_selection = app_icon::stored();
    showSelection();
}

} // namespace tirn
