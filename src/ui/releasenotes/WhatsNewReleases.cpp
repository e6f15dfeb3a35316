/*
 * Holds the release notes as a table in code and turns it into the list that
 * WhatsNewRelease::releases() hands out. buildReleases() calls release() for each version, and
 * release() converts its C strings and Note rows to Qt values and gives a random id to the release
 * and to each note. The first call of releases() runs all this; later calls return the same list,
 * so the ids hold for the life of the process. The order of the table is the order of the result:
 * nothing here sorts or checks it.
 */
#include "ui/releasenotes/WhatsNew.h"

namespace tirn {

namespace {

// One-letter names keep a table row short enough to show its category, icon and two texts
// together. They sit in the unnamed namespace, so they stay private to this file and cannot clash
// with the same letters elsewhere. Each is a plain WhatsNewCategory constant, so a row can hold no
// category that the enum does not have.
constexpr auto F = WhatsNewCategory::feature;
constexpr auto I = WhatsNewCategory::improvement;
constexpr auto X = WhatsNewCategory::fix;
// In the table below, 4.2 is the one release with rows of this kind, so it is also the one whose
// presentCategories() ends with stability.
constexpr auto S = WhatsNewCategory::stability;

// A table row as written in the source, before conversion. It is an aggregate, so a row such as
// {F, "timer", French, English} fills the fields by position and the field order here is part of
// the table's format: moving a field means rewriting each row. It holds bare pointers to string
// literals, which live as long as the program, so making a row copies no text.
struct Note {
    WhatsNewCategory category;
    // A symbol name, in the same dotted style as WhatsNewCategoryInfo::symbol(). It is independent
    // of the category and need not be unique: in 4.2, "keyboard" stands on both a fix and a
    // stability row. Use the item's id, not the icon, to tell notes apart.
    const char* icon;
    // French comes before English, here and in the arguments of release(). Both are const char*,
    // so swapped texts compile without a word and show up as the wrong language on screen. A row
    // that stops before its English text leaves that pointer null, which becomes an empty string
    // later.
    const char* fr;
    const char* en;
};

// Builds one release from literals. The five texts before the notes share one type, so their order
// is the caller's duty: version, then French before English for the date and again for the
// subtitle. The notes come as a braced list, whose temporary array lasts until the call's full
// expression ends; that is enough, since the loop copies everything into Qt values. For 1.2.2 the
// result has a single item of category fix, and presentCategories() on it gives just fix.
WhatsNewRelease release(const char* version, const char* dateFR, const char* dateEN, const char* subtitleFR,
                        const char* subtitleEN, std::initializer_list<Note> notes)
{
    WhatsNewRelease r;
    // The id is random and not derived from the version, so it differs from one run of the program
    // to the next. It serves to tell releases apart within a run; anything to be remembered
    // between runs, such as the last release seen, needs the version text instead.
    r.id = QUuid::createUuid();
    // The version is kept as text and not parsed. "1.2" and "1.2.2" have different numbers of
    // parts, so they do not fit one numeric type, and comparing them as plain strings would put a
    // "10.0" before "2.0". The position in the list tells which is newer.
    r.version = QString::fromUtf8(version);
    // The date is display text, written out in each language. It cannot order or identify
    // releases: 4.1, 4.0 and 3.0 carry the same month. The accents need fromUtf8: "é" is two bytes
    // in the literal and one QChar afterwards, which holds as long as the compiler encodes narrow
    // literals as UTF-8.
    r.dateFR = QString::fromUtf8(dateFR);
    r.dateEN = QString::fromUtf8(dateEN);
    // Assigning a QString makes the optional hold a value, whatever the text. An empty literal or
    // a null pointer would give a present but empty subtitle, not an absent one. So has_value() is
    // true for each release built here, and code that wants to hide a blank subtitle has to look
    // at the text as well.
    r.subtitleFR = QString::fromUtf8(subtitleFR);
    r.subtitleEN = QString::fromUtf8(subtitleEN);
    // Notes keep the order in which they are written, and categories may be mixed: 4.2 opens with
    // a feature, an improvement, a fix and then a feature again. Grouping is left to the reader of
    // the list, for which presentCategories() supplies the order of the kinds.
    for (const Note& n : notes) {
        // A new item for each row, so nothing carries over from the row before. Note has no field
        // for experimental, so the flag keeps its default of false; marking a note that way would
        // take a new field in Note and a line in this loop.
        WhatsNewItem item;
        // Each note has an id of its own, which is what separates two notes that share a category
        // and an icon. Like the release's id, it changes with each run.
        item.id = QUuid::createUuid();
        item.category = n.category;
        item.icon = QString::fromUtf8(n.icon);
        // Both languages are stored and text(french) picks one when asked, so a change of language
        // needs no rebuild of the table and leaves the ids alone. The emoji in a 4.1 note shows
        // why the decoding matters here too: four bytes in the literal become a surrogate pair,
        // two QChars, in the string.
        item.fr = QString::fromUtf8(n.fr);
        item.en = QString::fromUtf8(n.en);
        // Appends a copy that keeps the id just created. The strings are implicitly shared, so
        // copying the item does not copy its texts.
        r.items << item;
    }
    // From here on the release owns its strings and its list and refers to nothing passed in, so
    // it can outlive the call that described it.
    return r;
}

// The table itself. Each call creates new ids, so two results would hold the same texts under
// different ids; releases() is therefore the one place that calls it and keeps what it returns. To
// add a release, put its release() call at the top: the list promises the newest first and this
// order is the sole source of that promise. The notes need no registration elsewhere, since the
// categories present are worked out from the items.
QList<WhatsNewRelease> buildReleases()
{
    // Each entry becomes a WhatsNewRelease that is copied into the list with its ids. Even a
    // single note needs both pairs of braces, the inner for the row and the outer for the list, as
    // in 1.2.2. A long text may be split into adjacent literals, which the compiler joins: the
    // Markdown note in 4.0 does so, with the space between the words kept inside the first piece.
    // A comma between the pieces would make them separate fields, more than a row has, and the
    // build would stop.
    return {
        release(
            "4.2", "Septembre 2026", "September 2026",
            "Moins de pannes silencieuses, et une app qui réagit quand tu progresses.",
            "Fewer silent failures, and an app that reacts when you make progress.",
            {
                {F, "arrow.triangle.2.circlepath", "Ton icône peut changer toute seule chaque jour, semaine ou mois.",
                 "Your icon can change on its own every day, week or month."},
                {I, "gearshape.2.fill", "Les réglages sont mieux rangés : chaque section s'ouvre plus vite.",
                 "Settings are better organised: every section opens faster."},
                {X, "exclamationmark.bubble",
                 "Les erreurs de transcription s'affichent au lieu de disparaître en silence.",
                 "Transcription errors now show up instead of vanishing silently."},
                {F, "face.smiling", "Choisis un emoji pour chacun de tes modes.",
                 "Pick an emoji for each of your modes."},
                {I, "wand.and.stars", "Les transformations IA gardent mieux ta mise en forme.",
                 "AI transforms keep your formatting better."},
                {I, "bubble.left.and.text.bubble.right",
                 "Les assistants de notes et de prompts répondent plus clairement.",
                 "The note and prompt assistants answer more clearly."},
                {X, "exclamationmark.shield",
                 "Une clé API refusée est signalée tout de suite, avec la marche à suivre.",
                 "A rejected API key is reported at once, with what to do next."},
                {F, "arrow.uturn.backward", "Annule une transformation et retrouve ton texte d'origine.",
                 "Undo a transform and get your original text back."},
                {F, "hand.wave", "Un nouvel accueil te guide pas à pas au premier lancement.",
                 "A new welcome guides you step by step on first launch."},
                {X, "keyboard", "Le clavier ne perd plus la dictée en cours quand tu changes d'app.",
                 "The keyboard no longer loses the current dictation when you switch apps."},
                {I, "pc", "La dictée vers ton PC se reconnecte toute seule.",
                 "Dictation to your PC reconnects on its own."},
                {X, "arrow.triangle.2.circlepath.icloud", "La synchronisation ne duplique plus certaines notes.",
                 "Sync no longer duplicates some notes."},
                {I, "memorychip", "Les modèles locaux utilisent moins de mémoire.", "Local models use less memory."},
                {S, "stethoscope", "Un journal de diagnostic plus complet pour t'aider plus vite.",
                 "A fuller diagnostic log so we can help you faster."},
                {I, "rectangle.split.3x1", "L'historique s'affiche en colonnes sur les grands écrans.",
                 "History shows in columns on large screens."},
                {S, "keyboard", "Le clavier redémarre proprement après une mise à jour.",
                 "The keyboard restarts cleanly after an update."},
                {X, "antenna.radiowaves.left.and.right",
                 "Les dictées faites hors ligne repartent dès que le réseau revient.",
                 "Dictations made offline go out as soon as the network returns."},
                {X, "text.cursor", "Le texte est inséré au bon endroit, même dans les longs champs.",
                 "Text is inserted in the right place, even in long fields."},
                {F, "party.popper.fill", "Une petite fête quand tu franchis un palier de mots.",
                 "A little celebration when you pass a word milestone."},
                {F, "hands.clap.fill", "Tes records de la semaine sont salués dans les statistiques.",
                 "Your weekly records are celebrated in the statistics."},
                {I, "waveform.badge.mic", "Le niveau du micro réagit plus finement pendant la dictée.",
                 "The microphone level responds more finely while you dictate."},
                {F, "square.and.arrow.down", "Importe un fichier audio pour le transcrire.",
                 "Import an audio file to transcribe it."},
                {F, "hand.raised.fill", "Tu gardes la main sur ce qui part vers les services en ligne.",
                 "You stay in control of what goes to online services."},
                {F, "antenna.radiowaves.left.and.right", "La dictée en direct marche aussi avec les modèles en ligne.",
                 "Live dictation also works with online models."},
                {I, "sparkles", "Les écrans d'attente s'animent : bienvenue et téléchargement des modèles.",
                 "Waiting screens now animate: welcome, models, and the dictation pill."},
                {F, "sparkles", "La prochaine icône à débloquer scintille et te dit combien de mots il reste.",
                 "The next icon to unlock sparkles and tells you how many words are left."},
            }),
        release("4.1", "Août 2026", "August 2026", "La dictée en direct sort de l'app : clavier, notes et ordinateur.",
                "Live dictation leaves the app: keyboard, notes and computer.",
                {
                    {I, "rectangle.split.3x1", "Les notes s'ouvrent à côté de leur liste.",
                     "Notes open beside their list."},
                    {I, "antenna.radiowaves.left.and.right", "La dictée en direct démarre plus vite.",
                     "Live dictation starts faster."},
                    {F, "text.cursor", "La dictée en direct s'écrit directement dans le clavier et les notes.",
                     "Live dictation types straight into the keyboard and notes."},
                    {F, "desktopcomputer", "Envoie ta dictée en direct vers ton ordinateur.",
                     "Send your live dictation to your computer."},
                    {X, "keyboard", "Le clavier ne coupe plus la fin des longues dictées.",
                     "The keyboard no longer cuts off the end of long dictations."},
                    {X, "character.book.closed", "Les mots du dictionnaire sont de nouveau appliqués partout.",
                     "Dictionary words apply everywhere again."},
                    {X, "rectangle.on.rectangle", "Les fenêtres ne se superposent plus au retour de l'arrière-plan.",
                     "Windows no longer stack up when coming back from the background."},
                    {X, "chart.bar", "Les transformations 🪄 du clavier comptent dans tes statistiques.",
                     "🪄 keyboard transformations now count in your statistics."},
                    {X, "desktopcomputer.trianglebadge.exclamationmark",
                     "Un message clair quand l'ordinateur n'est pas joignable.",
                     "A clear message when the computer can't be reached."},
                }),
        release(
            "4.0", "Août 2026", "August 2026",
            "Clavier fiable même sous VPN, tablette qui ne fige plus, et plus aucune dictée perdue.",
            "A keyboard that holds up on VPN, a tablet that no longer freezes, and no dictation ever lost.",
            {
                {F, "icloud.and.arrow.up",
                 "Tes dictées sont sauvegardées dans le dossier de synchronisation dès qu'elles sont faites.",
                 "Your dictations are backed up to the sync folder as soon as they're made."},
                {X, "icloud.slash", "Plus de blocage quand le dossier de synchronisation est indisponible.",
                 "No more hangs when the sync folder is unavailable."},
                {F, "waveform.badge.plus", "Ajoute de nouveaux modèles de transcription sur l'appareil.",
                 "Add new on-device transcription models."},
                {F, "character.book.closed", "Le dictionnaire apprend tes mots à partir de tes corrections.",
                 "The dictionary learns your words from your corrections."},
                {X, "antenna.radiowaves.left.and.right", "Le clavier reste fiable même sous VPN.",
                 "The keyboard stays reliable even on VPN."},
                {F, "exclamationmark.arrow.circlepath", "Une dictée qui échoue est gardée et relancée toute seule.",
                 "A failed dictation is kept and retried automatically."},
                {I, "pause.circle", "La musique se met en pause pendant la dictée, puis reprend.",
                 "Music pauses while you dictate, then resumes."},
                {F, "timer", "Règle la durée maximale d'une dictée.", "Set the maximum length of a dictation."},
                {F, "internaldrive", "Choisis combien de temps garder tes dictées et tes enregistrements.",
                 "Choose how long to keep your dictations and recordings."},
                {I, "calendar.badge.clock", "L'historique est regroupé par jour.", "History is grouped by day."},
                {X, "hand.draw", "Le geste de retour ne ferme plus une note par erreur.",
                 "The back gesture no longer closes a note by mistake."},
                {X, "keyboard.fill", "Le clavier s'affiche sans délai dans toutes les apps.",
                 "The keyboard appears without delay in every app."},
                {I, "paintpalette", "Plus de couleurs pour les icônes de tes modes.",
                 "More colours for your mode icons."},
                {F, "return", "Un mode peut appuyer sur Entrée après l'insertion.",
                 "A mode can press Return after inserting."},
                {F, "keyboard.badge.ellipsis", "De nouveaux raccourcis clavier pour tes modes.",
                 "New keyboard shortcuts for your modes."},
                {I, "bolt.circle", "Le premier mot arrive plus vite.", "The first word arrives sooner."},
                {I, "dot.radiowaves.left.and.right", "Les services en ligne tiennent mieux sur un réseau faible.",
                 "Online services hold up better on a weak network."},
                {F, "pc", "Dicte vers ton PC Windows.", "Dictate to your Windows PC."},
                {I, "gauge.with.needle", "Le suivi des coûts est plus précis.", "Cost tracking is more precise."},
                {F, "square.stack.3d.down.right", "Transcris plusieurs fichiers audio à la suite.",
                 "Transcribe several audio files in a row."},
                {I, "waveform.circle", "Les silences sont retirés avant l'envoi.",
                 "Silences are removed before sending."},
                {I, "arrow.3.trianglepath", "Tes réglages se synchronisent entre tes appareils.",
                 "Your settings sync across your devices."},
                {X, "ellipsis.circle", "Le menu des actions ne disparaît plus.",
                 "The actions menu no longer disappears."},
                {F, "arrow.uturn.backward", "Retrouve le texte d'avant une transformation.",
                 "Get back the text from before a transform."},
                {X, "note.text", "Les longues notes ne sont plus coupées.", "Long notes are no longer cut off."},
                {F, "number",
                 "Markdown des notes : plus de symboles (##, **) visibles dans les titres et l'éditeur, et un réglage "
                 "pour désactiver la mise en forme.",
                 "Note Markdown: no more visible symbols (##, **) in titles and the editor, plus a setting to turn "
                 "formatting off."},
                {I, "globe", "Choisis la langue de l'app dans les réglages.", "Choose the app's language in settings."},
                {I, "slider.horizontal.3", "Les réglages des modes sont plus clairs.", "Mode settings are clearer."},
                {X, "key.icloud", "Tes clés API restaurées depuis le dossier de synchronisation sont bien reprises.",
                 "API keys restored from the sync folder are picked up properly."},
                {X, "wand.and.stars", "Les transformations ne s'appliquent plus deux fois.",
                 "Transforms no longer apply twice."},
                {X, "doc.on.clipboard", "Le presse-papiers garde la mise en forme de la dictée.",
                 "The clipboard keeps the dictation's formatting."},
                {I, "doc.richtext", "Le texte copié garde le gras et l'italique.",
                 "Copied text keeps bold and italics."},
            }),
        release(
            "3.0", "Août 2026", "August 2026", "Tirn passe à la synchronisation continue.",
            "Tirn moves to continuous sync.",
            {
                {F, "arrow.triangle.2.circlepath.icloud",
                 "Tes données se synchronisent en continu entre tes appareils.",
                 "Your data syncs continuously across your devices."},
                {F, "waveform.circle", "Un nouveau moteur de transcription sur l'appareil.",
                 "A new on-device transcription engine."},
                {F, "drop.fill", "Dépose un fichier audio pour le transcrire.", "Drop an audio file to transcribe it."},
                {F, "gearshape.2", "Des réglages avancés pour chaque mode.", "Advanced settings for each mode."},
                {I, "wrench.and.screwdriver.fill", "L'entretien de la base de données se fait en arrière-plan.",
                 "Database upkeep runs in the background."},
                {I, "trash.slash", "Les prompts supprimés passent 30 jours dans la corbeille.",
                 "Deleted prompts spend 30 days in the trash."},
                {I, "checkmark.shield", "Tes clés API sont mieux protégées.", "Your API keys are better protected."},
                {I, "square.grid.2x2", "Des widgets plus lisibles.", "More readable widgets."},
                {I, "crop", "L'audio est recadré sur ta voix avant la transcription.",
                 "Audio is trimmed to your voice before transcription."},
                {I, "bolt.badge.clock", "L'app démarre plus vite.", "The app starts faster."},
                {I, "hare.fill", "La transcription sur l'appareil est plus rapide.",
                 "On-device transcription is faster."},
                {I, "scroll", "L'historique défile plus en douceur.", "History scrolls more smoothly."},
                {I, "keyboard.badge.ellipsis", "Plus d'options pour le clavier.", "More keyboard options."},
                {X, "waveform.badge.mic", "Le bon micro est utilisé après un changement de casque.",
                 "The right microphone is used after switching headsets."},
                {X, "waveform", "La forme d'onde ne se fige plus.", "The waveform no longer freezes."},
                {X, "internaldrive", "Les anciens enregistrements sont bien supprimés.",
                 "Old recordings are deleted properly."},
                {X, "doc.on.clipboard", "Copier la dernière dictée marche à chaque fois.",
                 "Copying the last dictation works every time."},
                {X, "text.viewfinder", "Le texte sélectionné est repéré de façon plus fiable.",
                 "Selected text is picked up more reliably."},
                {X, "wand.and.stars", "Les transformations respectent la langue du texte.",
                 "Transforms respect the text's language."},
                {X, "slider.horizontal.3", "Les réglages des modes sont bien enregistrés.",
                 "Mode settings are saved properly."},
            }),
        release("2.0", "Juillet 2026", "July 2026",
                "Nouvelles icônes, transcription en direct — et plein d'autres choses.",
                "New icons, live transcription — and plenty more.",
                {
                    {F, "waveform.badge.mic", "La transcription en direct pendant que tu parles.",
                     "Live transcription while you speak."},
                    {F, "apps.iphone", "De nouvelles icônes d'app à choisir.", "New app icons to choose from."},
                    {F, "lock.open.fill", "Débloque des icônes en dictant.", "Unlock icons by dictating."},
                    {I, "bolt.fill", "Des transcriptions plus rapides.", "Faster transcriptions."},
                    {I, "keyboard", "Le clavier est plus réactif.", "The keyboard is more responsive."},
                    {F, "calendar.badge.clock", "Efface automatiquement les vieilles dictées.",
                     "Automatically clear old dictations."},
                    {I, "chart.bar.xaxis", "Des statistiques plus détaillées.", "More detailed statistics."},
                    {F, "text.cursor", "Insère la dictée directement dans l'app ouverte.",
                     "Insert the dictation straight into the open app."},
                    {F, "wand.and.stars", "Transforme le texte sélectionné avec l'IA.",
                     "Transform the selected text with AI."},
                    {F, "brain.head.profile", "Tirn apprend de tes corrections.", "Tirn learns from your corrections."},
                    {I, "slider.horizontal.3", "Des modes plus simples à régler.", "Modes that are easier to set up."},
                    {F, "sparkles", "Des prompts prêts à l'emploi pour tes transformations.",
                     "Ready-made prompts for your transforms."},
                    {X, "checkmark.circle", "Corrections de bugs et de stabilité.", "Bug and stability fixes."},
                }),
        release("1.2.2", "Juillet 2026", "July 2026", "Correctif important de stabilité.", "Important stability fix.",
                {
                    {X, "exclamationmark.triangle", "Corrige un plantage au démarrage chez certains utilisateurs.",
                     "Fixes a crash at launch for some users."},
                }),
        release("1.2.1", "Juillet 2026", "July 2026", "Corrections de bugs et petites améliorations.",
                "Bug fixes and small improvements.",
                {
                    {F, "arrow.clockwise.circle", "Relance une dictée qui a échoué en un geste.",
                     "Retry a failed dictation in one step."},
                    {F, "square.grid.2x2", "Un nouveau widget de raccourcis.", "A new shortcuts widget."},
                    {I, "antenna.radiowaves.left.and.right", "Une connexion plus stable avec tes ordinateurs.",
                     "A steadier connection to your computers."},
                    {X, "checkmark.circle", "Petites corrections de bugs.", "Small bug fixes."},
                }),
        release("1.2", "Juillet 2026", "July 2026",
                "Une visite guidée pour bien démarrer, la dictée vers vos ordinateurs, et des réglages plus stables.",
                "A guided tour to get started, dictation to your computers, and steadier settings.",
                {
                    {F, "sparkles.rectangle.stack", "Une visite guidée pour bien démarrer.",
                     "A guided tour to get started."},
                    {F, "desktopcomputer", "Envoie ta dictée vers tes ordinateurs.",
                     "Send your dictation to your computers."},
                    {F, "pause.circle.fill", "Mets une dictée en pause, puis reprends-la.",
                     "Pause a dictation, then resume it."},
                    {I, "internaldrive", "Les réglages sont enregistrés de façon plus fiable.",
                     "Settings are saved more reliably."},
                    {X, "checkmark.circle", "Corrections de bugs.", "Bug fixes."},
                }),
        release("1.1", "Juillet 2026", "July 2026",
                "Des widgets plus riches, des modèles locaux plus malins et une foule de raffinements.",
                "Richer widgets, smarter local models and a host of refinements.",
                {
                    {F, "square.grid.2x2", "Des widgets plus riches sur l'écran d'accueil.",
                     "Richer widgets on the home screen."},
                    {F, "text.badge.checkmark", "La ponctuation est corrigée automatiquement.",
                     "Punctuation is corrected automatically."},
                    {F, "antenna.radiowaves.left.and.right.slash", "Les modèles locaux marchent sans connexion.",
                     "Local models work without a connection."},
                    {I, "keyboard", "Une foule de raffinements du clavier.", "Plenty of keyboard refinements."},
                    {X, "checkmark.circle", "Corrections de bugs.", "Bug fixes."},
                }),
        release(
            "1.0", "Juin 2026", "June 2026",
            "La première version de Tirn — ta voix en texte soigné, dans l'app comme au clavier.",
            "The first version of Tirn — your voice into polished text, in the app and in your keyboard.",
            {
                {F, "mic.fill", "Dictée dans le nuage (avec ta clé) ou 100 % sur l'appareil.",
                 "Cloud dictation (with your key) or fully on-device."},
                {F, "slider.horizontal.3", "Modes personnalisés et transformations IA.",
                 "Custom modes and AI transforms."},
                {F, "keyboard", "Clavier intégré avec dictée d'un tap.", "Built-in keyboard with one-tap dictation."},
                {F, "chart.bar.xaxis", "Notes, statistiques, widgets et classement mondial.",
                 "Notes, statistics, widgets and world leaderboard."},
                {F, "lock.shield", "Synchronisation — et confidentialité d'abord.", "Sync — privacy first."},
            }),
    };
}

} // namespace

// Returns a reference to the shared table, so callers copy nothing and may keep pointers into it
// while the program runs. Being const, it can be walked with a range-based for without detaching
// the list. The first element is the newest release, 4.2, and the last is 1.0.
const QList<WhatsNewRelease>& WhatsNewRelease::releases()
{
    // A local static is built on the first call, not at program start, so a run that does not ask
    // for the notes does not pay for the table. It also avoids depending on the order in which
    // globals of different source files are initialised. The language makes this initialisation
    // thread-safe: if two threads arrive together, one builds and the other waits, and both see
    // the same ids. Making it a plain local would return a dangling reference and change the ids
    // on each call.
    static const QList<WhatsNewRelease> table = buildReleases();
    // The table is not changed after this point, so concurrent readers need no lock. Code that
    // wants a filtered or reordered list should work on a copy; the copy is cheap thanks to
    // implicit sharing and keeps the same ids, so its entries can still be matched with these.
    return table;
}

} // namespace tirn
