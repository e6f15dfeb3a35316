#pragma once

#include <QWidget>
#include <memory>

namespace tirn {

class TranscriptionMode;

// A mode's rounded badge: its colour with its emoji, or its symbol, on top.
class ModeBadge : public QWidget {
    Q_OBJECT
public:
    ModeBadge(int size, double cornerRadius, QWidget* parent = nullptr);
    void setMode(const std::shared_ptr<TranscriptionMode>& mode);

    // The fill of a colour key ("default" and unknown keys: the accent blue).
    static QColor colorForKey(const QString& key);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_radius;
    QColor m_fill;
    QColor m_foreground;
    QString m_emoji;
    QString m_symbol;
};

} // namespace tirn
