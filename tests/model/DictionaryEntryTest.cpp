/*
 * Checks a dictionary entry from its construction to its reload from disk. Pronunciations live in
 * one comma-joined string that the accessors split and clean, so the tests look at the raw string
 * and the list side by side. An edit goes through markEdited, which stamps the device and the date
 * without touching the usage count. The last test saves a filled-in entry and compares the
 * reloaded one with it in encoded form.
 */
#include "model/DictionaryEntry.h"

#include "model/SyncEditable.h"

#include <gtest/gtest.h>

using namespace tirn;

namespace {

TEST(DictionaryEntry, Initialiser)
{
    DictionaryEntry a(QStringLiteral("Tirn"));
    DictionaryEntry b(QStringLiteral("Tirn"));
    EXPECT_NE(a.id, b.id);
    // The id and the salt are both made per object, so two entries for the same term still differ
    // in each.
    EXPECT_NE(a.dedupSalt, b.dedupSalt);
    EXPECT_EQ(a.scopesRaw, 5);
    EXPECT_TRUE(DictionaryScope::contains(a.scopesRaw, DictionaryScope::transcription));
    EXPECT_FALSE(DictionaryScope::contains(a.scopesRaw, DictionaryScope::replacement));
    EXPECT_EQ(a.usageCount, 0);
    EXPECT_FALSE(a.lastUsedAt || a.note || a.replacement);
    EXPECT_EQ(a.origin, QStringLiteral("user"));
    EXPECT_EQ(a.updatedAt, a.createdAt);
    EXPECT_TRUE(a.lastEditedDeviceID.isEmpty());

    // An explicit 0 is kept as no scope at all and is not replaced by the default 5.
    DictionaryEntry none(QStringLiteral("x"), {}, std::nullopt, 0);
    EXPECT_EQ(none.scopesRaw, 0);
    DictionaryEntry ai(QStringLiteral("Kubernetes"), {QStringLiteral("cube air net")}, QStringLiteral("K8s"), 2, true,
                       QStringLiteral("note"), QStringLiteral("ai"));
    EXPECT_EQ(ai.origin, QStringLiteral("ai"));
    EXPECT_EQ(ai.replacement, QStringLiteral("K8s"));
    EXPECT_TRUE(ai.isPinned);
}

TEST(DictionaryEntry, Pronunciations)
{
    // The initialiser keeps what it is given; the list reads clean.
    DictionaryEntry e(QStringLiteral("Tirn"), {QStringLiteral("  teurne "), QString()});
    EXPECT_EQ(e.pronunciationsRaw, QStringLiteral("  teurne ,"));
    EXPECT_EQ(e.pronunciations(), QStringList{QStringLiteral("teurne")});
    e.setPronunciations({QStringLiteral("  teurne "), QString()});
    EXPECT_EQ(e.pronunciationsRaw, QStringLiteral("teurne"));

    e.setPronunciations({QStringLiteral("tir n"), QStringLiteral("\tturn")});
    // Trimming works on the ends of an item: the space inside "tir n" stays, the leading tab goes.
    EXPECT_EQ(e.pronunciationsRaw, QStringLiteral("tir n,turn"));

    // Reading splits at commas, trims each piece and drops the empty ones: "a, b,,c " gives four
    // pieces, the third of them empty, so three remain. The trim takes no-break and em spaces but
    // must spare line breaks, which QString::trimmed would remove.
    const struct {
        QString raw;
        QStringList items;
    } cases[] = {
        {QStringLiteral(",,,"), {}},
        {QString(), {}},
        {QStringLiteral("a, b,,c "), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {QStringLiteral("a\u00A0,\u2003b"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("ligne\n, x"), {QStringLiteral("ligne\n"), QStringLiteral("x")}}, // line breaks stay
    };
    for (const auto& c : cases) {
        e.pronunciationsRaw = c.raw;
        EXPECT_EQ(e.pronunciations(), c.items) << c.raw.toStdString();
    }
}

TEST(DictionaryEntry, UsesTheEditStamp)
{
    DictionaryEntry e(QStringLiteral("Tirn"));
    const auto before = e.usageCount;
    markEdited(e);
    EXPECT_FALSE(e.lastEditedDeviceID.isEmpty());
    EXPECT_FALSE(e.lastEditedDeviceName.isEmpty());
    EXPECT_GE(e.updatedAt, e.createdAt);
    EXPECT_EQ(e.usageCount, before);
}

} // namespace

#include "base/AppPaths.h"
#include "model/store/ModelContainer.h"
#include "model/store/ModelContext.h"

#include <QDir>

namespace {

TEST(DictionaryEntry, RoundTripsThroughTheStore)
{
    auto e = std::make_shared<DictionaryEntry>(
        QStringLiteral("Tirn"), QStringList{QStringLiteral("teurne"), QStringLiteral("tir")}, QStringLiteral(""), 7,
        true, QStringLiteral("une note"), QStringLiteral("ai"));
    e->usageCount = 12;
    // The 456 ms at the end make the comparison below fail if the store cuts dates to whole
    // seconds.
    e->lastUsedAt = QDateTime::fromMSecsSinceEpoch(1765000000456, Qt::UTC);
    markEdited(*e);
    const StoreConfiguration config{QStringLiteral("t"),
                                    QDir(AppPaths::appSupportDir()).filePath(QStringLiteral("d.store")),
                                    {&DictionaryEntry::recordType()},
                                    {}};
    {
        // This container goes out of scope before the file is opened again, so the later fetch has
        // to read what was written to disk and cannot be handed the object still held in e.
        auto container = ModelContainer::open({config});
        ASSERT_TRUE(container.has_value());
        (*container)->mainContext().insert(e);
        ASSERT_TRUE((*container)->mainContext().save().has_value());
    }
    auto container = ModelContainer::open({config});
    auto rows = (*container)->mainContext().fetch<DictionaryEntry>().value();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(DictionaryEntry::recordType().encode(*rows[0]), DictionaryEntry::recordType().encode(*e));
    EXPECT_EQ(rows[0]->replacement, QStringLiteral("")); // present but empty stays present
    EXPECT_EQ(rows[0]->pronunciations(), (QStringList{QStringLiteral("teurne"), QStringLiteral("tir")}));
}

} // namespace
