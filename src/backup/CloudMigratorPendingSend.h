#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tirn {

class CloudMirror;
class ModelContainer;

// A move whose copy is whole and checked but did not go out within the move's wait. The other
// computer's marker keeps this computer's document sync locked, so rather than leave it with
// no way to the others until a later launch tries again, the synced store and its mirror stay
// open for the rest of the run: the mirror goes on sending as the sync folder lets it, and the
// move ends (marker, whole-data file, flags) as soon as the copy has gone out. While a move
// waits here, no other one starts. Main thread.
class CloudMigratorPendingSend : public QObject {
    Q_OBJECT
public:
    struct Move {
        std::shared_ptr<ModelContainer> container; // declared first: it outlives the mirror
        std::unique_ptr<CloudMirror> mirror;
        std::optional<QDateTime> exportBaseline;
        bool markerPresent = false;
        bool adopted = false;
        qint64 copiedCount = 0;
    };

    ~CloudMigratorPendingSend() override;

    // Keeps the move until its copy has been sent, then ends it.
    static void keep(Move move);
    // A move waits for its copy to go out, or is ending.
    static bool isPending();
    // Stops the waiting move's mirror (its step under way ended) and forgets the move; a later
    // launch moves again. For the end of a run, and for tests.
    static void drop();

private:
    explicit CloudMigratorPendingSend(Move move);
    void check();
    static QCoro::Task<> finish(Move move);

    Move m_move;
    QTimer m_poll;
};

} // namespace tirn
