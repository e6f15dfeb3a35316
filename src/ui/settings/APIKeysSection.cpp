/*
 * Links one masked field per provider to the keyring and to the provider's own key check. Refresh,
 * save and test each start a detached coroutine, which holds a QPointer to the section and tests
 * it after each wait, since the widget may be destroyed meanwhile. `providers()` and `m_fields`
 * share one index, and that index alone ties a field to its key. Testing reads the text in the
 * fields rather than the keyring, so a key can be checked before it is saved. Verdicts gather in a
 * map from which the visible list is rebuilt.
 */
#include "ui/settings/APIKeysSection.h"

#include "base/Detached.h"
#include "base/Localization.h"
#include "base/NotificationCenter.h"
#include "base/StrictUtf8.h"
#include "base/WorkerPool.h"
#include "core/KeychainManager.h"
#include "core/SecretsVault.h"
#include "platform/SecretStore.h"
#include "speech/APIKeyVerifier.h"
#include "speech/CloudProviderInfo.h"
#include "ui/common/ActivitySpinner.h"
#include "ui/common/ElidedLabel.h"
#include "ui/common/WrappedLabel.h"
#include "ui/settings/SettingsSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>

#include <qcoro/qcorofuture.h>

namespace tirn {

namespace {

constexpr int savedFeedbackMs = 2000;
constexpr int maxVerdictLines = 3;

// What the keyring said, in the user's words; never the key nor its account.
QString keychainFailureText(const KeychainError& error)
{
    // Two statuses get a sentence of their own, the others share one that shows the number.
    // `runSave` also groups failures by this text, so two different numbers give two groups.
    switch (error.status) {
    case secret_status::notAvailable:
        return L("le trousseau de la session est injoignable (aucun Secret Service en marche)");
    case secret_status::locked:
        return L("le trousseau de la session est resté verrouillé");
    default:
        break;
    }
    return Localization::format(QStringLiteral("le trousseau de la session a refusé l'écriture (erreur %@)"),
                                {QString::number(error.status)});
}

QWidget* savedLabel(QWidget* parent)
{
    QWidget* box = SettingsSection::confirmationLabel(L("Enregistrées"), parent);
    // The name goes to the last label found in the box, which must therefore hold at least one:
    // `last()` has no valid answer on an empty list.
    box->findChildren<QLabel*>().last()->setObjectName(QStringLiteral("savedFeedback"));
    return box;
}

} // namespace

// A provider's position here is its row's position in `m_fields`, so the order must not change
// between calls. `runRefresh` also reads the table from a worker thread, which is fine for a
// function-local static: the language guarantees a single initialization. `name` is the key of the
// verdict map, so it has to be unique.
const std::array<APIKeysSection::Provider, 8>& APIKeysSection::providers()
{
    static const std::array<Provider, 8> list{{
        {"Clé API Groq", KeychainKey::groqAPIKey, "Groq"},
        {"Clé API OpenAI", KeychainKey::openAIAPIKey, "OpenAI"},
        {"Clé API Anthropic", KeychainKey::anthropicAPIKey, "Anthropic"},
        {"Clé API Google Gemini", KeychainKey::geminiAPIKey, "Google Gemini"},
        {"Clé API ElevenLabs", KeychainKey::elevenLabsAPIKey, "ElevenLabs"},
        {"Clé API Deepgram", KeychainKey::deepgramAPIKey, "Deepgram"},
        {"Clé API AssemblyAI", KeychainKey::assemblyAIAPIKey, "AssemblyAI"},
        {"Clé API Speechmatics", KeychainKey::speechmaticsAPIKey, "Speechmatics"},
    }};
    return list;
}

// Builds the rows but reads no key: the fields stay empty until `refresh` is called, by the owner
// or by the notification connected at the end.
APIKeysSection::APIKeysSection(SecretsVault& vault, KeychainManager& keychain, QWidget* parent)
    : QWidget(parent), m_vault(vault), m_keychain(keychain)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    for (const Provider& provider : providers()) {
        auto* row = new QVBoxLayout;
        row->setContentsMargins(0, 2, 0, 2);
        row->setSpacing(4);
        row->addWidget(SettingsSection::captionLabel(L(provider.label), this));
        auto* field = new QLineEdit(this);
        field->setEchoMode(QLineEdit::Password);
        field->setPlaceholderText(L("Colle ta clé ici"));
        field->setAccessibleName(L(provider.label));
        row->addWidget(field);
        // Appended in the loop's order, which keeps `m_fields` aligned with `providers()`.
        m_fields.append(field);
        column->addLayout(row);
    }

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    m_save = new QPushButton(L("Enregistrer les clés"), this);
    m_test = new QPushButton(L("Tester les clés"), this);
    m_spinner = new ActivitySpinner(14, this);
    m_spinner->hide();
    m_savedLabel = savedLabel(this);
    m_savedLabel->hide();
    actions->addWidget(m_save);
    actions->addWidget(m_test);
    actions->addWidget(m_spinner);
    actions->addWidget(m_savedLabel);
    actions->addStretch(1);
    column->addLayout(actions);

