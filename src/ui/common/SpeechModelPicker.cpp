/*
 * Shows a mode's provider, model and analysis window in pop-ups and writes the user's choices back
 * to the shared mode. Each pick follows the same path: skip an unchanged value, write the mode,
 * refresh the boxes from it, then emit the signal, so listeners find the mode and the form in
 * agreement. The mode is the only source of truth: `refresh` rebuilds the model list and selects
 * from the stored values. Changes made to the mode elsewhere appear only at the next `refresh`.
 */
#include "ui/common/SpeechModelPicker.h"

#include "model/TranscriptionMode.h"
#include "speech/local/NemotronTranscriptionService.h"
#include "speech/local/WhisperModelStore.h"
#include "ui/common/FormNote.h"
#include "ui/common/GlyphLabel.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QLabel>
#include <QStandardItemModel>

namespace tirn {

namespace {

// The model role is `Qt::UserRole`, which `QComboBox` also uses by default for item data; the
// header role marks section rows and is left unset on model rows.
constexpr int kModelRole = Qt::UserRole;
constexpr int kHeaderRole = Qt::UserRole + 1;

// A header has no flags, so it cannot be chosen, and no model identifier, so `pickModel` would
// ignore it anyway.
void addHeader(QStandardItemModel* model, const QString& title)
{
    auto* item = new QStandardItem(title);
    item->setFlags(Qt::NoItemFlags);
    item->setData(true, kHeaderRole);
    QFont font = item->font();
    font.setWeight(QFont::DemiBold);
    item->setFont(font);
    model->appendRow(item);
}

void addModel(QStandardItemModel* model, const QString& id, const QIcon& icon = {})
{
    auto* item = new QStandardItem(icon, WhisperModelStore::displayName(id));
    item->setData(id, kModelRole);
    model->appendRow(item);
}

} // namespace

SpeechModelPicker::SpeechModelPicker(std::shared_ptr<TranscriptionMode> mode, SpeechModelChoice choice,
                                     bool offersChunkWindow, QWidget* parent)
    : QWidget(parent), m_mode(std::move(mode)), m_choice(choice), m_offersChunkWindow(offersChunkWindow)
{
    m_form = new QFormLayout(this);
    m_form->setContentsMargins(0, 0, 0, 0);
    m_provider = new QComboBox(this);
    m_provider->setObjectName(QStringLiteral("providerBox"));
    for (TranscriptionProvider p : transcription_provider::allCases())
        m_provider->addItem(transcription_provider::displayName(p), transcription_provider::rawValue(p));
    m_form->addRow(tr("Fournisseur"), m_provider);
    m_model = new QComboBox(this);
    m_model->setObjectName(QStringLiteral("modelBox"));
    // `fillModels` and the two list readers cast the box's model to `QStandardItemModel` without a
    // check, so it must stay of that type.
    m_model->setModel(new QStandardItemModel(m_model));
    m_form->addRow(tr("Modèle"), m_model);
    m_downloadNote =
        new FormNote(tr("Choisir un modèle non téléchargé lance son téléchargement automatiquement."), this);
    m_form->addRow(m_downloadNote);
    // Without this option the window box and its note stay null, and `chunkBox()` returns null.
    if (m_offersChunkWindow) {
        m_chunk = new QComboBox(this);
        m_chunk->setObjectName(QStringLiteral("chunkBox"));
        // This entry carries no data, which is how `pickChunkWindow` recognises it; it must stay
        // at row 0, the row selected when the mode has no window of its own.
        m_chunk->addItem(tr("Par défaut (1120 ms)"));
        for (int ms : NemotronTranscriptionService::supportedChunkMs())
            m_chunk->addItem(NemotronTranscriptionService::chunkLabel(ms), ms);
        m_form->addRow(tr("Fenêtre d'analyse"), m_chunk);
        m_chunkNote =
            new FormNote(tr("La fenêtre règle le pas d'analyse du modèle Nemotron : plus courte = plus réactif, plus "
                            "longue = meilleure ponctuation et meilleur débit. Chaque fenêtre est une variante du "
                            "modèle téléchargée séparément sur chaque appareil."),
                         this);
        m_form->addRow(m_chunkNote);
        connect(m_chunk, &QComboBox::activated, this, &SpeechModelPicker::pickChunkWindow);
    }
    // `activated` fires for the user's choices only, so the `setCurrentIndex` calls of a refresh
    // do not come back into the pick methods. It also fires when the current entry is chosen
    // again, hence their checks for an unchanged value.
    connect(m_provider, &QComboBox::activated, this, &SpeechModelPicker::pickProvider);
    connect(m_model, &QComboBox::activated, this, &SpeechModelPicker::pickModel);
    // A Whisper model that finishes downloading moves to the downloaded ones at once; the
    // other families are looked at again whenever the form is refreshed.
    connect(&m_choice.store(), &WhisperModelStore::pathsRevisionChanged, this, &SpeechModelPicker::refresh);
    refresh();
}

void SpeechModelPicker::refresh()
{
    const QSignalBlocker blockProvider(m_provider);
    m_provider->setCurrentIndex(
        m_provider->findData(transcription_provider::rawValue(m_mode->transcriptionProvider())));
    fillModels();
    fillChunkWindows();
}

void SpeechModelPicker::fillModels()
{
    // Clearing and refilling moves the current index several times; blocking keeps those passing
    // values from anyone listening to the box through `modelBox()`.
    const QSignalBlocker block(m_model);
    auto* model = static_cast<QStandardItemModel*>(m_model->model());
    model->clear();
    const QStringList missing = m_choice.modelsToDownload(*m_mode);
    // With nothing to download, the list is plain and keeps the provider's order, without headers.
    if (missing.isEmpty()) {
        for (const QString& id : transcription_provider::models(m_mode->transcriptionProvider()))
            addModel(model, id);
    } else {
        const QStringList downloaded = m_choice.downloadedModels(*m_mode);
        if (!downloaded.isEmpty()) {
            addHeader(model, tr("Téléchargés"));
            for (const QString& id : downloaded)
                addModel(model, id);
        }
        addHeader(model, tr("À télécharger"));
        const QIcon download = GlyphLabel(QString(), QStringLiteral("arrow.down.circle"), std::nullopt).icon();
        for (const QString& id : missing)
            addModel(model, id, download);
    }
    // Looked up by identifier because headers take rows too: with one model downloaded and two
    // missing, the models stand at rows 1, 3 and 4. A stored model the provider does not offer
    // gives -1, so nothing is selected and the mode keeps it.
    m_model->setCurrentIndex(m_model->findData(m_mode->transcriptionModel, kModelRole));
    m_form->setRowVisible(m_downloadNote, !missing.isEmpty());
}

void SpeechModelPicker::fillChunkWindows()
{
    if (!m_chunk)
        return;
    // Depends on the model as well as the provider, so this runs at each refresh, after either has
    // changed.
    const bool shown = SpeechModelChoice::showsChunkWindow(*m_mode);
    m_form->setRowVisible(m_chunk, shown);
    m_form->setRowVisible(m_chunkNote, shown);
    const QSignalBlocker block(m_chunk);
    // A window this computer does not offer (set on another device) stays stored, unselected.
    m_chunk->setCurrentIndex(m_mode->nemotronChunkMs ? m_chunk->findData(int(*m_mode->nemotronChunkMs)) : 0);
}

QStringList SpeechModelPicker::modelSections() const
{
    QStringList out;
    const auto* model = static_cast<const QStandardItemModel*>(m_model->model());
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->item(row)->data(kHeaderRole).toBool())
            out.append(model->item(row)->text());
    return out;
}

