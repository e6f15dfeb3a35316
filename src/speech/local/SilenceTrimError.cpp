/*
 * Turns a kind of silence-trimming error into the application's general failure value, and
 * recognises such a failure later by its domain string alone, so both directions depend on the
 * same constant.
 */
#include "speech/local/SilenceTrimError.h"

#include "base/Localization.h"

namespace tirn {

QString SilenceTrimError::errorDescription() const
{
    if (m_kind == Kind::noSpeechDetected)
        return L("Aucune parole détectée — rien à transcrire.");
    return {};
}

Failure SilenceTrimError::toFailure() const
{
    QString text = errorDescription();
    if (text.isEmpty()) // the platform's generic wording for an error without a text of its own
        text = QStringLiteral("The operation couldn’t be completed. (%1 error %2.)")
                   .arg(QString::fromLatin1(domain))
                   .arg(int(m_kind));
    return Failure(GenericError{QString::fromLatin1(domain), int(m_kind), text});
}

bool SilenceTrimError::isTrimError(const Failure& failure)
{
    // A failure that carries no generic error gives null here and so counts as something else.
    const GenericError* g = failure.genericError();
    return g && g->domain == QLatin1String(domain);
}

} // namespace tirn
