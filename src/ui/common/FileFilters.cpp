#include "ui/common/FileFilters.h"

#include <QRegularExpression>

#include <algorithm>

namespace tirn {

namespace {

// "*.json": a suffix and nothing else.
QString suffixPattern(const QString& pattern)
{
    static const QRegularExpression bareSuffix(QStringLiteral("^\\*\\.([A-Za-z0-9_-]+)$"));
    const QRegularExpressionMatch match = bareSuffix.match(pattern);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

QList<FileChooser::Filter> FileFilters::parse(const QString& filter)
{
    QList<FileChooser::Filter> filters;
    static const QRegularExpression patterns(QStringLiteral("\\(([^)]*)\\)\\s*$"));
    for (const QString& one : filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = patterns.match(one);
        const QString listed = match.hasMatch() ? match.captured(1) : one;
        filters.append({one.trimmed(), listed.split(QLatin1Char(' '), Qt::SkipEmptyParts)});
    }
    return filters;
}

QString FileFilters::shortLabel(const QString& label)
{
    static const QRegularExpression patterns(QStringLiteral("\\s*\\([^)]*\\)\\s*$"));
    const QString bare = QString(label).remove(patterns).trimmed();
    return bare.isEmpty() ? label : bare;
}

QString FileFilters::suffixOf(const QStringList& patterns)
{
    if (patterns.isEmpty())
        return {};
    for (const QString& pattern : patterns)
        if (suffixPattern(pattern).isEmpty())
            return {};
    return suffixPattern(patterns.constFirst());
}

QString FileFilters::named(const QString& path, const QStringList& patterns)
{
    const QString suffix = suffixOf(patterns);
    if (suffix.isEmpty())
        return path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    const bool matches = std::any_of(patterns.cbegin(), patterns.cend(), [&](const QString& pattern) {
        const QString wanted = QLatin1Char('.') + suffixPattern(pattern);
        return name.size() > wanted.size() && name.endsWith(wanted, Qt::CaseInsensitive);
    });
    return matches || name.isEmpty() ? path : path + QLatin1Char('.') + suffix;
}

} // namespace tirn
