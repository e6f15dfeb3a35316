/*
 * Builds the errors that carry details and turns any error into the sentence the user reads. Each
 * factory fills just the fields its kind uses, and `errorDescription` picks the text from the kind
 * and those fields. The text is looked up at each call rather than stored in the error.
 */
#include "base/APIError.h"

#include "base/Localization.h"

namespace tirn {

APIError APIError::missingAPIKey(const QString& provider)
{
    APIError e(Kind::missingAPIKey);
    e.m_provider = provider;
    return e;
}

APIError APIError::serverError(qint64 statusCode, const std::optional<QString>& message)
{
    APIError e(Kind::serverError);
    e.m_statusCode = statusCode;
    e.m_message = message;
    return e;
}

APIError APIError::transcriptionJobFailed(const QString& provider, const std::optional<QString>& detail)
{
    APIError e(Kind::transcriptionJobFailed);
    e.m_provider = provider;
    e.m_message = detail;
    return e;
}

QString APIError::errorDescription() const
{
    // An absent message and an empty one are treated alike, so no text ends in a dangling colon:
    // status 503 with an empty message gives the "Try again later" form with 503 in it.
    const bool hasMessage = m_message && !m_message->isEmpty();
    // There is no default case, so a compiler that warns about unhandled enum values can point
    // here when a kind is added.
    switch (m_kind) {
    case Kind::missingAPIKey:
        return Localization::format(QStringLiteral("Add your %@ API key in Settings › API keys."), {m_provider});
    case Kind::serverError:
        if (hasMessage)
            return Localization::format(QStringLiteral("Service error (%lld): %@"),
                                        {QString::number(m_statusCode), *m_message});
        return Localization::format(QStringLiteral("Service error (%lld). Try again later."),
                                    {QString::number(m_statusCode)});
    case Kind::transcriptionJobFailed:
        if (hasMessage)
            return Localization::format(QStringLiteral("%@ n'a pas pu transcrire cette dictée : %@"),
                                        {m_provider, *m_message});
        return Localization::format(QStringLiteral("%@ n'a pas pu transcrire cette dictée."), {m_provider});
    case Kind::networkTimeout:
        return L("The request timed out. Check your connection and try again.");
    case Kind::invalidResponse:
        return L("The server returned an unexpected response.");
    case Kind::decodingFailed:
        return L("Could not read the response from the server.");
    case Kind::microphoneDenied:
        return L("Microphone access was denied. Enable it in the desktop's sound settings.");
    case Kind::noRecording:
        return L("No audio was recorded.");
    }
    // Reached only if the kind holds a value outside the enum.
    return {};
}

} // namespace tirn