    m_failure = new WrappedLabel(QString(), this);
    m_failure->setObjectName(QStringLiteral("saveFailure"));
    SettingsSection::setTextColor(m_failure, SettingsSection::red());
    m_failure->hide();
    column->addWidget(m_failure);

    // The verdicts have a layout of their own, so `showVerdicts` can empty it without touching the
    // fields or the buttons.
    m_verdictRows = new QVBoxLayout;
    m_verdictRows->setContentsMargins(0, 0, 0, 0);
    m_verdictRows->setSpacing(0);
    column->addLayout(m_verdictRows);

    connect(m_save, &QPushButton::clicked, this, &APIKeysSection::saveKeys);
    connect(m_test, &QPushButton::clicked, this, &APIKeysSection::testKeys);
    // Keys a sync pass or the key backup brought into the keyring show while the section is open.
    connect(&NotificationCenter::instance(), &NotificationCenter::posted, this, [this](const QString& name) {
        if (name == NotificationCenter::secretsKeysRestored)
            refresh();
    });
}

QLineEdit* APIKeysSection::field(KeychainKey key) const
{
    const auto& list = providers();
    const auto it = std::find_if(list.begin(), list.end(), [key](const Provider& p) { return p.key == key; });
    // The iterator's distance from the start is the row: `deepgramAPIKey` sits at 5, so
    // `m_fields.at(5)` is returned. A key without a row gives null.
    return it == list.end() ? nullptr : m_fields.at(it - list.begin());
}

QString APIKeysSection::saveFailure() const
{
    // `isHidden` tells whether the label itself was hidden; `isVisible` would also be false while
    // the window is not shown, and the failure would be lost to the caller.
    return m_failure->isHidden() ? QString() : m_failure->text();
}

QList<std::pair<QString, APIKeysSection::Verdict>> APIKeysSection::verdicts() const
{
    QList<std::pair<QString, Verdict>> list;
    for (auto it = m_verdicts.cbegin(); it != m_verdicts.cend(); ++it)
        list.append({it.key(), it.value()});
    return list;
}

void APIKeysSection::refresh()
{
    startDetached(runRefresh());
}

QCoro::Task<> APIKeysSection::runRefresh()
{
    QPointer<APIKeysSection> self(this);
    // The texts before the read, compared with those after it to notice what the user typed
    // meanwhile.
    QStringList before;
    for (QLineEdit* field : std::as_const(m_fields))
        before.append(field->text());
    // The worker captures the keychain and not the section, so the read can finish after the
    // section is gone.
    KeychainManager* keychain = &m_keychain;
    auto read = [keychain] {
        QStringList keys;
        for (const Provider& provider : providers()) {
            const auto item = keychain->read(provider.key);
            std::optional<QString> text;
            // A failed read, a missing key and bytes that are not UTF-8 end alike as an empty
            // text. One entry is appended per provider in each case, or the later keys would land
            // in the wrong fields.
            if (item && item->has_value())
                text = strict_utf8::decode(**item);
            keys.append(text.value_or(QString()));
        }
        return keys;
    };
    QFuture<QStringList> future = QtConcurrent::run(&workerPool(), read);
    const QStringList stored = co_await future;
    if (!self)
        co_return;
    for (qsizetype i = 0; i < m_fields.size() && i < stored.size(); ++i) {
        // An example: the field held "abc", the user made it "abcd" during the read, so the texts
        // differ and "abcd" stays.
        if (m_fields.at(i)->text() == before.at(i))
            m_fields.at(i)->setText(stored.at(i));
    }
    Q_EMIT refreshed();
}

void APIKeysSection::saveKeys()
{
    startDetached(runSave());
}

