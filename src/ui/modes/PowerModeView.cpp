/*
 * Builds a scrolling page of cards for the application rules, the site rules and the default mode,
 * and writes the user's choices back to the triggers. Control runs in a loop: a picker or trash
 * button queues a call, a setter or remover changes AppModeTriggers, and reload() copies the
 * triggers into m_rules, m_urlRules and m_defaultModeID before rebuild() replaces the rows. A
 * store notice takes a shorter path, which refreshes m_modes and the rows but leaves the copied
 * rules alone. The editor opens over the page, and its closing leads back to reload().
 */
#include "ui/modes/PowerModeView.h"

#include "dictation/AppModeTriggers.h"
#include "dictation/DictationShortcuts.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/NamePicker.h"
#include "ui/common/OpeningFocus.h"
#include "ui/common/SymbolIcons.h"
#include "ui/modes/ModesView.h"
#include "ui/modes/PowerModeEditor.h"

#include <QApplication>
#include <QCollator>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tirn {

namespace {

// The cell is 32 by 32 whatever the glyph's side, the same size as a real application icon, so the
// names beside them line up from row to row.
QLabel* symbolCell(const QString& symbol, const QColor& color, int side, QWidget* parent)
{
    auto* cell = new QLabel(parent);
    cell->setFixedSize(32, 32);
    cell->setAlignment(Qt::AlignCenter);
    cell->setPixmap(SymbolIcons::glyph(symbol, color, side, parent->devicePixelRatioF()));
    return cell;
}

// The format is fixed to plain text because a QLabel otherwise guesses it, and would render text
// that looks like HTML as markup.
QLabel* textLine(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    return label;
}

// An application's name or id, or a site: elided rather than pushing the row's controls away.
QLabel* nameLine(const QString& text, QWidget* parent)
{
    return new ElidedLabel(text, parent);
}

// Works on a copy, so a widget's font changes only once the caller sets the result. A 10 point
// font with scale 0.85 comes back at 8.5 points; at the default scale the size is not touched.
QFont weighted(QFont font, QFont::Weight weight, qreal scale = 1.0)
{
    font.setWeight(weight);
    if (scale != 1.0)
        font.setPointSizeF(font.pointSizeF() * scale);
    return font;
}

// A step fainter than placeholder text. The 0.6 replaces the palette colour's own alpha rather
// than multiplying it.
QColor tertiary(const QPalette& palette)
{
    QColor colour = palette.color(QPalette::PlaceholderText);
    colour.setAlphaF(0.6);
    return colour;
}

// Shows the glyph when SymbolIcons knows the symbol and the fallback text otherwise, so the button
// is not left blank. The tooltip also serves addRowButtons, which builds the accessible name from
// it.
QToolButton* symbolButton(const QString& symbol, const QString& fallback, const QString& help, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(help);
    if (SymbolIcons::knows(symbol))
        button->setIcon(QIcon(SymbolIcons::glyph(symbol, parent->palette().color(QPalette::PlaceholderText), 16,
                                                 parent->devicePixelRatioF())));
    else
        button->setText(fallback);
    return button;
}

} // namespace

