#pragma once

#include <QProxyStyle>

class QComboBox;
class QStyleOptionComboBox;

namespace tirn {

// The application-wide rule for pickers: a closed combo box narrower than its choice shows the
// choice ended by "…", and whole in a tool tip, where Qt's styles cut it off at the box's edge
// ("Reconnaissance système (PocketSphin"). Installed once on the application, over the style
// in place, so that every picker of every screen follows it.
class ElidedPickerStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Puts the rule over the running application's style; a second call does nothing.
    static void install();
    // What a closed picker shows of its choice at its width, under this rule.
    static QString shownText(const QComboBox* box);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ElidedPickerStyle(QStyle* base);
    static QString elided(const QStyleOptionComboBox& option, const QWidget* widget, const QStyle* style);
};

} // namespace tirn
