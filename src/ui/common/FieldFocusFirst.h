#pragma once

#include <QObject>
#include <QPointer>

#include <vector>

class QAccessibleEvent;

namespace tirn {

// The application-wide rule for text fields taking the keyboard: assistive technology hears
// that a field has the focus before it hears of its caret and selection. Qt tells a field's
// selection and caret (set as Tab enters it) before its focus, and Orca, told of a caret in a
// field it did not know had the focus, takes it as the focus without a word, then says nothing
// of the focus itself: a field entered by Tab for the first time went unsaid. What the field
// tells as it takes the focus waits for the focus to be told, or for the next turn of the event
// loop when Qt tells none. Installed once on the application, it holds for every screen. Main
// thread.
class FieldFocusFirst : public QObject {
    Q_OBJECT
public:
    // Installs the rule on the running application; a second call does nothing.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FieldFocusFirst(QObject* parent);

    bool hold(QAccessibleEvent* event);
    void release();

    // The field taking the focus, and whether its caret moved and its selection changed
    // meanwhile.
    QPointer<QWidget> m_entering;
    bool m_caretMoved = false;
    bool m_selectionChanged = false;
};

} // namespace tirn