// The frame of the page is built once here; rebuild() later replaces only what lies in m_body. The
// context may be null, and then no modes are fetched, no notice is followed and no editor opens.
PowerModeView::PowerModeView(Collaborators collaborators, QWidget* parent)
    : QScrollArea(parent),
      m_context(collaborators.context),
      m_triggers(collaborators.triggers),
      m_models(collaborators.models),
      m_shortcuts(collaborators.shortcuts),
      m_modeShortcuts(collaborators.modeShortcuts)
{
    setObjectName(QStringLiteral("powerModePage"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // A bar that is always present keeps the viewport's width constant, so the cards do not shift
    // sideways when rows are added or removed.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* outer = new QWidget(this);
    auto* centring = new QHBoxLayout(outer);
    centring->setContentsMargins(20, 20, 20, 20);
    auto* column = new QWidget(outer);
    // The column takes all the width up to 720 and the two stretches share the rest. In a viewport
    // 1000 wide, the margins leave 960, so the column gets 720 and each side 120.
    column->setMaximumWidth(720);
    centring->addStretch(0);
    centring->addWidget(column, 1);
    centring->addStretch(0);
    auto* content = new QVBoxLayout(column);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(20);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    auto* title = new QLabel(tr("Power Mode"), column);
    title->setFont(weighted(title->font(), QFont::Bold, 1.5));
    titles->addWidget(title);
    auto* explanation =
        new QLabel(tr("Choisis une app ou un site et le mode qui s'active automatiquement quand il passe au "
                      "premier plan. Les règles sont propres à cet ordinateur."),
                   column);
    explanation->setWordWrap(true);
    explanation->setForegroundRole(QPalette::PlaceholderText);
    titles->addWidget(explanation);
    header->addLayout(titles, 1);
    auto* add = new QPushButton(tr("Ajouter un Power Mode"), column);
    add->setObjectName(QStringLiteral("addPowerModeButton"));
    if (SymbolIcons::knows(QStringLiteral("plus")))
        add->setIcon(QIcon(SymbolIcons::glyph(QStringLiteral("plus"), palette().color(QPalette::ButtonText), 14,
                                              devicePixelRatioF())));
    add->setDefault(true);
    connect(add, &QPushButton::clicked, this, &PowerModeView::createPowerMode);
    header->addWidget(add, 0, Qt::AlignTop);
    content->addLayout(header);

    auto* body = new QWidget(column);
    // Must exist before the first rebuild() below, which empties and fills this layout.
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(20);
    content->addWidget(body);
    content->addStretch(1);
    setWidget(outer);

    if (m_context) {
        // The pickers follow the modes as they change; the rules are read at the usual moments.
        connect(&m_context->container(), &ModelContainer::didChange, this, [this](const QStringList& types) {
            // Notices about other record types would rebuild the rows for nothing, since the
            // pickers list only modes.
            if (!types.contains(TranscriptionMode::recordType().name()))
                return;
            fetchModes();
            rebuild();
        });
    }
    // The rules have not been read yet, so this first build shows the empty card and the default
    // picker on its first entry. The showEvent() that precedes display fills in the real rules.
    fetchModes();
    rebuild();
}

// The store's notice covers modes only, so rules changed elsewhere while the page was hidden are
// picked up here.
void PowerModeView::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    reload();
}

// Replaces m_modes with the stored modes in their sortOrder, which is also the order of the
// pickers' entries. Without a context, or when the fetch fails, the previous list stays as it was.
void PowerModeView::fetchModes()
{
    if (!m_context)
        return;
    FetchDescriptor<TranscriptionMode> all;
    all.sortBy = {SortDescriptor<TranscriptionMode>::by(&TranscriptionMode::sortOrder)};
    if (auto modes = m_context->fetch(all))
        m_modes = std::move(*modes);
}

// The order matters: the modes come first because their ids decide which rules survive, and the
// pruning comes before the copying so that the page does not list a rule just dropped.
void PowerModeView::reload()
{
    fetchModes();
    QSet<QUuid> existing;
    for (const auto& mode : m_modes)
        existing.insert(mode->id);
    m_triggers.pruneDeletedModes(existing);

    m_rules.clear();
    // An entry whose value does not parse as a mode id gets no row.
    for (auto it = m_triggers.table.constBegin(); it != m_triggers.table.constEnd(); ++it)
        if (const auto id = AppModeTriggers::parseModeID(it.value()))
            m_rules.emplace_back(it.key(), *id);
    // Rows are ordered by the name the user sees, not by the id that keys the table. Ignoring case
    // puts "mail" before "Zoom", where plain character codes would put the capital Z first.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Pairing each rule with its name looks the name up once per rule instead of at every
    // comparison. The stable sort keeps rules with equal names in the table's order.
    std::vector<std::pair<QString, AppRule>> named;
    named.reserve(m_rules.size());
    for (const auto& rule : m_rules)
        named.emplace_back(m_triggers.displayName(rule.first), rule);
    std::stable_sort(named.begin(), named.end(),
                     [&collator](const auto& a, const auto& b) { return collator.compare(a.first, b.first) < 0; });
    // There is exactly one named entry per rule, so the index stays within m_rules.
    for (std::size_t i = 0; i < named.size(); ++i)
        m_rules[i] = named[i].second;

    m_urlRules.clear();
    // The table's keys are already in character-code order.
    for (auto it = m_triggers.urlTable.constBegin(); it != m_triggers.urlTable.constEnd(); ++it)
        if (const auto id = AppModeTriggers::parseModeID(it.value()))
            m_urlRules.emplace_back(it.key(), *id);
    // The default is held apart from both tables, so it has to be read again separately, before
    // rebuild() sets the default picker from it.
    m_defaultModeID = AppModeTriggers::defaultModeID();
    rebuild();
}

namespace {

// Which rule's row `widget` lies in, as a key that outlives the row: "app:", "site:" or "default".
QString rowKey(const QWidget* widget)
{
    // Climbs from the widget through its parents and stops at the first one marked by appRow,
    // siteRow or defaultCard. A picker in the row of "com.example.mail" yields
    // "app:com.example.mail"; the prefix keeps an application and a site with the same text apart.
    // A widget outside such rows yields an empty string.
    for (; widget; widget = widget->parentWidget()) {
        if (const QVariant app = widget->property("bundleID"); app.isValid())
            return QStringLiteral("app:") + app.toString();
        if (const QVariant site = widget->property("fragment"); site.isValid())
            return QStringLiteral("site:") + site.toString();
        if (widget->property("defaultCard").toBool())
            return QStringLiteral("default");
    }
    return {};
}

} // namespace

// Replaces the rows from the members as they stand, without reading the tables; callers refresh
// those first. The work goes in four steps: detach the old rows, build the new ones, move the
// keyboard focus, then discard the old.
void PowerModeView::rebuild()
{
    // The rows go once the new ones are built: a picker that had the keyboard (a choice just
    // made in it rebuilds the page) hands it to the same row's new picker, rather than to
    // whatever came after its row, and a screen reader reads that picker again.
    QWidget* focused = QApplication::focusWidget();
    // Only a picker inside this page has its place remembered. For anything else the key stays
    // empty and the search below is skipped, so focus is not taken from another part of the
    // window.
    const QString kept = qobject_cast<QComboBox*>(focused) && isAncestorOf(focused) ? rowKey(focused) : QString();
    std::vector<QWidget*> leaving;
    while (QLayoutItem* item = m_body->takeAt(0)) {
        if (QWidget* widget = item->widget())
            leaving.push_back(widget);
        // Deleting the layout item does not delete its widget, which is still a child of the body.
        // That is why the widgets are collected in `leaving` first.
        delete item;
    }
    buildRows();
    for (int i = 0; !kept.isEmpty() && i < m_body->count(); ++i) {
        // The body's items are groups, not single rows: all application rows sit in one widget and
        // all site rows in another. Hence the search through descendants and the comparison of
        // keys picker by picker.
        QWidget* row = m_body->itemAt(i)->widget();
        const QList<QComboBox*> pickers = row ? row->findChildren<QComboBox*>() : QList<QComboBox*>();
        const auto again = std::find_if(pickers.begin(), pickers.end(),
                                        [&](const QComboBox* picker) { return rowKey(picker) == kept; });
        // No match in this group. If the rule itself has been removed, no group matches and the
        // focus is left to Qt.
        if (again == pickers.end())
            continue;
        // A widget just added to a visible parent is not shown until later, and an invisible
        // widget cannot take the focus at once, so the group is shown first.
        row->show();
        (*again)->setFocus(Qt::OtherFocusReason);
        break;
    }
    for (QWidget* widget : leaving) {
        // deleteLater() waits for the event loop, so without hiding, the old rows would still be
        // drawn among the new ones. Hiding after the focus has moved also keeps Qt from passing it
        // to a neighbour.
        widget->hide();
        widget->deleteLater();
    }
}

// Expects m_body to be empty. The empty card appears only when both kinds of rule are missing; a
// single site rule is enough to replace it. The default's card comes last in either case.
void PowerModeView::buildRows()
{
    QWidget* parent = m_body->parentWidget();
    // The old picker is about to go with its row; defaultCard() below sets the pointer to the new
    // one.
    m_defaultPicker = nullptr;
    if (m_rules.empty() && m_urlRules.empty()) {
        m_body->addWidget(emptyCard(parent));
    } else {
        if (!m_rules.empty()) {
            auto* apps = new QWidget(parent);
            apps->setObjectName(QStringLiteral("appRules"));
            auto* layout = new QVBoxLayout(apps);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(10);
            for (const auto& rule : m_rules)
                layout->addWidget(appRow(rule, apps));
            m_body->addWidget(apps);
        }
        if (!m_urlRules.empty()) {
            auto* sites = new QWidget(parent);
            sites->setObjectName(QStringLiteral("siteRules"));
            auto* layout = new QVBoxLayout(sites);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(10);
            auto* heading = new QLabel(tr("Sites web"), sites);
            heading->setFont(weighted(heading->font(), QFont::DemiBold));
            layout->addWidget(heading);
            for (const auto& rule : m_urlRules)
                layout->addWidget(siteRow(rule, sites));
            m_body->addWidget(sites);
        }
    }
    m_body->addWidget(defaultCard(parent));
}

QWidget* PowerModeView::card(QWidget* parent) const
{
    auto* frame = new QFrame(parent);
    // The style sheet below selects on this name, which confines the fill to the frame and spares
    // its child widgets. Giving a card another name would lose its background.
    frame->setObjectName(QStringLiteral("powerModeCard"));
    // A faint wash of the text colour darkens a light theme and lightens a dark one. The colour
    // must be written as HexArgb, because the plain form drops the alpha and would give a solid
    // block.
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.05);
    frame->setStyleSheet(QStringLiteral("QFrame#powerModeCard { background: %1; border-radius: 12px; }")
                             .arg(fill.name(QColor::HexArgb)));
    return frame;
}

