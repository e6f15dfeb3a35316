#pragma once

#include "base/Expected.h"
#include "base/Failure.h"
#include "model/AIProvider.h"
#include "model/TranscriptionCategory.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tirn {

class LanguageModelClient;
class ModelContext;
class Transcription;

// Sorts saved dictations into the six categories with a language model, twenty per
// request, newest first, once twenty or more wait. Runs never overlap. Main thread only.
class CategorizationManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isClassifying READ isClassifying NOTIFY isClassifyingChanged)
public:
    static constexpr int chunkSize = 20;
    static constexpr int threshold = 20;
    static constexpr int lineLength = 240;
    static constexpr int maxTokens = 1024;

    static CategorizationManager& shared();

    bool isClassifying() const { return m_isClassifying; }
    std::optional<QString> lastSummary() const { return m_lastSummary; }

    // Set once at start-up; nothing is classified before both are set.
    LanguageModelClient* claude() const { return m_claude; }
    void setClaude(LanguageModelClient* client) { m_claude = client; }
    ModelContext* modelContext() const { return m_modelContext; }
    void setModelContext(ModelContext* context) { m_modelContext = context; }

    // Returns at once; starts a run in the background when enough dictations wait.
    void autoClassifyIfNeeded();
    // One full pass; the number of dictations classified.
    QCoro::Task<int> run();

    // Dictations without a category whose text is not blank.
    qsizetype classifiableCount() const;

    // "p: text" with the text trimmed, on one line and cut to its first 240 characters.
    static QString itemLine(int position, const QString& text);
    static QString itemLines(const std::vector<std::shared_ptr<Transcription>>& chunk);
    static const QString& systemPrompt();
    static const QString& onDeviceInstructions();
    // The cloud reply, read from its first "[" to its last "]"; empty when unreadable.
    static std::map<qint64, TranscriptionCategory> parseReply(const QString& reply);

Q_SIGNALS:
    void isClassifyingChanged(bool value);
    void lastSummaryChanged(const std::optional<QString>& value);

private:
    CategorizationManager() = default;
    using Chunk = std::vector<std::shared_ptr<Transcription>>;
    QCoro::Task<Expected<std::map<qint64, TranscriptionCategory>, Failure>> classifyInCloud(const Chunk& chunk,
                                                                                            AIProvider provider,
                                                                                            QString model);
    QCoro::Task<Expected<std::map<qint64, TranscriptionCategory>, Failure>> classifyOnDevice(const Chunk& chunk);
    std::vector<std::shared_ptr<Transcription>> fetchUnclassified(bool newestFirst) const;
    void setClassifying(bool value);
    void setLastSummary(const QString& value);

    bool m_isClassifying = false;
    std::optional<QString> m_lastSummary;
    QPointer<LanguageModelClient> m_claude;
    ModelContext* m_modelContext = nullptr;
};

} // namespace tirn
