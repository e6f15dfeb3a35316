#pragma once

#include <QProxyStyle>

class QAction;
class QComboBox;
class QFontMetrics;
class QMenu;
class QStyleOptionComboBox;

namespace tirn {

// The application-wide rule for pickers and menus: a closed combo box narrower than its choice
// shows the choice ended by "…", and whole in a tool tip, where Qt's styles cut it off at the
// box's edge ("Reconnaissance système (PocketSphin"); an entry of a menu (or of a picker's open
// list) longer than forty characters (a mode's name of any length) ends with "…" at that
// width, the menu no wider, and shows whole in a tool tip (unless its menu cuts its entries to
// a width of its own, or the entry is in the program's own words); its text, which screen
// readers read, stays whole. Installed once on the
// application, over the style in place, so that every picker and menu of every screen follows
// it.
class ElidedPickerStyle : public QProxyStyle {
    Q_OBJECT
public:
    // The most a menu entry's label takes of a menu in that font, in pixels.
    static int menuLabelRoom(const QFontMetrics& metrics);

    // Puts the rule over the running application's style; a second call does nothing.
    static void install();
    // What a closed picker shows of its choice at its width, under this rule.
    static QString shownText(const QComboBox* box);
    // What a menu entry of that text shows in a menu of that font, under this rule.
    static QString shownMenuText(const QString& text, const QFontMetrics& metrics);
    // The entries of `menu` are cut to a width of their own already (the recent dictations'
    // first 48 characters and "…"): the rule shows them as they are.
    static void keepEntriesAsCut(QMenu* menu);
    // The entry says what the program does, in its own words (never a name it lists): it shows
    // whole, and its menu is as wide as it takes.
    static void keepWhole(QAction* entry);
    // What an entry of that text shows in `menu`, under this rule.
    static QString shownMenuText(const QString& text, const QMenu* menu);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget = nullptr) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ElidedPickerStyle(QStyle* base);
    static QString elided(const QStyleOptionComboBox& option, const QWidget* widget, const QStyle* style);
    // Whether the entry of that text in `widget` (a menu) shows as it is.
    static bool shownWhole(const QWidget* widget, const QString& text);
};

} // namespace tirn