QWidget* PowerModeView::emptyCard(QWidget* parent) const
{
    QWidget* frame = card(parent);
    frame->setObjectName(QStringLiteral("powerModeCard"));
    frame->setProperty("emptyCard", true);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(12, 44, 12, 44);
    layout->setSpacing(10);
    auto* bolt = new QLabel(frame);
    bolt->setPixmap(SymbolIcons::glyph(QStringLiteral("bolt.fill"), tertiary(palette()), 34, devicePixelRatioF()));
    layout->addWidget(bolt, 0, Qt::AlignHCenter);
    auto* headline = new QLabel(tr("Aucune règle pour l'instant"), frame);
    headline->setObjectName(QStringLiteral("emptyTitle"));
    headline->setFont(weighted(headline->font(), QFont::DemiBold));
    layout->addWidget(headline, 0, Qt::AlignHCenter);
    auto* hint =
        new QLabel(tr("Crée un Power Mode : « quand cette app (ou ce site) est au premier plan, active ce mode ». "
                      "Exemple : Mail → Courriel formel."),
                   frame);
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignCenter);
    hint->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(hint);
    return frame;
}

// Each entry carries its mode's id, so a choice is read back by id and two modes with the same
// name remain distinct.
QComboBox* PowerModeView::modePicker(const std::optional<QUuid>& shown, QWidget* parent) const
{
    auto* picker = new NamePicker(parent);
    picker->setAccessibleName(tr("Mode"));
    for (const auto& mode : m_modes)
        picker->addItem(mode->name, mode->id);
    // An id that is no longer among the modes gives -1 from findData, which leaves the picker
    // blank. Setting -1 explicitly matters, as a combo box selects its first entry once items are
    // added and would show a mode the rule does not name. This call does not emit activated, so
    // filling a picker changes no rule.
    picker->setCurrentIndex(shown ? picker->findData(*shown) : -1);
    return picker;
}

