/*
 * Fills a combo box once, at construction, with one flat list: the default entry, then for each
 * offered provider a header row followed by its models. Each model row carries its provider and
 * model as item data, and both directions rest on that data. Showing the mode's choice searches
 * the rows for the stored pair, and a user's pick copies the row's pair into the shared mode, then
 * shows the mode again.
 */
#include "ui/common/AIModelPicker.h"

#include "model/AIProvider.h"
#include "model/TranscriptionMode.h"
#include "ui/common/ModelChoiceMenu.h"

#include <QCoreApplication>
#include <QStandardItemModel>

namespace tirn {

namespace {

constexpr int kProviderRole = Qt::UserRole;
constexpr int kModelRole = Qt::UserRole + 1;

} // namespace

AIModelPicker::AIModelPicker(std::shared_ptr<TranscriptionMode> mode, QWidget* parent)
    : QComboBox(parent), m_mode(std::move(mode))
{
    setObjectName(QStringLiteral("aiModelBox"));
    auto* items = new QStandardItemModel(this);
    items->appendRow(new QStandardItem(QCoreApplication::translate("AIModelPicker", "Défaut de l'app")));
    for (AIProvider provider : ModelChoiceMenu::offeredProviders(m_mode->aiOverrideProviderRaw.value_or(QString()))) {
        auto* header = new QStandardItem(ai_provider::displayName(provider));
        // Without flags the header can be neither highlighted nor chosen. It carries no provider
        // data either, which is what pick tests before it writes anything.
        header->setFlags(Qt::NoItemFlags);
        QFont font = header->font();
        font.setWeight(QFont::DemiBold);
        header->setFont(font);
        items->appendRow(header);
        for (const QString& model : ai_provider::models(provider)) {
            auto* item = new QStandardItem(QStringLiteral("   ") + modelDisplayName(model));
            item->setData(ai_provider::rawValue(provider), kProviderRole);
            item->setData(model, kModelRole);
            items->appendRow(item);
        }
    }
    setModel(items);
    // Qt emits activated for the user's choices only, so the setCurrentIndex calls in refresh
    // never come back through pick.
    connect(this, &QComboBox::activated, this, &AIModelPicker::pick);
    refresh();
}

AIModelPicker::Choice AIModelPicker::choice(const TranscriptionMode& mode)
{
    // A pair with one half stored reads as no override.
    if (mode.aiOverrideProviderRaw && mode.aiOverrideModel)
        return std::make_pair(*mode.aiOverrideProviderRaw, *mode.aiOverrideModel);
    return std::nullopt;
}

bool AIModelPicker::setChoice(TranscriptionMode& mode, const Choice& choice)
{
    const std::optional<QString> provider = choice ? std::optional<QString>(choice->first) : std::nullopt;
    const std::optional<QString> model = choice ? std::optional<QString>(choice->second) : std::nullopt;
    // The fields are compared, not the result of choice: with a provider stored and no model,
    // choosing none still clears the provider and returns true.
    if (mode.aiOverrideProviderRaw == provider && mode.aiOverrideModel == model)
        return false;
    mode.aiOverrideProviderRaw = provider;
    mode.aiOverrideModel = model;
    return true;
}

void AIModelPicker::refresh()
{
    // Keeps listeners of currentIndexChanged from taking this display update for a new choice.
    const QSignalBlocker block(this);
    const Choice current = choice(*m_mode);
    if (!current) {
        setCurrentIndex(0);
        return;
    }
    int found = -1;
    for (int row = 1; row < count() && found < 0; ++row)
        if (itemData(row, kProviderRole).toString() == current->first
            && itemData(row, kModelRole).toString() == current->second)
            found = row;
    setCurrentIndex(found);
}

void AIModelPicker::pick(int index)
{
    Choice picked;
    // Row 0 leaves the pair unset, which clears both halves in the mode.
    if (index > 0) {
        const QString provider = itemData(index, kProviderRole).toString();
        if (provider.isEmpty())
            return;
        picked = std::make_pair(provider, itemData(index, kModelRole).toString());
    }
    // The mode already holds the new pair when chosen is emitted. The refresh that follows also
    // runs when nothing changed, so the box shows what the mode holds.
    if (setChoice(*m_mode, picked))
        Q_EMIT chosen();
    refresh();
}

} // namespace tirn
