#pragma once

#include "base/SqlValue.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tirn {

class ModelContext;
class PersistentModel;
class RecordType;
class SerialQueue;

// The saves of what the user types into a stored record (a note's title and text), made at each
// keystroke without the window waiting for them: a long text takes a while to write, and a
// keystroke must not. Each is written on a thread of this object's own, over a connection of its
// own to the file, one at a time: values asked for while one is written wait, the newest
// replacing the older, and go next. While a write runs the container holds the saves of its
// contexts (they are made once it ends, as during any long write, and the screens follow them
// at once all the same); once it is written the context takes the written values as saved, so
// that its own next save leaves them alone, and `ModelContainer::didSave` tells what reads the
// files. A record the file does not hold yet, or a write that fails, goes through the context's
// own save instead. Main thread; the writes reach the disk on the worker.
class TypingSaves : public QObject {
    Q_OBJECT
public:
    explicit TypingSaves(ModelContext& context);
    // Waits for the write under way; what still waits goes through the context's save.
    ~TypingSaves() override;

    // Saves the unsaved changes of `object`, a record of the context (its other records'
    // changes wait for their own save).
    void save(const std::shared_ptr<PersistentModel>& object);
    // Whether values of `object` wait for their write, or are being written.
    bool pending(const PersistentModel& object) const;
    // Whether nothing waits or is being written.
    bool idle() const { return m_asked.empty() && !m_writing; }

Q_SIGNALS:
    // A write ended (written, or handed to the context's save).
    void written();

private:
    // What the worker writes: values of some columns of one stored row.
    struct Row {
        const RecordType* type = nullptr;
        qint64 rowID = 0;
        std::vector<size_t> columns;
        std::vector<SqlValue> values;
    };
    struct Write {
        std::weak_ptr<PersistentModel> object;
        int storeIndex = -1;
        Row row;
    };
    struct Outcome {
        bool wrote = false;
        std::optional<QString> failure;
    };
    struct Worker;

    void writeNext();
    // `goOn`: the next values waiting are written next.
    void ended(const Write& write, const Outcome& outcome, bool goOn);
    void saveThroughContext();

    ModelContext& m_context;
    std::vector<std::weak_ptr<PersistentModel>> m_asked;
    std::optional<Write> m_writing;
    std::shared_ptr<Worker> m_worker;
    std::unique_ptr<SerialQueue> m_queue;
};

} // namespace tirn