// The row must already have a QHBoxLayout, since the cast is unchecked, and the buttons land after
// whatever it holds, so this is called last.
void PowerModeView::addRowButtons(QWidget* row, const QUuid& modeID, const QString& item, std::function<void()> remove)
{
    auto* layout = static_cast<QHBoxLayout*>(row->layout());
    QToolButton* edit = symbolButton(QStringLiteral("pencil"), QStringLiteral("✎"), tr("Modifier ce Power Mode"), row);
    edit->setObjectName(QStringLiteral("editRule"));
    // Every row has the same two buttons: each says which application or site it is for.
    edit->setAccessibleName(QStringLiteral("%1 — %2").arg(edit->toolTip(), item));
    // A direct call is enough here: the editor opens without rebuilding the rows, which happens
    // only when it closes.
    connect(edit, &QToolButton::clicked, this, [this, modeID] { editMode(modeID); });
    layout->addWidget(edit);
    QToolButton* trash =
        symbolButton(QStringLiteral("trash"), QStringLiteral("🗑"), tr("Supprimer cette règle"), row);
    trash->setObjectName(QStringLiteral("removeRule"));
    trash->setAccessibleName(QStringLiteral("%1 — %2").arg(trash->toolTip(), item));
    // Queued: the removal rebuilds the rows, this button's among them.
    connect(trash, &QToolButton::clicked, this, std::move(remove), Qt::QueuedConnection);
    layout->addWidget(trash);
}

