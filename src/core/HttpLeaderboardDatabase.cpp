#include "core/HttpLeaderboardDatabase.h"

#include "base/JsonInteger.h"
#include "core/APINetworkClient.h"
#include "core/HttpSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <cmath>

namespace tirn {

namespace {

using Code = LeaderboardError::Code;

LeaderboardError transportError(const NetworkError& e)
{
    switch (e.code) {
    case NetworkError::Code::notConnectedToInternet:
    case NetworkError::Code::cannotConnectToHost:
    case NetworkError::Code::cannotFindHost:
        return {Code::networkUnavailable, std::nullopt, e.localizedDescription()};
    case NetworkError::Code::timedOut:
    case NetworkError::Code::networkConnectionLost:
    case NetworkError::Code::unknown:
        return {Code::networkFailure, std::nullopt, e.localizedDescription()};
    case NetworkError::Code::cancelled:
        return {Code::operationCancelled, std::nullopt, e.localizedDescription()};
    case NetworkError::Code::secureConnectionFailed:
    case NetworkError::Code::badServerResponse:
    case NetworkError::Code::dataLengthExceedsMaximum:
        break;
    }
    return {Code::internalError, std::nullopt, e.localizedDescription()};
}

std::optional<double> retryAfter(const HttpResponse& response)
{
    bool ok = false;
    const double seconds = response.header("Retry-After").trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(seconds))
        return std::nullopt;
    return seconds;
}

LeaderboardError statusError(const HttpResponse& response)
{
    const int status = response.statusCode;
    const QString detail = QStringLiteral("HTTP ") + QString::number(status);
    switch (status) {
    case 401:
        return {Code::notAuthenticated, std::nullopt, detail};
    case 403:
        return {Code::permissionFailure, std::nullopt, detail};
    case 404:
        return {Code::unknownItem, std::nullopt, detail};
    case 429:
        return {Code::requestRateLimited, retryAfter(response), detail};
    case 502:
    case 503:
    case 504:
        return {Code::serviceUnavailable, retryAfter(response), detail};
    default:
        break;
    }
    if (status >= 400 && status < 500)
        return {Code::serverRejectedRequest, std::nullopt, detail};
    return {Code::internalError, std::nullopt, detail};
}

// The answer when it is a success, else the failure it stands for.
Expected<HttpResponse, LeaderboardError> checked(const HttpResult& result)
{
    if (!result)
        return unexpected(transportError(result.error()));
    if (!result->isSuccess())
        return unexpected(statusError(*result));
    return *result;
}

LeaderboardError malformed(const char* what)
{
    return {Code::internalError, std::nullopt, QStringLiteral("réponse illisible (") + QLatin1String(what) + u')'};
}

std::optional<QDateTime> dateField(const QJsonValue& v)
{
    if (!v.isString())
        return std::nullopt;
    QDateTime date = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (!date.isValid())
        return std::nullopt;
    return date.toUTC();
}

QString dateText(const QDateTime& date)
{
    return date.toUTC().toString(Qt::ISODateWithMs);
}

Expected<LeaderboardRecord, LeaderboardError> recordFrom(const QJsonValue& value)
{
    const QJsonObject o = value.toObject();
    const QJsonValue name = o.value(QStringLiteral("recordName"));
    if (!value.isObject() || !name.isString() || o.contains(QStringLiteral("error"))) {
        const QString why = o.value(QStringLiteral("error")).toString(QStringLiteral("enregistrement illisible"));
        return unexpected(LeaderboardError{Code::internalError, std::nullopt, why.left(200)});
    }
    LeaderboardRecord r;
    r.recordName = name.toString();
    if (const QJsonValue pseudo = o.value(QStringLiteral("pseudo")); pseudo.isString())
        r.pseudo = pseudo.toString();
    if (const auto words = jsonInteger(o.value(QStringLiteral("mots"))))
        r.words = *words;
    r.updatedAt = dateField(o.value(QStringLiteral("majLe")));
    r.createdAt = dateField(o.value(QStringLiteral("createdAt")));
    return r;
}

QNetworkRequest jsonRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    return request;
}

} // namespace

HttpLeaderboardDatabase::HttpLeaderboardDatabase(HttpSession& session, QUrl baseUrl)
    : m_session(session), m_baseUrl(std::move(baseUrl))
{
}

std::unique_ptr<HttpLeaderboardDatabase> HttpLeaderboardDatabase::createForBuild()
{
    return std::make_unique<HttpLeaderboardDatabase>(APINetworkClient::shared().session(),
                                                     QUrl(QStringLiteral(TIRN_LEADERBOARD_BASE_URL)));
}

