#pragma once

#include "ai/DictationTransformer.h"

#include <QDialog>
#include <QPointer>

class QPlainTextEdit;
class QPushButton;

namespace tirn {

// The sheet over the detail pane that shows a rewrite: copy it, make it the final text of
// the dictation it was made from, or close. A failed rewrite shows its error and can only
// be closed: an error text is never offered as a dictation's text.
class TransformResultDialog : public QDialog {
    Q_OBJECT
public:
    TransformResultDialog(DictationTransformer::Outcome outcome, DictationTransformer* transformer, QWidget* parent);

    const DictationTransformer::Outcome& outcome() const { return m_outcome; }
    QPushButton* copyButton() const { return m_copy; }
    // Absent for a failure.
    QPushButton* replaceButton() const { return m_replace; }
    QPushButton* closeButton() const { return m_close; }
    QString shownText() const;

private:
    DictationTransformer::Outcome m_outcome;
    QPointer<DictationTransformer> m_transformer;
    QPlainTextEdit* m_text = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_replace = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace tirn
