/*
 * Reduces a paste outcome to a delivered-or-not answer and to the localized lines that tell the
 * user about it.
 */
#include "platform/PasteOutcome.h"

#include "base/Localization.h"

namespace tirn {

bool paste_outcome::delivered(PasteOutcome outcome)
{
    // An unconfirmed paste does not count as delivered, although its keystroke went out.
    return outcome == PasteOutcome::copied || outcome == PasteOutcome::pasted;
}

QString paste_outcome::overlayText(PasteOutcome outcome)
{
    // There is no default label, so a compiler that checks enum switches can point out a new
    // outcome; the two undelivered ones share the last line.
    switch (outcome) {
    case PasteOutcome::copied:
        return L("Copié !");
    case PasteOutcome::pasted:
        return L("Collé !");
    case PasteOutcome::unconfirmed:
        return L("Collage incertain");
    case PasteOutcome::notPosted:
    case PasteOutcome::untrusted:
        break;
    }
    return L("Pas collé — Ctrl+V");
}

QString paste_outcome::pageText(PasteOutcome outcome)
{
    switch (outcome) {
    case PasteOutcome::copied:
        return L("Copié dans le presse-papiers");
    case PasteOutcome::pasted:
        return L("Collé dans la fenêtre active");
    case PasteOutcome::unconfirmed:
        return L("Collage incertain — le texte reste dans le presse-papiers");
    case PasteOutcome::notPosted:
    case PasteOutcome::untrusted:
        break;
    }
    return L("Pas collé — le texte est dans le presse-papiers");
}

} // namespace tirn
