#pragma once

#include <QString>
#include <QtGlobal>

namespace tirn {

class ModelContext;
class RecordType;

// Which stored row an object stands for: its record type, its store file and its row
// number. Two objects are the same record exactly when these are equal, whatever their
// `id` fields say (rows may legitimately share an `id`).
struct PersistentIdentifier {
    const RecordType* type = nullptr;
    QString storePath;
    qint64 rowID = 0; // 0: not saved yet

    bool isTemporary() const { return rowID == 0; }
    friend bool operator==(const PersistentIdentifier&, const PersistentIdentifier&) = default;
};

// Base of every stored record class. A record's fields are plain public members,
// declared once in its RecordType; the context finds changes by comparing them with
// what it last read or wrote.
class PersistentModel {
public:
    virtual ~PersistentModel() = default;
    virtual const RecordType& modelType() const = 0;

    // Valid once the object has been saved or was read from the store.
    PersistentIdentifier persistentModelID() const;
    // The context that holds the object (none before insert, after delete is saved, or
    // once that context is gone).
    ModelContext* modelContext() const { return m_context; }
    // Deleted in its context (pending or saved).
    bool isDeleted() const { return m_deleted; }

    // Same stored row (or, for unsaved objects, the same object).
    bool isSameRecord(const PersistentModel& other) const;

private:
    friend class ModelContext;
    friend class JournaledSaves;
    ModelContext* m_context = nullptr;
    QString m_storePath;
    qint64 m_rowID = 0;
    bool m_deleted = false;
};

} // namespace tirn