QCoro::Task<> APIKeysSection::runSave()
{
    QPointer<APIKeysSection> self(this);
    QList<std::pair<KeychainKey, QString>> entries;
    // `names` grows in step with `entries`, not with the rows, because empty fields are skipped.
    // With only OpenAI and Deepgram filled, result 1 is Deepgram's although row 1 is OpenAI's. The
    // loop below counts on `saveAll` answering in the order of `entries`.
    QStringList names;
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        const QString key = m_fields.at(i)->text().trimmed();
        if (key.isEmpty())
            continue; // an emptied field never deletes the stored key
        entries.append({providers().at(i).key, key});
        names.append(QString::fromUtf8(providers().at(i).name));
    }
    SecretsVault* vault = &m_vault;
    const QList<Expected<void, KeychainError>> results = co_await vault->saveAll(entries);
    if (!self)
        co_return;

    // The providers that failed, grouped by what the keyring said, in the rows' order.
    QList<std::pair<QString, QStringList>> failures;
    for (qsizetype i = 0; i < results.size(); ++i) {
        if (results.at(i))
            continue;
        const QString reason = keychainFailureText(results.at(i).error());
        // A linear search keeps the groups in the order of their first failure, which a sorted map
        // would not.
        auto group = std::find_if(failures.begin(), failures.end(), [&](const auto& f) { return f.first == reason; });
        if (group == failures.end())
            failures.append({reason, {names.at(i)}});
        else
            group->second.append(names.at(i));
    }
    if (failures.isEmpty()) {
        setSaveFailure(QString());
        setSavedFeedback(true);
        // Every save clears the label 2 s later; after two quick saves the first one does.
        QTimer::singleShot(savedFeedbackMs, this, [this] { setSavedFeedback(false); });
    } else {
        QStringList parts;
        // Each group reads "names : reason". If Groq and OpenAI met a locked keyring and Deepgram
        // another error, the line has two parts, "Groq, OpenAI : …" and "Deepgram : …".
        for (const auto& [reason, providerNames] : failures)
            parts.append(providerNames.join(QStringLiteral(", ")) + QStringLiteral(" : ") + reason);
        // An earlier save's confirmation may still be waiting for its timer; it must not stand
        // next to the red line.
        setSavedFeedback(false);
        setSaveFailure(
            Localization::format(QStringLiteral("Clés non enregistrées — %@."), {parts.join(QStringLiteral(" ; "))}));
    }
    Q_EMIT keysSaved();
}

void APIKeysSection::testKeys()
{
    // A second run would clear the verdicts the first is still filling. The disabled button does
    // not prevent it alone, as this method is public.
    if (m_testing)
        return;
    startDetached(runTests());
}

QCoro::Task<> APIKeysSection::runTests()
{
    QPointer<APIKeysSection> self(this);
    setTesting(true);
    m_verdicts.clear();
    showVerdicts();
    // Each field is read when its turn comes, so text changed in a later row during the run is the
    // text tested.
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        const Provider provider = providers().at(i);
        const QString key = m_fields.at(i)->text().trimmed();
        if (key.isEmpty())
            continue;
        const QList<CloudProviderInfo>& catalogue = CloudProviderInfo::all();
        const auto entry = std::find_if(catalogue.begin(), catalogue.end(), [&](const CloudProviderInfo& info) {
            return info.keychainKey == provider.key;
        });
        // A provider absent from the catalogue is passed over without a verdict.
        if (entry == catalogue.end())
            continue;
        // A copy in the coroutine's own frame, so the data given to `verify` does not hang on the
        // catalogue during the wait.
        const CloudProviderInfo info = *entry;
        const auto answer = co_await APIKeyVerifier::verify(key, info);
        if (!self)
            co_return;
        Verdict verdict;
        // Three outcomes: an error shows its description, an answer holding a text shows that text
        // as a refusal, and an answer holding nothing means the key is valid.
        if (!answer)
            verdict = {answer.error().localizedDescription(), false};
        else if (answer->has_value())
            verdict = {**answer, false};
        else
            verdict = {L("Clé valide ✓"), true};
        m_verdicts.insert(QString::fromUtf8(provider.name), verdict);
        // Redrawn after each answer, so the list fills up while the slower providers are still
        // being asked.
        showVerdicts();
    }
    setTesting(false);
    Q_EMIT testFinished();
}

void APIKeysSection::setSavedFeedback(bool shown)
{
    // The flag is kept apart from the label because a widget's visibility also depends on its
    // window being shown.
    m_savedFeedback = shown;
    m_savedLabel->setVisible(shown);
}

void APIKeysSection::setTesting(bool testing)
{
    // The flag, the button and the spinner change together here; `runTests` calls this once at
    // each end of a run.
    m_testing = testing;
    m_test->setEnabled(!testing);
    m_spinner->setVisible(testing);
}

void APIKeysSection::setSaveFailure(const QString& text)
{
    m_failure->setText(text);
    // Visibility follows the text, so an empty text both clears and hides the line; `saveFailure`
    // relies on this.
    m_failure->setVisible(!text.isEmpty());
}

void APIKeysSection::showVerdicts()
{
    // `takeAt` gives up the layout item but does not delete its widget, so both are deleted here;
    // the row's labels go with it as its children. On an empty layout it returns null, which ends
    // the loop.
    while (QLayoutItem* item = m_verdictRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (auto it = m_verdicts.cbegin(); it != m_verdicts.cend(); ++it) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("verdict"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 2, 0, 2);
        auto* name = new QLabel(it.key(), row);
        // A vendor's message may run to pages: three lines of it, the whole in the tool tip and
        // the label's copy.
        auto* text = new ElidedLabel(it.value().text, maxVerdictLines, Qt::ElideRight, row);
        text->setObjectName(QStringLiteral("verdictText"));
        text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        SettingsSection::setTextColor(text, it.value().ok ? SettingsSection::green() : SettingsSection::red());
        line->addWidget(name);
        line->addWidget(text, 1);
        m_verdictRows->addWidget(row);
    }
}

} // namespace tirn