// The row is tagged with the bundle id so that rowKey() can find it again after a rebuild. The
// handlers capture copies of the id, because `rule` refers into m_rules, which reload() clears.
QWidget* PowerModeView::appRow(const AppRule& rule, QWidget* parent)
{
    const auto& [bundleID, modeID] = rule;
    QWidget* row = card(parent);
    row->setProperty("bundleID", bundleID);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    const QString iconName = m_triggers.appIcon(bundleID);
    // An icon name beginning with a slash is a file path; anything else is looked up in the icon
    // theme. An empty name or a failed theme lookup leaves a null icon and leads to the dashed
    // glyph below.
    QIcon icon = iconName.isEmpty()
        ? QIcon()
        : (iconName.startsWith(QLatin1Char('/')) ? QIcon(iconName) : QIcon::fromTheme(iconName));
    QLabel* cell = nullptr;
    if (!icon.isNull()) {
        cell = new QLabel(row);
        cell->setFixedSize(32, 32);
        cell->setPixmap(icon.pixmap(QSize(32, 32)));
        // The icon may only exist in a smaller size, and the pixmap then comes back smaller than
        // asked; scaling stretches it to the full cell.
        cell->setScaledContents(true);
    } else {
        cell = symbolCell(QStringLiteral("app.dashed"), tertiary(palette()), 22, row);
        cell->setProperty("symbol", QStringLiteral("app.dashed"));
    }
    cell->setObjectName(QStringLiteral("appIcon"));
    layout->addWidget(cell);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* name = nameLine(m_triggers.displayName(bundleID), row);
    name->setObjectName(QStringLiteral("appName"));
    name->setFont(weighted(name->font(), QFont::DemiBold));
    texts->addWidget(name);
    QLabel* id = nameLine(bundleID, row);
    id->setObjectName(QStringLiteral("appID"));
    id->setFont(weighted(id->font(), QFont::Normal, 0.85));
    id->setStyleSheet(QStringLiteral("color: %1;").arg(tertiary(palette()).name(QColor::HexArgb)));
    texts->addWidget(id);
    layout->addLayout(texts);
    layout->addStretch(1);
    // The triggers' current answer for this application wins over the page's copy, which serves
    // when they have none.
    const std::optional<QUuid> stored = m_triggers.modeIDForBundleID(bundleID);
    QComboBox* picker = modePicker(stored ? stored : std::optional<QUuid>(modeID), row);
    // A screen reader names the picker by the application it is for.
    name->setBuddy(picker);
    // The choice is read at once, but the rule is changed from the event loop. Changing it here
    // would rebuild the page and replace this picker while it is still emitting its signal.
    connect(picker, &QComboBox::activated, this, [this, picker, bundleID](int index) {
        const QUuid chosen = picker->itemData(index).toUuid();
        QMetaObject::invokeMethod(
            this, [this, bundleID, chosen] { setAppRuleMode(bundleID, chosen); }, Qt::QueuedConnection);
    });
    layout->addWidget(picker);
    addRowButtons(row, modeID, m_triggers.displayName(bundleID), [this, bundleID] { removeAppRule(bundleID); });
    return row;
}

