#pragma once

#include "model/journal/UserWriteFile.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace tirn {

// What the long texts the journal's file of the user's writes takes are written as changes of
// (their bases), by record and column, so that a key typed into a long note writes the key and a
// few rows, not the note (`UserWriteFile::Splice`). A base is the text the store's file holds
// (at the first key, the text the saving context read from it; then the newest value the store's
// thread took), so that no key, the run's first included, writes the note again while the store
// holds it; the file keeps the writes a base is made from until the store's file holds it, and a
// base is written whole where the store may not keep it (a pass of this program writes the store,
// another version stayed there, a journal of an ended run went in). A change that grows past a
// part of its text is written whole, as the next base. The journal's thread.
class UserWriteSplices {
public:
    // From this many characters a text is written as a change of its base.
    static constexpr qsizetype longText = 16 * 1024;
    // The most text of bases the store's file holds that is kept in memory for the keys typed
    // next (those beyond start from the text the saving context knows, or whole).
    static constexpr qsizetype heldLength = 4 * 1024 * 1024;

    // What recognizes a base where the file does not hold it: a digest of its text.
    static QByteArray digestOf(const QString& text);

    // The newest value of a long text the store's thread took for the store's file (that of the
    // last write of its record and column in the batch).
    struct Taken {
        qint64 sequence = 0;
        size_t position = 0;
        QString record; // `UserWrite::recordOf`
        size_t column = 0;
        QString text;
    };
    // What the other threads tell the journal's, read with the entries it writes next.
    struct News {
        std::map<QString, Taken> taken; // by `UserWrite::textKey`
        // The store's file did not keep what it took (another version stayed, the record went):
        // the last such write, by key.
        std::map<QString, qint64> notKept;
        qint64 applied = 0; // the store's file holds every entry up to it
        // The store's texts change only by this journal: no pass of this program writes them,
        // and the texts the contexts read are those the store holds (no journal of an ended run
        // went in during this run).
        bool onlyThisJournal = true;
    };

    // The text the store's file held when a context saved a change of it, as that context read it.
    void learnStored(const QString& key, const QString& record, size_t column, const QString& text);
    // The splices and bases of `change`, for the entries it adds, and what it writes whole again.
    void plan(UserWriteFile::Change& change, const News& news);
    // Whether the change planned last was written.
    void written(bool written);
    // The file refused a write: what the store's file took meanwhile never went into it, and
    // the texts the contexts read may be behind the store's. Every text is written whole next.
    void forgetAll();

private:
    using Place = std::pair<qint64, size_t>;
    struct Source {
        qint64 sequence = 0; // 0: the text the store's file held before this journal wrote it
        size_t position = 0;
        QString text;
        QByteArray digest; // computed once, when a change is first written from it
        // The writes of the file the text is made from, newest first (itself, when it is one),
        // back to one written whole, or to one whose text the store's file holds.
        std::vector<Place> chain;
        bool fromTheStore = false; // the chain ends in a text the store's file holds
    };
    struct Text {
        QString record;
        size_t column = 0;
        std::optional<QString> stored; // what the saving context read from the store's file
        std::optional<Source> base;
        // The newest value the file holds, and what it is made from.
        Place newest{0, 0};
        std::vector<Place> newestChain;
        bool newestFromTheStore = false;
        qint64 notKeptThrough = 0; // what the store's thread took through it is not in the store
    };

    // The store's file holds every entry through `applied`: the chains end there.
    void shorten(const QString& key, Text& text, const News& news) const;
    // The base of a text may leave the store's file: its newest value not held there yet goes
    // into the journal's whole, as the base of what follows.
    void writeWholeAgain(Text& text, UserWriteFile::Change& change) const;

    std::map<QString, Text> m_texts;
    std::map<QString, Text> m_planned; // as the change in hand leaves them
    bool m_storedTrusted = true;
};

} // namespace tirn
