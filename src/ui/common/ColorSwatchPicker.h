#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace tirn {

// The thirteen colours a mode or a prompt preset may take for its symbol and its badge, and
// the grid of round swatches that chooses one. Records keep the key; "default" and any text
// that is not exactly a palette key have no colour, so each drawing uses its own fallback.
class ColorSwatchPicker : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        QString key;
        QColor light;
        QColor dark;
    };
    // In swatch order; "default" is not among them.
    static const std::vector<Entry>& palette();
    // The palette colour of a key (exact, case counts), in the current appearance.
    static std::optional<QColor> color(const QString& key);
    static std::optional<QColor> color(const QString& key, bool dark);
    // "Par défaut" for "default", the French name of a palette key, any other text unchanged.
    static QString label(const QString& key);
    // Whether the application's palette is a dark one.
    static bool isDarkAppearance();

    // At most `columns` swatches a row, fewer when the width holds fewer.
    explicit ColorSwatchPicker(int columns, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    QString selection() const { return m_selection; }
    // Shows the key as chosen (no ring when it is neither "default" nor a palette key).
    void setSelection(const QString& key);
    // What the swatches colour ("couleur du fond"): each says it after its colour to screen
    // readers, so that two pickers of one window never share their names.
    void setPurpose(const QString& purpose);
    // The clickable swatches, "default" first.
    QList<QWidget*> cells() const { return m_cells; }

Q_SIGNALS:
    // A swatch was clicked: its key, even when it was the selected one already.
    void picked(const QString& key);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QSize cellSize() const;
    int columnsFor(int width) const;
    int heightFor(int columns) const;

    int m_columns;
    QString m_selection;
    QList<QWidget*> m_cells;
};

} // namespace tirn
