/*
 * Builds a grid of clickable symbols under category headings and marks the chosen one. The
 * constructor walks the catalogue, makes one button per symbol and keeps the symbol's name in a
 * property of that button; later lookups and repaints read the name back from there. A click only
 * emits a signal: the highlight moves when setSelection is called, which repaints the old cell and
 * then the new one. A cell's frame, tint and symbol are one painted picture, set as the button's
 * icon.
 */
#include "ui/common/IconPicker.h"

#include "ui/common/AdaptiveGridLayout.h"
#include "ui/common/SymbolIcons.h"

#include <QCoreApplication>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QToolButton>
#include <QVBoxLayout>

namespace tirn {

namespace {

// Side of a cell's painted picture, in device-independent pixels; the button around it is 4
// larger, so 54.
constexpr int kCell = 50;
constexpr int kMaximumColumn = 60;
// Side of the symbol within the picture: (50 - 22) / 2 leaves a margin of 14 on each side.
constexpr int kSymbol = 22;

// Splits at every single space, so two spaces in a row would give an empty name, and with it an
// empty cell. The lists below that run over several lines are joined by the compiler into one
// string: each line but the last must end with a space, or "doc.richtext" and "doc.on.clipboard"
// would become one unknown name.
QStringList names(const char* spaced)
{
    return QString::fromLatin1(spaced).split(QLatin1Char(' '));
}

} // namespace

// Built on the first call and kept for the rest of the run, so the reference stays valid and the
// constructor can loop over it directly. The titles are translated during that first call: a
// translator installed later leaves them as they are, unlike the words of spokenName, which are
// looked up at each call.
const std::vector<IconPicker::Category>& IconPicker::catalogue()
{
    static const std::vector<Category> categories = [] {
        // QT_TRANSLATE_NOOP only marks a literal for the translation tools and returns it
        // unchanged; this lambda does the lookup. Both must use the context "IconPicker", or the
        // translation is not found and the French source text is shown.
        const auto tr = [](const char* text) { return QCoreApplication::translate("IconPicker", text); };
        // The order here is the order on screen, for the categories and for the symbols in each. A
        // symbol added here also needs its words in spokenName. It should appear once only, since
        // cell() finds just the first button that bears a name.
        return std::vector<Category>{
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Voix & dictée")),
             names("waveform waveform.circle waveform.path waveform.path.ecg mic mic.fill mic.circle mic.badge.plus")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Texte & écriture")),
             names("bubble.left bubble.right text.bubble quote.bubble doc.text doc.plaintext note.text doc.richtext "
                   "doc.on.clipboard list.bullet list.bullet.rectangle checklist textformat number pencil pencil.tip "
                   "scribble highlighter text.justify")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Savoir")),
             names(
                 "book book.closed books.vertical bookmark brain brain.head.profile lightbulb graduationcap translate "
                 "magnifyingglass")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Communication")),
             names("envelope paperplane tray message message.fill phone phone.fill video bell bell.fill megaphone at")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Personnes & lieux")),
             names("person person.2 person.crop.circle briefcase house building.2 building.columns car airplane map "
                   "location")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Web & développement")),
             names("globe globe.americas network link terminal curlybraces chevron.left.forwardslash.chevron.right cpu "
                   "command")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Finance & données")),
             names("creditcard dollarsign.circle cart chart.bar chart.pie chart.line.uptrend.xyaxis")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Temps & repères")),
             names("calendar calendar.badge.clock clock alarm timer flag flag.checkered tag")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Nature & météo")),
             names("leaf flame bolt drop moon sun.max cloud snowflake")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Média & loisirs")),
             names("music.note headphones film camera photo gamecontroller paintbrush paintpalette gift trophy crown "
                   "sparkles sparkle wand.and.stars")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Santé & forme")),
             names("figure.walk dumbbell cross.case pills stethoscope bed.double heart star")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Restauration")), names("fork.knife cup.and.saucer")},
            {tr(QT_TRANSLATE_NOOP("IconPicker", "Système & sécurité")),
             names("key lock lock.shield shield folder archivebox tray.full gearshape wrench.and.screwdriver hammer "
                   "hand.thumbsup face.smiling eye")},
        };
    }();
    return categories;
}

// The table keeps the French source words and the translation happens at each call, so the answer
// follows the translators installed at that moment. A symbol without an entry is returned as it
// is: "waveform" gives "Onde sonore" or its translation, while a name absent from the table comes
// back unchanged.
QString IconPicker::spokenName(const QString& symbol)
{
    // What each symbol shows, in words: the name a screen reader says for its cell.
    static const QHash<QString, const char*> names = [] {
        static const std::pair<const char*, const char*> table[] = {
            {"waveform", QT_TRANSLATE_NOOP("IconPicker", "Onde sonore")},
            {"waveform.circle", QT_TRANSLATE_NOOP("IconPicker", "Onde sonore dans un cercle")},
            {"waveform.path", QT_TRANSLATE_NOOP("IconPicker", "Tracé d'onde")},
            {"waveform.path.ecg", QT_TRANSLATE_NOOP("IconPicker", "Électrocardiogramme")},
            {"mic", QT_TRANSLATE_NOOP("IconPicker", "Micro")},
            {"mic.fill", QT_TRANSLATE_NOOP("IconPicker", "Micro plein")},
            {"mic.circle", QT_TRANSLATE_NOOP("IconPicker", "Micro dans un cercle")},
            {"mic.badge.plus", QT_TRANSLATE_NOOP("IconPicker", "Micro et plus")},
            {"bubble.left", QT_TRANSLATE_NOOP("IconPicker", "Bulle à gauche")},
            {"bubble.right", QT_TRANSLATE_NOOP("IconPicker", "Bulle à droite")},
            {"text.bubble", QT_TRANSLATE_NOOP("IconPicker", "Bulle de texte")},
            {"quote.bubble", QT_TRANSLATE_NOOP("IconPicker", "Bulle de citation")},
            {"doc.text", QT_TRANSLATE_NOOP("IconPicker", "Document texte")},
            {"doc.plaintext", QT_TRANSLATE_NOOP("IconPicker", "Document brut")},
            {"note.text", QT_TRANSLATE_NOOP("IconPicker", "Note")},
            {"doc.richtext", QT_TRANSLATE_NOOP("IconPicker", "Document mis en forme")},
            {"doc.on.clipboard", QT_TRANSLATE_NOOP("IconPicker", "Document sur le presse-papier")},
            {"list.bullet", QT_TRANSLATE_NOOP("IconPicker", "Liste à puces")},
            {"list.bullet.rectangle", QT_TRANSLATE_NOOP("IconPicker", "Liste à puces encadrée")},
            {"checklist", QT_TRANSLATE_NOOP("IconPicker", "Liste de tâches")},
            {"textformat", QT_TRANSLATE_NOOP("IconPicker", "Mise en forme du texte")},
            {"number", QT_TRANSLATE_NOOP("IconPicker", "Numéro")},
            {"pencil", QT_TRANSLATE_NOOP("IconPicker", "Crayon")},
            {"pencil.tip", QT_TRANSLATE_NOOP("IconPicker", "Pointe de crayon")},
            {"scribble", QT_TRANSLATE_NOOP("IconPicker", "Gribouillis")},
            {"highlighter", QT_TRANSLATE_NOOP("IconPicker", "Surligneur")},
            {"text.justify", QT_TRANSLATE_NOOP("IconPicker", "Texte justifié")},
            {"book", QT_TRANSLATE_NOOP("IconPicker", "Livre")},
            {"book.closed", QT_TRANSLATE_NOOP("IconPicker", "Livre fermé")},
            {"books.vertical", QT_TRANSLATE_NOOP("IconPicker", "Livres")},
            {"bookmark", QT_TRANSLATE_NOOP("IconPicker", "Signet")},
            {"brain", QT_TRANSLATE_NOOP("IconPicker", "Cerveau")},
            {"brain.head.profile", QT_TRANSLATE_NOOP("IconPicker", "Tête et cerveau")},
            {"lightbulb", QT_TRANSLATE_NOOP("IconPicker", "Ampoule")},
            {"graduationcap", QT_TRANSLATE_NOOP("IconPicker", "Toque de diplômé")},
            {"translate", QT_TRANSLATE_NOOP("IconPicker", "Traduction")},
            {"magnifyingglass", QT_TRANSLATE_NOOP("IconPicker", "Loupe")},
            {"envelope", QT_TRANSLATE_NOOP("IconPicker", "Enveloppe")},
            {"paperplane", QT_TRANSLATE_NOOP("IconPicker", "Avion en papier")},
            {"tray", QT_TRANSLATE_NOOP("IconPicker", "Bac")},
            {"message", QT_TRANSLATE_NOOP("IconPicker", "Message")},
            {"message.fill", QT_TRANSLATE_NOOP("IconPicker", "Message plein")},
            {"phone", QT_TRANSLATE_NOOP("IconPicker", "Téléphone")},
            {"phone.fill", QT_TRANSLATE_NOOP("IconPicker", "Téléphone plein")},
            {"video", QT_TRANSLATE_NOOP("IconPicker", "Caméra vidéo")},
            {"bell", QT_TRANSLATE_NOOP("IconPicker", "Cloche")},
            {"bell.fill", QT_TRANSLATE_NOOP("IconPicker", "Cloche pleine")},
            {"megaphone", QT_TRANSLATE_NOOP("IconPicker", "Mégaphone")},
            {"at", QT_TRANSLATE_NOOP("IconPicker", "Arobase")},
            {"person", QT_TRANSLATE_NOOP("IconPicker", "Personne")},
            {"person.2", QT_TRANSLATE_NOOP("IconPicker", "Deux personnes")},
            {"person.crop.circle", QT_TRANSLATE_NOOP("IconPicker", "Portrait")},
            {"briefcase", QT_TRANSLATE_NOOP("IconPicker", "Porte-documents")},
            {"house", QT_TRANSLATE_NOOP("IconPicker", "Maison")},
            {"building.2", QT_TRANSLATE_NOOP("IconPicker", "Immeubles")},
            {"building.columns", QT_TRANSLATE_NOOP("IconPicker", "Édifice à colonnes")},
            {"car", QT_TRANSLATE_NOOP("IconPicker", "Voiture")},
            {"airplane", QT_TRANSLATE_NOOP("IconPicker", "Avion")},
            {"map", QT_TRANSLATE_NOOP("IconPicker", "Carte")},
            {"location", QT_TRANSLATE_NOOP("IconPicker", "Position")},
            {"globe", QT_TRANSLATE_NOOP("IconPicker", "Globe")},
            {"globe.americas", QT_TRANSLATE_NOOP("IconPicker", "Globe des Amériques")},
            {"network", QT_TRANSLATE_NOOP("IconPicker", "Réseau")},
            {"link", QT_TRANSLATE_NOOP("IconPicker", "Lien")},
            {"terminal", QT_TRANSLATE_NOOP("IconPicker", "Terminal")},
            {"curlybraces", QT_TRANSLATE_NOOP("IconPicker", "Accolades")},
            {"chevron.left.forwardslash.chevron.right", QT_TRANSLATE_NOOP("IconPicker", "Balises de code")},
            {"cpu", QT_TRANSLATE_NOOP("IconPicker", "Processeur")},
            {"command", QT_TRANSLATE_NOOP("IconPicker", "Touche Commande")},
            {"creditcard", QT_TRANSLATE_NOOP("IconPicker", "Carte de crédit")},
            {"dollarsign.circle", QT_TRANSLATE_NOOP("IconPicker", "Dollar")},
            {"cart", QT_TRANSLATE_NOOP("IconPicker", "Panier")},
            {"chart.bar", QT_TRANSLATE_NOOP("IconPicker", "Graphique à barres")},
            {"chart.pie", QT_TRANSLATE_NOOP("IconPicker", "Graphique circulaire")},
            {"chart.line.uptrend.xyaxis", QT_TRANSLATE_NOOP("IconPicker", "Courbe en hausse")},
            {"calendar", QT_TRANSLATE_NOOP("IconPicker", "Calendrier")},
            {"calendar.badge.clock", QT_TRANSLATE_NOOP("IconPicker", "Calendrier et horloge")},
            {"clock", QT_TRANSLATE_NOOP("IconPicker", "Horloge")},
            {"alarm", QT_TRANSLATE_NOOP("IconPicker", "Réveil")},
            {"timer", QT_TRANSLATE_NOOP("IconPicker", "Minuteur")},
            {"flag", QT_TRANSLATE_NOOP("IconPicker", "Drapeau")},
            {"flag.checkered", QT_TRANSLATE_NOOP("IconPicker", "Drapeau à damier")},
            {"tag", QT_TRANSLATE_NOOP("IconPicker", "Étiquette")},
            {"leaf", QT_TRANSLATE_NOOP("IconPicker", "Feuille")},
            {"flame", QT_TRANSLATE_NOOP("IconPicker", "Flamme")},
            {"bolt", QT_TRANSLATE_NOOP("IconPicker", "Éclair")},
            {"drop", QT_TRANSLATE_NOOP("IconPicker", "Goutte")},
            {"moon", QT_TRANSLATE_NOOP("IconPicker", "Lune")},
            {"sun.max", QT_TRANSLATE_NOOP("IconPicker", "Soleil")},
            {"cloud", QT_TRANSLATE_NOOP("IconPicker", "Nuage")},
            {"snowflake", QT_TRANSLATE_NOOP("IconPicker", "Flocon")},
            {"music.note", QT_TRANSLATE_NOOP("IconPicker", "Note de musique")},
            {"headphones", QT_TRANSLATE_NOOP("IconPicker", "Casque d'écoute")},
            {"film", QT_TRANSLATE_NOOP("IconPicker", "Film")},
            {"camera", QT_TRANSLATE_NOOP("IconPicker", "Appareil photo")},
            {"photo", QT_TRANSLATE_NOOP("IconPicker", "Photo")},
            {"gamecontroller", QT_TRANSLATE_NOOP("IconPicker", "Manette de jeu")},
            {"paintbrush", QT_TRANSLATE_NOOP("IconPicker", "Pinceau")},
            {"paintpalette", QT_TRANSLATE_NOOP("IconPicker", "Palette de peinture")},
            {"gift", QT_TRANSLATE_NOOP("IconPicker", "Cadeau")},
            {"trophy", QT_TRANSLATE_NOOP("IconPicker", "Trophée")},
            {"crown", QT_TRANSLATE_NOOP("IconPicker", "Couronne")},
            {"sparkles", QT_TRANSLATE_NOOP("IconPicker", "Étincelles")},
            {"sparkle", QT_TRANSLATE_NOOP("IconPicker", "Étincelle")},
            {"wand.and.stars", QT_TRANSLATE_NOOP("IconPicker", "Baguette magique")},
            {"figure.walk", QT_TRANSLATE_NOOP("IconPicker", "Marcheur")},
            {"dumbbell", QT_TRANSLATE_NOOP("IconPicker", "Haltère")},
            {"cross.case", QT_TRANSLATE_NOOP("IconPicker", "Trousse de secours")},
            {"pills", QT_TRANSLATE_NOOP("IconPicker", "Comprimés")},
            {"stethoscope", QT_TRANSLATE_NOOP("IconPicker", "Stéthoscope")},
            {"bed.double", QT_TRANSLATE_NOOP("IconPicker", "Lit double")},
            {"heart", QT_TRANSLATE_NOOP("IconPicker", "Cœur")},
            {"star", QT_TRANSLATE_NOOP("IconPicker", "Étoile")},
            {"fork.knife", QT_TRANSLATE_NOOP("IconPicker", "Fourchette et couteau")},
            {"cup.and.saucer", QT_TRANSLATE_NOOP("IconPicker", "Tasse et soucoupe")},
            {"key", QT_TRANSLATE_NOOP("IconPicker", "Clé")},
            {"lock", QT_TRANSLATE_NOOP("IconPicker", "Cadenas")},
            {"lock.shield", QT_TRANSLATE_NOOP("IconPicker", "Bouclier et cadenas")},
            {"shield", QT_TRANSLATE_NOOP("IconPicker", "Bouclier")},
            {"folder", QT_TRANSLATE_NOOP("IconPicker", "Dossier")},
            {"archivebox", QT_TRANSLATE_NOOP("IconPicker", "Boîte d'archives")},
            {"tray.full", QT_TRANSLATE_NOOP("IconPicker", "Bac plein")},
            {"gearshape", QT_TRANSLATE_NOOP("IconPicker", "Engrenage")},
            {"wrench.and.screwdriver", QT_TRANSLATE_NOOP("IconPicker", "Clé et tournevis")},
            {"hammer", QT_TRANSLATE_NOOP("IconPicker", "Marteau")},
            {"hand.thumbsup", QT_TRANSLATE_NOOP("IconPicker", "Pouce levé")},
            {"face.smiling", QT_TRANSLATE_NOOP("IconPicker", "Visage souriant")},
            {"eye", QT_TRANSLATE_NOOP("IconPicker", "Œil")},
        };
        // The hash keeps pointers, not copies, of the words; they point to string literals, which
        // live as long as the program. Should a name stand twice in the table, the later words
        // replace the earlier ones.
        QHash<QString, const char*> out;
        for (const auto& [name, words] : table)
            out.insert(QString::fromLatin1(name), words);
        return out;
    }();
    // value() gives a null pointer for a name that is not in the table, which the next line turns
    // into the fallback.
    const char* words = names.value(symbol);
    return words ? QCoreApplication::translate("IconPicker", words) : symbol;
}

// Lays out one block per category, a heading over a grid of cells, all of them children of this
// widget and so deleted with it. Every cell starts out painted as not selected; setSelection has
// to be called afterwards to mark one.
IconPicker::IconPicker(QWidget* parent) : QWidget(parent)
{
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);
    for (const Category& category : catalogue()) {
        // This layout has no parent until stack->addLayout() takes it at the end of the loop, so
        // the heading and the cells are given this widget as their parent explicitly.
        auto* block = new QVBoxLayout;
        block->setSpacing(8);
        auto* header = new QLabel(category.title, this);
        QFont font = header->font();
        // The caption size is relative to the label's own font: 10 pt gives 8.5 pt.
        font.setPointSizeF(font.pointSizeF() * 0.85);
        font.setWeight(QFont::DemiBold);
        header->setFont(font);
        header->setForegroundRole(QPalette::PlaceholderText);
        block->addWidget(header);
        // Columns follow the width: the editor beside the modes list fits the narrowest window.
        auto* grid = new AdaptiveGridLayout(kCell + 4, kMaximumColumn, 12);
        for (const QString& symbol : category.icons) {
            auto* cell = new QToolButton(this);
            cell->setAutoRaise(true);
            cell->setCursor(Qt::PointingHandCursor);
            // The same size as the picture made by paintCell, so that it is shown without being
            // scaled down.
            cell->setIconSize(QSize(kCell, kCell));
            cell->setFixedSize(kCell + 4, kCell + 4);
            // Must be set before paintCell runs below, which reads the symbol to draw from this
            // property; cell() searches by it too.
            cell->setProperty("symbol", symbol);
            cell->setToolTip(spokenName(symbol));
            // The button has no text, so without this name a screen reader would have no words for
            // the cell.
            cell->setAccessibleName(spokenName(symbol));
            // The symbol is captured by value, so the slot holds its own copy. Nothing is
            // repainted here: whoever receives picked() decides whether to call setSelection.
            connect(cell, &QToolButton::clicked, this, [this, symbol] { Q_EMIT picked(symbol); });
            grid->addWidget(cell);
            // Has to follow addWidget: a layout can set the alignment only of a widget it already
            // holds.
            grid->setAlignment(cell, Qt::AlignCenter);
            m_cells.append(cell);
            // Gives the cell its first picture; until then the button has no icon.
            paintCell(cell, false);
        }
        block->addLayout(grid);
        stack->addLayout(block);
    }
}

