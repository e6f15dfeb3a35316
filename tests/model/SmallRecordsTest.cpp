/*
 * Covers small records that need no store: how a version's origin is read from its raw text, what
 * new key backups and transformation statistics hold, and the exact JSON saved for the keyboard's
 * pinned presets. There is no fixture, so a test that needs a fixed time sets the clock override
 * and clears it itself.
 */
#include "base/Clock.h"
#include "core/SharedDefaults.h"
#include "model/KeyBackup.h"
#include "model/PromptVersion.h"
#include "model/SharedPromptPreset.h"
#include "model/TransformationStat.h"

#include <gtest/gtest.h>

namespace tirn {

TEST(PromptVersionTest, OriginParsing)
{
    // An empty string, a different case or an unknown word falls back to edit: "Restore" does not
    // match "restore".
    const std::pair<QString, PromptVersion::Origin> cases[] = {
        {QStringLiteral("edit"), PromptVersion::Origin::edit},
        {QStringLiteral("learning"), PromptVersion::Origin::learning},
        {QStringLiteral("restore"), PromptVersion::Origin::restore},
        {QString(), PromptVersion::Origin::edit},
        {QStringLiteral("Restore"), PromptVersion::Origin::edit},
        {QStringLiteral("autre"), PromptVersion::Origin::edit},
    };
    for (const auto& [raw, origin] : cases) {
        PromptVersion v;
        v.originRaw = raw;
        EXPECT_EQ(v.origin(), origin) << raw.toStdString();
    }
    const QDateTime now(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);
    Clock::setOverride([now] { return now; });
    const QUuid preset = QUuid::createUuid();
    const PromptVersion v(preset, QStringLiteral("n"), QStringLiteral("p"), PromptVersion::Origin::learning);
    // Cleared as soon as the object is built, because its date is stamped in the constructor and
    // no TearDown would do it.
    Clock::clearOverride();
    EXPECT_EQ(v.createdAt, now);
    EXPECT_EQ(v.originRaw, QStringLiteral("learning"));
    EXPECT_EQ(v.presetID, preset);
    EXPECT_EQ(PromptVersion().originRaw, QStringLiteral("edit"));
}

TEST(KeyBackupTest, NewRowHoldsTheGivenBytes)
{
    const QDateTime now(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);
    Clock::setOverride([now] { return now; });
    // Salt and verifier have the same length but different bytes, so swapping the two would be
    // noticed.
    const KeyBackup b(QByteArray(32, 's'), QByteArray(32, 'v'), QByteArray("payload"));
    Clock::clearOverride();
    EXPECT_EQ(b.createdAt, now);
    EXPECT_EQ(b.updatedAt, now);
    EXPECT_EQ(b.salt, QByteArray(32, 's'));
    EXPECT_EQ(b.verifier, QByteArray(32, 'v'));
    EXPECT_EQ(b.encryptedPayload, QByteArray("payload"));
}

TEST(TransformationStatTest, EachRecordIsNew)
{
    const QDateTime at(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);
    // Two records with equal arguments still differ in id and dedupSalt, so identical events
    // remain separate records. The date is passed in, so the clock needs no override.
    const TransformationStat a(2, 30, QStringLiteral("keyboard"), at), b(2, 30, QStringLiteral("keyboard"), at);
    EXPECT_NE(a.id, b.id);
    EXPECT_NE(a.dedupSalt, b.dedupSalt);
    EXPECT_EQ(a.createdAt, at);
    EXPECT_EQ(a.fixCount, 2);
}

TEST(SharedPromptPresetTest, KeyboardDocumentKeepsFieldOrder)
{
    // The name and prompt hold characters that JSON treats differently: the quote and the line
    // break must be escaped, while the slash, the accented letter and the emoji are written as
    // they are.
    const SharedPromptPreset full{QStringLiteral("ID"),   QStringLiteral("N \"q\""), QStringLiteral("P/é\n"),
                                  QStringLiteral("star"), QStringLiteral("🙂"),    QStringLiteral("red"),
                                  QStringLiteral("blue")};
    // Fields without a value are left out, not written as null, even when a later one is set.
    const SharedPromptPreset bare{QStringLiteral("ID2"), QStringLiteral("N"), QStringLiteral("P"),   std::nullopt,
                                  std::nullopt,          std::nullopt,        QStringLiteral("blue")};
    SharedDefaults::savePinnedPresets({full, bare});
    // Adjacent raw literals join into one line without spaces. Inside them a backslash stays a
    // backslash, so \n here is the two-character JSON escape.
    EXPECT_EQ(SharedDefaults::store().data(QStringLiteral("murmelbrook.kb.pinnedPresets")),
              QByteArray(R"([{"id":"ID","name":"N \"q\"","prompt":"P/é\n","icon":"star","emoji":"🙂",)"
                         R"("iconForegroundColorRaw":"red","iconBackgroundColorRaw":"blue"},)"
                         R"({"id":"ID2","name":"N","prompt":"P","iconBackgroundColorRaw":"blue"}])"));
    // Saving an empty list replaces the earlier document with "[]" and does not remove the key.
    SharedDefaults::savePinnedPresets({});
    EXPECT_EQ(SharedDefaults::store().data(QStringLiteral("murmelbrook.kb.pinnedPresets")), QByteArray("[]"));
}

} // namespace tirn
