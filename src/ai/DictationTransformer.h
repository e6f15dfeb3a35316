#pragma once

#include "base/Expected.h"
#include "base/Failure.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <array>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

class LanguageModelClient;
class ModelContext;

// Rewrites a stored dictation's text with a language model on the user's request, and makes
// an accepted result the dictation's final text. A request belongs to the dictation whose
// text was sent: its outcome waits here under that dictation's identifier until its screen
// takes it, and a replacement is written into that dictation only. Requests outlive the
// screen that started them. Network (the model call); the store's main context. Main thread.
class DictationTransformer : public QObject {
    Q_OBJECT
public:
    struct QuickTransform {
        QString label;
        QString instruction;
    };
    // The four fixed rewrites offered before the pinned prompts.
    static const std::array<QuickTransform, 4>& quickTransforms();

    struct Outcome {
        QUuid dictationID;
        QString text;        // the rewritten text, or the failure's text
        bool failed = false; // a failure is never a candidate for the final text
    };

    DictationTransformer(LanguageModelClient& claude, ModelContext& context, QObject* parent = nullptr);

    bool isTransforming(const QUuid& dictationID) const { return m_running.contains(dictationID); }
    // Starts rewriting `text` (the layer the screen shows) with `instruction`; false, and
    // nothing sent, while a request for the same dictation runs.
    bool start(const QUuid& dictationID, const QString& text, const QString& instruction);
    // The outcome waiting for this dictation, handed out once.
    std::optional<Outcome> takeOutcome(const QUuid& dictationID);
    // Makes `result` the final text of the dictation `dictationID` (its earlier layers frozen
    // first) and saves; false when the dictation is gone or purged. Disk.
    bool replaceFinalText(const QUuid& dictationID, const QString& result);

    // The request itself: the rewrite of `text`, stripped of its meta block and trimmed;
    // an empty text when nothing is left.
    QCoro::Task<Expected<QString, Failure>> rewrite(QString text, QString instruction);

Q_SIGNALS:
    void transformingChanged(const QUuid& dictationID, bool running);
    void outcomeReady(const QUuid& dictationID);

private:
    QCoro::Task<> run(QUuid dictationID, QString text, QString instruction);

    QPointer<LanguageModelClient> m_claude;
    ModelContext& m_context;
    QSet<QUuid> m_running;
    QHash<QUuid, Outcome> m_outcomes;
};

} // namespace tirn