// Only the two cells concerned are repainted, not the whole grid. A symbol that no cell bears
// removes the highlight and is still remembered as the selection. Emits nothing, so it can be
// called from a slot of picked() without a loop.
void IconPicker::setSelection(const QString& symbol)
{
    // The old cell is found through m_selection, so this must come before the new value is stored.
    // When the same symbol is set again, its cell is painted plain and then selected, and ends up
    // selected.
    if (QToolButton* old = cell(m_selection))
        paintCell(old, false);
    m_selection = symbol;
    if (QToolButton* now = cell(symbol))
        paintCell(now, true);
}

// Goes through the cells in the order they were made and returns the first whose property matches,
// or null when there is none; callers must test the result.
QToolButton* IconPicker::cell(const QString& symbol) const
{
    for (QToolButton* cell : m_cells)
        if (cell->property("symbol").toString() == symbol)
            return cell;
    return nullptr;
}

// Draws the whole cell afresh, background, border and symbol, and replaces the button's icon. The
// colours and the screen's pixel ratio are read at this moment, so a cell keeps them until it is
// painted again. The method is const because it changes the button, not the picker's own members.
void IconPicker::paintCell(QToolButton* cell, bool selected) const
{
    const QPalette colours = palette();
    const QColor accent = colours.color(QPalette::Highlight);
    const qreal ratio = devicePixelRatioF();
    // The pixmap is made in real pixels and then told its ratio, so that the drawing below keeps
    // using 50 by 50 coordinates: at a ratio of 2 it holds 100 by 100 pixels and stays sharp.
    QPixmap pixmap(QSize(kCell, kCell) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A new pixmap has undefined content; without this the corners outside the rounded shape could
    // show leftover pixels.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by 1 because the pen below is 2 wide and centred on the outline: the frame runs from 1
    // to 49, the border reaches from 0 to 50, and none of it is cut off at the edge.
    const QRectF frame(1, 1, kCell - 2, kCell - 2);
    QPainterPath shape;
    shape.addRoundedRect(frame, 10, 10);
    // A copy of the accent colour, so that lowering its alpha to 0.2 tints the background only;
    // the border and the symbol keep the full accent.
    QColor fill = selected ? accent : colours.color(QPalette::Base);
    if (selected)
        fill.setAlphaF(0.2);
    p.fillPath(shape, fill);
    // A cell that is not selected gets a transparent border of the same width, so both states
    // share the same geometry and the symbol does not shift.
    p.setPen(QPen(selected ? accent : QColor(Qt::transparent), 2));
    p.drawPath(shape);
    // Centred in the picture: from 14 to 36 in both directions.
    const QRectF symbol((kCell - kSymbol) / 2.0, (kCell - kSymbol) / 2.0, kSymbol, kSymbol);
    SymbolIcons::paint(p, cell->property("symbol").toString(), symbol,
                       selected ? accent : colours.color(QPalette::WindowText));
    // The painter must let go of the pixmap before it is handed to the icon, since a pixmap should
    // not be copied while it is still being painted on.
    p.end();
    // Records the state on the button itself, where it can be read without comparing pictures.
    cell->setProperty("selected", selected);
    cell->setIcon(QIcon(pixmap));
}

} // namespace tirn
