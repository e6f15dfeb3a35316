/*
 * Maps each note category to its label, symbol and colour, and works out which categories a
 * release uses. The three switches have no default branch, so compilers that warn about unhandled
 * enumerators point here when one is added; a value outside the enum falls through to an empty
 * result.
 */
#include "ui/releasenotes/WhatsNew.h"

namespace tirn {

// presentCategories() walks this list, so a category left out here would not be reported for a
// release even when its notes have it.
QList<WhatsNewCategory> WhatsNewCategoryInfo::allCases()
{
    return {WhatsNewCategory::feature, WhatsNewCategory::improvement, WhatsNewCategory::fix,
            WhatsNewCategory::stability};
}

QString WhatsNewCategoryInfo::label(WhatsNewCategory category, bool french)
{
    switch (category) {
    case WhatsNewCategory::feature:
        return french ? QStringLiteral("Nouveauté") : QStringLiteral("New");
    case WhatsNewCategory::improvement:
        return french ? QStringLiteral("Amélioration") : QStringLiteral("Improved");
    case WhatsNewCategory::fix:
        return french ? QStringLiteral("Correction") : QStringLiteral("Fix");
    case WhatsNewCategory::stability:
        return french ? QStringLiteral("Stabilité") : QStringLiteral("Stability");
    }
    return {};
}

QString WhatsNewCategoryInfo::symbol(WhatsNewCategory category)
{
    switch (category) {
    case WhatsNewCategory::feature:
        return QStringLiteral("sparkles");
    case WhatsNewCategory::improvement:
        return QStringLiteral("wand.and.stars");
    case WhatsNewCategory::fix:
        return QStringLiteral("ladybug.fill");
    case WhatsNewCategory::stability:
        return QStringLiteral("checkmark.shield.fill");
    }
    return {};
}

QColor WhatsNewCategoryInfo::color(WhatsNewCategory category)
{
    // The desktop's standard green, blue, orange and purple.
    switch (category) {
    case WhatsNewCategory::feature:
        return QColor(0x34, 0xC7, 0x59);
    case WhatsNewCategory::improvement:
        return QColor(0x00, 0x7A, 0xFF);
    case WhatsNewCategory::fix:
        return QColor(0xFF, 0x95, 0x00);
    case WhatsNewCategory::stability:
        return QColor(0xAF, 0x52, 0xDE);
    }
    return {};
}

// The outer loop runs over the categories, not the notes, which fixes the order and rules out
// duplicates. Release 4.1 starts with an improvement, yet the result is feature, improvement, fix.
// A release without notes gives an empty list.
QList<WhatsNewCategory> WhatsNewRelease::presentCategories() const
{
    QList<WhatsNewCategory> out;
    for (WhatsNewCategory category : WhatsNewCategoryInfo::allCases()) {
        for (const WhatsNewItem& item : items) {
            if (item.category == category) {
                out << category;
                break;
            }
        }
    }
    return out;
}

} // namespace tirn
