/*
 * Splits a model's rewrite answer into the text to show and the figures reported in its meta
 * block. A complete block is cut out and its JSON decoded; without one, the text before an opening
 * tag is kept, or else the whole answer. Damaged JSON costs only the figures, since the block is
 * removed before it is decoded.
 */
#include "ai/PostProcessMetaParser.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <cmath>

namespace tirn {

namespace {

const QString openingTag = QStringLiteral("<mb-meta>");

struct Meta {
    std::optional<qint64> fixes;
    std::optional<QString> category;
};

// Reads the block's object strictly: a key of the wrong type spoils the whole object, as a
// typed decoder would.
std::optional<Meta> decodeMeta(const QString& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject object = doc.object();
    Meta meta;
    const QJsonValue fixes = object.value(QStringLiteral("fixes"));
    if (!fixes.isUndefined() && !fixes.isNull()) {
        const double d = fixes.toDouble(std::nan(""));
        // Accepts whole numbers only: 3 and 3.0 pass, 2.5 and "3" do not. Below the bound a double
        // holds each integer exactly, so the cast to qint64 neither rounds nor overflows.
        if (!fixes.isDouble() || std::floor(d) != d || std::abs(d) > 9.0e15)
            return std::nullopt;
        meta.fixes = qint64(d);
    }
    const QJsonValue category = object.value(QStringLiteral("category"));
    if (!category.isUndefined() && !category.isNull()) {
        if (!category.isString())
            return std::nullopt;
        meta.category = category.toString();
    }
    return meta;
}

PostProcessMetaParser::Result fallback(const QString& answer)
{
    const qsizetype at = answer.indexOf(openingTag);
    if (at < 0)
        return {answer, std::nullopt, std::nullopt};
    // "Hello <mb-meta>{" gives "Hello". An answer that begins with the tag has nothing in front of
    // it and is returned whole rather than as an empty text.
    const QString before = answer.left(at).trimmed();
    return {before.isEmpty() ? answer : before, std::nullopt, std::nullopt};
}

} // namespace

PostProcessMetaParser::Result PostProcessMetaParser::parse(const QString& answer)
{
    // The lazy group ends at the first brace that the closing tag follows, so nested objects are
    // captured whole. The class [\s\S] also matches line breaks, which a plain dot would not.
    static const QRegularExpression block(QStringLiteral("<mb-meta>\\s*(\\{[\\s\\S]*?\\})\\s*</mb-meta>"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    if (!block.isValid())
        return fallback(answer);
    const QRegularExpressionMatch match = block.match(answer);
    if (!match.hasMatch())
        return fallback(answer);

    QString cleaned = answer;
    // Text after the block is kept too; only the outer ends are trimmed afterwards.
    cleaned.remove(match.capturedStart(0), match.capturedLength(0));
    Result result{cleaned.trimmed(), std::nullopt, std::nullopt};
    if (const auto meta = decodeMeta(match.captured(1))) {
        result.fixes = meta->fixes;
        result.category = transcription_category::fromModelOutput(meta->category);
    }
    return result;
}

bool PostProcessMetaParser::hasMeaningfulContent(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = finder.toNextBoundary();
        // Without a further boundary the rest counts as one grapheme, so that the loop still ends.
        if (end < 0)
            end = text.size();
        const QStringView grapheme = QStringView(text).mid(start, end - start);
        const bool filler = grapheme == u"." || grapheme == u"…" || grapheme.trimmed().isEmpty();
        if (!filler)
            return true;
        start = end;
    }
    return false;
}

} // namespace tirn