// Built like an application's row, with the site's fragment as both label and key. The mode comes
// straight from the copied rule, and the fragment is the key that removeSiteRule() takes out of
// the table.
QWidget* PowerModeView::siteRow(const SiteRule& rule, QWidget* parent)
{
    const auto& [fragment, modeID] = rule;
    QWidget* row = card(parent);
    row->setProperty("fragment", fragment);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    layout->addWidget(symbolCell(QStringLiteral("globe"), palette().color(QPalette::PlaceholderText), 20, row));
    QLabel* text = nameLine(fragment, row);
    text->setFont(weighted(text->font(), QFont::DemiBold));
    layout->addWidget(text);
    layout->addStretch(1);
    QComboBox* picker = modePicker(modeID, row);
    text->setBuddy(picker);
    connect(picker, &QComboBox::activated, this, [this, picker, fragment](int index) {
        const QUuid chosen = picker->itemData(index).toUuid();
        QMetaObject::invokeMethod(
            this, [this, fragment, chosen] { setSiteRuleMode(fragment, chosen); }, Qt::QueuedConnection);
    });
    layout->addWidget(picker);
    addRowButtons(row, modeID, fragment, [this, fragment] { removeSiteRule(fragment); });
    return row;
}

// The card is present even without modes or rules. Its property gives rowKey() the fixed key
// "default", as there is only one such card.
QWidget* PowerModeView::defaultCard(QWidget* parent)
{
    QWidget* row = card(parent);
    row->setProperty("defaultCard", true);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    layout->addWidget(
        symbolCell(QStringLiteral("square.grid.2x2"), palette().color(QPalette::PlaceholderText), 20, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* title = textLine(tr("Mode par défaut"), row);
    title->setFont(weighted(title->font(), QFont::DemiBold));
    texts->addWidget(title);
    QLabel* caption = textLine(tr("Appliqué quand l'app au premier plan n'a aucune règle."), row);
    caption->setFont(weighted(caption->font(), QFont::Normal, 0.85));
    caption->setForegroundRole(QPalette::PlaceholderText);
    texts->addWidget(caption);
    layout->addLayout(texts);
    layout->addStretch(1);
    m_defaultPicker = new NamePicker(row);
    m_defaultPicker->setObjectName(QStringLiteral("defaultModePicker"));
    m_defaultPicker->setAccessibleName(tr("Mode par défaut"));
    // The entry for no default has to come first, because index 0 stands for it below. Its invalid
    // QVariant is what tells it from a mode when a choice is read back.
    m_defaultPicker->addItem(tr("Aucun (garder le mode courant)"), QVariant());
    for (const auto& mode : m_modes)
        m_defaultPicker->addItem(mode->name, mode->id);
    // With two modes and the second as default, findData gives 2, as the entry for none takes
    // index 0. A default whose mode is not in the list gives -1 and a blank picker, not the entry
    // for none.
    m_defaultPicker->setCurrentIndex(m_defaultModeID ? m_defaultPicker->findData(*m_defaultModeID) : 0);
    // The handler captures this picker itself, since m_defaultPicker is reset and replaced at each
    // rebuild.
    QComboBox* picker = m_defaultPicker;
    connect(picker, &QComboBox::activated, this, [this, picker](int index) {
        const QVariant data = picker->itemData(index);
        const std::optional<QUuid> chosen = data.isValid() ? std::optional<QUuid>(data.toUuid()) : std::nullopt;
        QMetaObject::invokeMethod(
            this, [this, chosen] { setDefaultMode(chosen); }, Qt::QueuedConnection);
    });
    layout->addWidget(m_defaultPicker);
    return row;
}

// Inserting under an existing key replaces its mode, so an application has at most one rule. The
// table is changed first, then saved, and reload() copies it back so that the page shows what the
// triggers hold.
void PowerModeView::setAppRuleMode(const QString& bundleID, const QUuid& modeID)
{
    m_triggers.table.insert(bundleID, AppModeTriggers::modeIDString(modeID));
    m_triggers.save();
    reload();
}

void PowerModeView::setSiteRuleMode(const QString& fragment, const QUuid& modeID)
{
    m_triggers.setURLTrigger(fragment, modeID);
    reload();
}

// An id without a rule changes nothing in the table; the save and the reload still run.
void PowerModeView::removeAppRule(const QString& bundleID)
{
    m_triggers.table.remove(bundleID);
    m_triggers.save();
    reload();
}

void PowerModeView::removeSiteRule(const QString& fragment)
{
    m_triggers.urlTable.remove(fragment);
    m_triggers.save();
    reload();
}

// No value means that no default applies, which the picker shows as its first entry. The default
// is set through a static call, not through the tables.
void PowerModeView::setDefaultMode(const std::optional<QUuid>& modeID)
{
    AppModeTriggers::setDefaultModeID(modeID);
    reload();
}

// One editor at a time: while a sheet is open, further requests are ignored. The mode is looked up
// in m_modes, so it has to be listed there before this is called. A null context must be ruled out
// first, since the editor takes it by reference.
void PowerModeView::editMode(const QUuid& modeID)
{
    if (m_editor || !m_context)
        return;
    const auto found =
        std::find_if(m_modes.begin(), m_modes.end(), [&modeID](const auto& mode) { return mode->id == modeID; });
    if (found == m_modes.end())
        return;
    // The braces fill PowerModeEditor::Collaborators by position, so these values must follow the
    // order of its fields.
    auto* editor = new PowerModeEditor(*found, {*m_context, m_triggers, m_models, m_shortcuts, m_modeShortcuts}, this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor = editor;
    // The pointer is cleared here rather than on deletion, which comes a little later, so that the
    // next editMode() is not refused. The reload shows rules and a default changed in the sheet,
    // which the store's notice does not cover.
    connect(editor, &QDialog::finished, this, [this] {
        m_editor = nullptr;
        reload();
    });
    // Unlike exec(), open() returns at once. createPowerMode() relies on that to set the focus in
    // the sheet afterwards.
    editor->open();
}

PowerModeEditor* PowerModeView::editor() const
{
    return m_editor.data();
}

// Stores the new mode first, then registers its shortcut if there is a registrar, and finally
// opens the editor by id. The mode has no rule yet, so the page gains no row until one is bound to
// it.
void PowerModeView::createPowerMode()
{
    if (!m_context)
        return;
    auto mode = ModesView::insertNewMode(*m_context, tr("Nouveau Power Mode"));
    if (m_modeShortcuts)
        m_modeShortcuts->registerModeShortcut(mode->id);
    // The save's notice has refreshed the modes unless the save failed.
    if (std::find(m_modes.begin(), m_modes.end(), mode) == m_modes.end())
        m_modes.push_back(mode);
    editMode(mode->id);
    // The new power mode is named first: typing replaces "Nouveau Power Mode".
    if (m_editor)
        OpeningFocus::give(m_editor->nameField());
}

} // namespace tirn
