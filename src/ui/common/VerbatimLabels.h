#pragma once

#include <QObject>

namespace tirn {

// The application-wide rule for labels: a label shows its text as it stands. Qt reads a label's
// text as markup when it looks like some (an opening tag); here names and texts come from the
// user, the paired phones, the other computers and imported files, and "Courriel <b>formel</b>"
// must read as typed. Every label left to that guess (labels of screens, of message boxes, tool
// tips) becomes plain text when it is first shown; a label that really shows markup says so
// with setTextFormat(Qt::RichText). Installed once on the application, it holds for every screen.
class VerbatimLabels : public QObject {
    Q_OBJECT
public:
    // Installs the rule on the running application; a second call does nothing.
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit VerbatimLabels(QObject* parent);
};

} // namespace tirn
