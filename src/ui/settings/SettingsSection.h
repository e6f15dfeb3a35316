#pragma once

#include <QColor>
#include <QStringList>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace tirn {

// One group of the settings form: an optional heading, the rows on a rounded panel, and an
// optional footer under it, either in the secondary colour at the body size or as a caption.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    enum class FooterStyle { secondary, caption };

    // An empty heading shows none.
    explicit SettingsSection(const QString& heading, QWidget* parent = nullptr);

    void addRow(QWidget* row);
    QVBoxLayout* rows() const { return m_rows; }
    // The footer's lines stand 4 points apart.
    void setFooter(const QStringList& lines, FooterStyle style);

    QString heading() const { return m_heading; }
    QStringList footer() const { return m_footer; }
    FooterStyle footerStyle() const { return m_footerStyle; }
    // The footer's labels, one per line; none without a footer.
    QList<QLabel*> footerLabels() const { return m_footerLabels; }

    // Shared looks of the settings rows.
    static QColor green() { return {0x28, 0xA7, 0x45}; }
    static QColor red() { return {0xD7, 0x26, 0x1E}; }
    static QColor orange() { return {0xE8, 0x83, 0x00}; }
    static QFont captionFont(const QFont& base);
    static QLabel* secondaryLabel(const QString& text, QWidget* parent = nullptr);
    static QLabel* captionLabel(const QString& text, QWidget* parent = nullptr);
    static void setTextColor(QLabel* label, const QColor& color);
    // A short confirmation: the green "checkmark.circle.fill" and the text in green.
    static QWidget* confirmationLabel(const QString& text, QWidget* parent = nullptr);

private:
    QString m_heading;
    QStringList m_footer;
    FooterStyle m_footerStyle = FooterStyle::secondary;
    QWidget* m_panel = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QVBoxLayout* m_footerColumn = nullptr;
    QList<QLabel*> m_footerLabels;
};

} // namespace tirn
