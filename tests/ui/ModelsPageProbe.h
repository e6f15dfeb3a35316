/*
 * Finds and presses widgets by the text a user reads, so the page tests need no handle on the
 * view's inner parts. textsIn collects texts for assertions, while buttonIn and menuItem look up a
 * control by its exact wording and give null when there is none. press builds on buttonIn and
 * turns that null into a test failure.
 */
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

namespace tirn::test {

// Every text a widget shows: labels, button texts and tooltips, and its menus' items.
inline QStringList textsIn(const QWidget* root)
{
    QStringList texts;
    // Visibility is asked relative to the window, so a label hidden within the page is left out
    // even though findChildren returns it.
    for (const QLabel* label : root->findChildren<QLabel*>())
        if (label->isVisibleTo(root->window()) && !label->text().isEmpty())
            texts << label->text();
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(root->window()))
            continue;
        if (!button->text().isEmpty())
            texts << button->text();
        if (!button->toolTip().isEmpty())
            texts << button->toolTip();
    }
    // Menu items are taken without a visibility check, because a menu is hidden until it is
    // opened.
    for (const QMenu* menu : root->findChildren<QMenu*>())
        for (const QAction* action : menu->actions())
            texts << action->text();
    return texts;
}

inline QAbstractButton* buttonIn(const QWidget* root, const QString& textOrTip)
{
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
        if (button->isVisibleTo(root->window()) && (button->text() == textOrTip || button->toolTip() == textOrTip))
            return button;
    return nullptr;
}

// Clicks the button; a missing one fails the test instead of crashing it.
inline void press(const QWidget* root, const QString& textOrTip)
{
    if (!root) {
        ADD_FAILURE() << "no such row or dialog";
        return;
    }
    QAbstractButton* button = buttonIn(root, textOrTip);
    if (!button) {
        ADD_FAILURE() << "no button " << textOrTip.toStdString();
        return;
    }
    button->click();
}

// A disabled item is returned as well, so callers can check isEnabled.
inline QAction* menuItem(const QWidget* root, const QString& text)
{
    for (const QMenu* menu : root->findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
    return nullptr;
}

} // namespace tirn::test
