#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace tirn {

// A symbol above a line of secondary text, centred in the space it is given: what a list
// or a detail column shows when it has nothing to show.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const QString& symbolName, const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    // Puts a control (a button) centred under the text; the view takes it.
    void addAction(QWidget* widget);
    QString text() const;

private:
    QLabel* m_text = nullptr;
    QVBoxLayout* m_layout = nullptr;
};

} // namespace tirn
