/*
 * Offers rewriting instructions in a popup menu and emits the chosen one through
 * instructionChosen; it sends no request itself. The menu is filled again each time it is about to
 * show, with the quick actions first, then the pinned presets from the store, then the model
 * submenu when there is a vault. Its owner calls setTransforming() to swap the icon for a spinner.
 */
#include "ui/notes/NoteTransformButton.h"

#include "ai/NoteTransformPrompt.h"
#include "base/Localization.h"
#include "model/PromptPreset.h"
#include "model/store/ModelContext.h"
#include "ui/common/AIModelOverrideMenu.h"
#include "ui/common/ActivitySpinner.h"
#include "ui/common/GlyphLabel.h"
#include "ui/common/SymbolIcons.h"

#include <QMenu>

namespace tirn {

NoteTransformButton::NoteTransformButton(ModelContext& context, SecretsVault* vault, QWidget* parent)
    : QToolButton(parent), m_context(context), m_vault(vault)
{
    setObjectName(QStringLiteral("noteTransformButton"));
    setAutoRaise(true);
    setIcon(SymbolIcons::icon(QStringLiteral("wand.and.stars")));
    setIconSize(QSize(18, 18));
    setToolTip(L("Transformer la sélection (la note entière sert de contexte)"));
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    m_menu = new QMenu(this);
    setMenu(m_menu);
    m_spinner = new ActivitySpinner(16, this);
    // The spinner lies over the button, so clicks have to pass through it.
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spinner->hide();
    // One submenu for the button's life: clearing the menu would leave a new one behind each time.
    if (m_vault)
        m_override = new AIModelOverrideMenu(*m_vault, m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, &NoteTransformButton::fillMenu);
    fillMenu();
}

void NoteTransformButton::setTransforming(bool transforming)
{
    m_transforming = transforming;
    setIcon(transforming ? QIcon() : SymbolIcons::icon(QStringLiteral("wand.and.stars")));
    // Centred at each call, since the button's size may have changed: a width of 28 gives (28 -
    // 16) / 2 = 6. The 16 must match the size given to the spinner in the constructor.
    m_spinner->move((width() - 16) / 2, (height() - 16) / 2);
    m_spinner->setVisible(transforming);
}

void NoteTransformButton::fillMenu()
{
    // Deletes the entries the menu owns, and their connections with them. The submenu's own action
    // belongs to the submenu, so m_override survives and can be added again below.
    m_menu->clear();
    for (const NoteTransformPrompt::QuickAction& action : NoteTransformPrompt::quickActions()) {
        // The labels are shown as they stand; an "&" would otherwise underline.
        QAction* entry = m_menu->addAction(QString(action.label).replace(QLatin1Char('&'), QStringLiteral("&&")));
        const QString instruction = action.instruction;
        connect(entry, &QAction::triggered, this, [this, instruction] { Q_EMIT instructionChosen(instruction); });
    }
    FetchDescriptor<PromptPreset> pinned;
    pinned.where = {ColumnMatch::equal(QStringLiteral("isTrashed"), false),
                    ColumnMatch::equal(QStringLiteral("isPinned"), true)};
    pinned.sortBy = {SortDescriptor<PromptPreset>::by(&PromptPreset::sortOrder)};
    const std::vector<std::shared_ptr<PromptPreset>> presets = m_context.fetchOrNone(pinned);
    // Without pinned presets the separator is left out too.
    if (!presets.empty()) {
        m_menu->addSeparator();
        for (const auto& preset : presets) {
            QAction* entry = m_menu->addAction(QString());
            GlyphLabel::forPreset(*preset).apply(entry);
            // Held, so that the prompt is read (with any edit made since) when it is chosen.
            connect(entry, &QAction::triggered, this, [this, preset] { Q_EMIT instructionChosen(preset->prompt); });
        }
    }
    // QMenu hides a separator at the end by default, so none shows when there is no submenu.
    m_menu->addSeparator();
    if (m_override) {
        m_override->reload();
        m_menu->addMenu(m_override);
    }
}

} // namespace tirn
