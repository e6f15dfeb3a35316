#pragma once

#include "base/Expected.h"
#include "base/Failure.h"
#include "speech/local/SharedTask.h"
#include "speech/local/WhisperPackage.h"

#include <QMetaType>
#include <QObject>

#include <optional>

namespace tirn {

// The observable state of the Whisper engine. Two values are equal when their cases are,
// and for `failed` their messages too.
class WhisperModelState {
public:
    enum class Kind { failed, notLoaded, loading, ready };

    WhisperModelState() = default;
    static WhisperModelState failed(const QString& message) { return {Kind::failed, message}; }
    static WhisperModelState notLoaded() { return {Kind::notLoaded, {}}; }
    static WhisperModelState loading() { return {Kind::loading, {}}; }
    static WhisperModelState ready() { return {Kind::ready, {}}; }

    Kind kind() const { return m_kind; }
    bool is(Kind k) const { return m_kind == k; }
    const QString& message() const { return m_message; }
    bool operator==(const WhisperModelState& o) const { return m_kind == o.m_kind && m_message == o.m_message; }
    bool operator!=(const WhisperModelState& o) const { return !(*this == o); }
    // "failed(<message>)", "notLoaded", "loading", "ready".
    QString debugName() const;

private:
    WhisperModelState(Kind kind, QString message) : m_kind(kind), m_message(std::move(message)) {}
    Kind m_kind = Kind::notLoaded;
    QString m_message;
};

// The on-device Whisper engine: at most one model resident, loaded on demand and warmed up
// with a second of silence, then used by any number of transcriptions at once. Main thread.
class WhisperTranscriptionService : public QObject {
    Q_OBJECT
public:
    using ModelState = WhisperModelState;
    using PipelineResult = Expected<std::shared_ptr<WhisperPipeline>, Failure>;

    static WhisperTranscriptionService& shared();
    explicit WhisperTranscriptionService(WhisperPackage& package = WhisperPackage::shared(), QObject* parent = nullptr);

    // "APP Whisper: ", shared with the model store.
    static QString logPrefix();
    // Variants beginning with "openai_whisper" or "distil" stay; anything else (a cloud id
    // left in a mode) becomes "openai_whisper-base".
    static QString normalizedVariant(const QString& variant);
    // "auto" and settings shorter than two letters set none; otherwise the first two
    // letters in lower case.
    static std::optional<QString> decodingLanguage(const QString& setting);
    // The ordinary tokens of " " + prompt, at most 223; absent without a tokenizer, without
    // a prompt or when no ordinary token remains.
    static std::optional<QList<int>> promptTokens(const WhisperTokenizer* tokenizer,
                                                  const std::optional<QString>& prompt);
    static WhisperDecodingOptions decodingOptions(const QString& language, const std::optional<QString>& prompt,
                                                  const WhisperTokenizer* tokenizer);

    ModelState modelState() const { return m_modelState; }
    std::optional<QString> loadedModel() const { return m_loadedModel; }
    qint64 loadGeneration() const { return m_loadGeneration; }
    WhisperPackage& package() const { return *m_package; }

    bool isLoadedOrLoading(const QString& variant) const;
    QCoro::Task<PipelineResult> load(QString variant);
    QCoro::Task<> warmUp();
    QCoro::Task<Expected<QString, Failure>> transcribe(QString audioPath, QString variant, QString language,
                                                       std::optional<QString> prompt);
    void unloadDeletedModel(const QString& variant);
    void unloadAll();

Q_SIGNALS:
    // Emitted only when the value changes.
    void modelStateChanged(const tirn::WhisperModelState& state);

private:
    void setModelState(const ModelState& state);
    void dropResident();

    WhisperPackage* m_package;
    ModelState m_modelState = ModelState::notLoaded();
    std::shared_ptr<WhisperPipeline> m_pipe;
    std::optional<QString> m_loadedModel;
    std::optional<SharedTask<PipelineResult>> m_initTask;
    qint64 m_loadGeneration = 0;
};

} // namespace tirn

Q_DECLARE_METATYPE(tirn::WhisperModelState)