QUrl HttpLeaderboardDatabase::endpoint(const QString& path, const QList<QPair<QString, QString>>& items) const
{
    QUrl url = m_baseUrl;
    QString base = url.path();
    while (base.endsWith(u'/'))
        base.chop(1);
    url.setPath(base + path);
    QUrlQuery query;
    query.setQueryItems(items);
    url.setQuery(query);
    return url;
}

QCoro::Task<Expected<LeaderboardRecord, LeaderboardError>> HttpLeaderboardDatabase::fetch(QString recordName,
                                                                                          CancellationToken cancel)
{
    const QNetworkRequest request =
        jsonRequest(endpoint(QStringLiteral("/v1/record"), {{QStringLiteral("name"), recordName}}));
    const HttpResult result = co_await m_session.send(request, "GET", {}, std::nullopt, cancel);
    const auto answer = checked(result);
    if (!answer)
        co_return unexpected(answer.error());
    const QJsonDocument doc = QJsonDocument::fromJson(answer->body);
    auto record = recordFrom(doc.object());
    if (!doc.isObject() || !record)
        co_return unexpected(malformed("fiche"));
    co_return record;
}

QCoro::Task<Expected<void, LeaderboardError>> HttpLeaderboardDatabase::save(LeaderboardRecord record,
                                                                            QByteArray writeSecret,
                                                                            CancellationToken cancel)
{
    QNetworkRequest request =
        jsonRequest(endpoint(QStringLiteral("/v1/record"), {{QStringLiteral("name"), record.recordName}}));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(secretHeader, writeSecret);
    QJsonObject body;
    if (record.pseudo)
        body.insert(QStringLiteral("pseudo"), *record.pseudo);
    if (record.words)
        body.insert(QStringLiteral("mots"), *record.words);
    if (record.updatedAt)
        body.insert(QStringLiteral("majLe"), dateText(*record.updatedAt));
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const HttpResult result = co_await m_session.send(request, "PUT", payload, std::nullopt, cancel);
    const auto answer = checked(result);
    if (!answer)
        co_return unexpected(answer.error());
    co_return Expected<void, LeaderboardError>();
}

QCoro::Task<Expected<void, LeaderboardError>> HttpLeaderboardDatabase::remove(QString recordName,
                                                                              QByteArray writeSecret,
                                                                              CancellationToken cancel)
{
    QNetworkRequest request =
        jsonRequest(endpoint(QStringLiteral("/v1/record"), {{QStringLiteral("name"), recordName}}));
    request.setRawHeader(secretHeader, writeSecret);
    const HttpResult result = co_await m_session.send(request, "DELETE", {}, std::nullopt, cancel);
    const auto answer = checked(result);
    // Nothing left to remove is what the caller wants.
    if (!answer && answer.error().code != Code::unknownItem)
        co_return unexpected(answer.error());
    co_return Expected<void, LeaderboardError>();
}

QCoro::Task<Expected<LeaderboardPage, LeaderboardError>> HttpLeaderboardDatabase::query(LeaderboardQuery query,
                                                                                        CancellationToken cancel)
{
    QList<QPair<QString, QString>> items{{QStringLiteral("limit"), QString::number(query.limit)}};
    switch (query.kind) {
    case LeaderboardQuery::Kind::ranking:
        items.append({QStringLiteral("order"), QStringLiteral("mots-desc")});
        break;
    case LeaderboardQuery::Kind::everyone:
        items.append({QStringLiteral("fields"), QStringLiteral("none")});
        break;
    case LeaderboardQuery::Kind::above:
        items.append({QStringLiteral("motsAbove"), QString::number(query.threshold)});
        items.append({QStringLiteral("fields"), QStringLiteral("none")});
        break;
    }
    if (query.cursor)
        items.append({QStringLiteral("cursor"), *query.cursor});
    const QNetworkRequest request = jsonRequest(endpoint(QStringLiteral("/v1/records"), items));
    const HttpResult result = co_await m_session.send(request, "GET", {}, std::nullopt, cancel);
    const auto answer = checked(result);
    if (!answer)
        co_return unexpected(answer.error());
    const QJsonObject o = QJsonDocument::fromJson(answer->body).object();
    const QJsonValue records = o.value(QStringLiteral("records"));
    const QJsonValue cursor = o.value(QStringLiteral("cursor"));
    if (!records.isArray() || !(cursor.isString() || cursor.isNull() || cursor.isUndefined()))
        co_return unexpected(malformed("page"));
    LeaderboardPage page;
    const QJsonArray list = records.toArray();
    page.results.reserve(size_t(list.size()));
    for (const QJsonValue& v : list)
        page.results.push_back(recordFrom(v));
    if (cursor.isString() && !cursor.toString().isEmpty())
        page.cursor = cursor.toString();
    co_return page;
}

} // namespace tirn
