#pragma once

#include <QWidget>

class QLabel;

namespace tirn {

// A symbol above a line of secondary text, centred in the space it is given: what a list
// or a detail column shows when it has nothing to show.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    EmptyStateView(const QString& symbolName, const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;

private:
    QLabel* m_text = nullptr;
};

} // namespace tirn
