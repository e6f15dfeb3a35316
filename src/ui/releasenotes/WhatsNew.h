#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tirn {

// Kinds of release notes, in the order their chips appear.
enum class WhatsNewCategory { feature, improvement, fix, stability };

struct WhatsNewCategoryInfo {
    static QList<WhatsNewCategory> allCases();
    static QString label(WhatsNewCategory category, bool french);
    static QString symbol(WhatsNewCategory category);
    static QColor color(WhatsNewCategory category);
};

struct WhatsNewItem {
    QUuid id;
    WhatsNewCategory category = WhatsNewCategory::feature;
    QString icon;
    QString fr;
    QString en;
    bool experimental = false;

    QString text(bool french) const { return french ? fr : en; }
};

struct WhatsNewRelease {
    QUuid id;
    QString version;
    QString dateFR;
    QString dateEN;
    std::optional<QString> subtitleFR;
    std::optional<QString> subtitleEN;
    QList<WhatsNewItem> items;

    QString date(bool french) const { return french ? dateFR : dateEN; }
    std::optional<QString> subtitle(bool french) const { return french ? subtitleFR : subtitleEN; }
    // The categories, in case order, that at least one note has.
    QList<WhatsNewCategory> presentCategories() const;

    // Every release of the product, newest first; built once per process.
    static const QList<WhatsNewRelease>& releases();
};

} // namespace tirn
