#pragma once

#include <QObject>

namespace tirn {

// The application-wide rule for controls drawn as a symbol alone: a button without text is
// named, for screen readers, by its tool tip, which says what it does ("Nouveau mode",
// "Supprimer cette règle"). Qt would give it no name at all, or the caller the symbol's
// ("square.grid.2x2"); a button inside a field says what its action does ("Effacer la
// recherche"), the one Qt puts in a field that clears itself is "Effacer". A name set on
// purpose is kept; a tool tip that changes renames the button. A picker (a combo box) is read
// by its label, then its choice: one named on purpose that shows no label of its own is given
// a label of that name, out of sight; it is read through `PickerAccessible`, so that its choice
// is said with its label when the keyboard comes to it and when its list closes, and a choice
// the user changed while its list is closed (Up, Down, a letter typed, the wheel over it) is
// said once, through its window's `AccessibleAnnouncer`: Qt tells a reader of such a change in
// a way Orca does not speak. Installed once on the application, it holds for every screen and
// the overlay.
class AccessibleNames : public QObject {
    Q_OBJECT
public:
    // Installs the rule on the running application; a second call does nothing.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit AccessibleNames(QObject* parent);
};

} // namespace tirn
