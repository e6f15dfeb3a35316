#pragma once

#include "ui/releasenotes/WhatsNew.h"

#include <QDialog>
#include <QScrollArea>
#include <QWidget>

namespace tirn {

// A small coloured capsule with a symbol and a one-line label that never wraps nor truncates:
// a category chip, or the "Experimental" badge.
class WhatsNewCapsule : public QWidget {
    Q_OBJECT
public:
    WhatsNewCapsule(const QString& symbol, const QString& label, const QColor& color, QWidget* parent = nullptr);
    QString text() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static WhatsNewCapsule* chip(WhatsNewCategory category, bool french, QWidget* parent = nullptr);
    static WhatsNewCapsule* experimentalBadge(bool french, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    QString m_symbol;
    QString m_label;
    QColor m_color;
};

// The chips of a release: all in one row when they fit the width, else the first two in one
// row and the others in a second.
class WhatsNewChipRows : public QWidget {
    Q_OBJECT
public:
    explicit WhatsNewChipRows(const QList<WhatsNewCapsule*>& chips, QWidget* parent = nullptr);
    bool fitsOneRow(int width) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int rowWidth(qsizetype from, qsizetype to) const;
    QList<WhatsNewCapsule*> m_chips;
};

// The release notes: every release, newest first, with its version, month, summary, chips and
// notes, in French under a French interface and in English otherwise.
class WhatsNewView : public QScrollArea {
    Q_OBJECT
public:
    explicit WhatsNewView(QWidget* parent = nullptr);
};

// The sheet that shows the release notes above a "Fermer" button, which closes it. Open it
// window-modal on the settings window: `(new WhatsNewSheet(settingsWindow))->open()`; it
// deletes itself once closed.
class WhatsNewSheet : public QDialog {
    Q_OBJECT
public:
    explicit WhatsNewSheet(QWidget* parent = nullptr);

protected:
    // Its only control, "Fermer", sits below the notes: the keys that move through a page
    // scroll them from there, so that they are read to their end by keyboard.
    void keyPressEvent(QKeyEvent* event) override;

private:
    WhatsNewView* m_view;
};

} // namespace tirn
