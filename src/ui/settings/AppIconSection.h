#pragma once

#include "ui/settings/AppIconChoice.h"
#include "ui/settings/AppIconRotation.h"
#include "ui/settings/SettingsSection.h"

#include <QMap>

class QComboBox;
class QLabel;
class QPushButton;

namespace tirn {

// The application icon among the nine, the locked ones greyed with their threshold, and the
// rotation by day, week or month through the unlocked ones. The selection, the word count
// and the rotation are read when the section is made. Main thread.
class AppIconSection : public SettingsSection {
    Q_OBJECT
public:
    explicit AppIconSection(QWidget* parent = nullptr);

    // The icon the stored rotation prescribes for a local date; none when the rotation is
    // off or fewer than two icons are unlocked.
    static std::optional<AppIconChoice> scheduledIcon(const QDate& date, Qt::DayOfWeek firstDayOfWeek);
    // Switches to today's scheduled icon when it differs from the stored one.
    static void rotateIfDue();
    // Takes over the icon chosen on another device when it is unlocked here; the shared key
    // is not written back.
    static void adoptSharedIcon();

    void select(AppIconChoice icon);
    void rotationChanged(AppIconRotation rotation);

    AppIconChoice selection() const { return m_selection; }
    qint64 totalWords() const { return m_totalWords; }
    AppIconRotation rotation() const { return m_rotation; }
    QPushButton* row(AppIconChoice icon) const { return m_rows.value(icon); }
    QLabel* caption(AppIconChoice icon) const { return m_captions.value(icon); }
    QComboBox* rotationPicker() const { return m_rotationPicker; }

private:
    QPushButton* makeRow(AppIconChoice icon);
    void showSelection();

    AppIconChoice m_selection;
    qint64 m_totalWords;
    AppIconRotation m_rotation;
    QMap<AppIconChoice, QPushButton*> m_rows;
    QMap<AppIconChoice, QLabel*> m_captions;
    QMap<AppIconChoice, QLabel*> m_marks;
    QComboBox* m_rotationPicker = nullptr;
};

} // namespace tirn