// Follows the rows as shown, so downloaded models come before missing ones when the list has
// sections.
QStringList SpeechModelPicker::offeredModels() const
{
    QStringList out;
    const auto* model = static_cast<const QStandardItemModel*>(m_model->model());
    for (int row = 0; row < model->rowCount(); ++row)
        if (!model->item(row)->data(kHeaderRole).toBool())
            out.append(model->item(row)->data(kModelRole).toString());
    return out;
}

void SpeechModelPicker::pickProvider(int index)
{
    const auto provider = transcription_provider::fromRawValue(m_provider->itemData(index).toString());
    if (!provider || m_mode->transcriptionProviderRaw == transcription_provider::rawValue(*provider))
        return;
    // May replace the model too, so the refresh must come after it to list the new provider's
    // models and select the right one.
    const bool modelChanged = m_choice.setProvider(*m_mode, *provider);
    refresh();
    Q_EMIT providerChanged(modelChanged);
}

void SpeechModelPicker::pickModel(int index)
{
    const QString id = m_model->itemData(index, kModelRole).toString();
    // A row without an identifier, such as a header, reads as an empty string and must not erase
    // the mode's model.
    if (id.isEmpty() || id == m_mode->transcriptionModel)
        return;
    m_mode->transcriptionModel = id;
    refresh();
    Q_EMIT modelChanged();
}

void SpeechModelPicker::pickChunkWindow(int index)
{
    const QVariant data = m_chunk->itemData(index);
    // The default entry has no data and clears the mode's own window instead of storing a number.
    const std::optional<qint64> window = data.isValid() ? std::optional<qint64>(data.toInt()) : std::nullopt;
    // Two empty optionals compare equal, so choosing the default again when no window is set emits
    // nothing.
    if (window == m_mode->nemotronChunkMs)
        return;
    m_mode->nemotronChunkMs = window;
    // The model list is rebuilt as well, because a model installed at the old window may be
    // missing at the new one and change section.
    refresh();
    Q_EMIT chunkWindowChanged();
}

} // namespace tirn
