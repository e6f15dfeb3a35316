#pragma once

// A controller dictating from the session's virtual microphone to a speech vendor on loopback
// that answers at once, in one mode, with no language model taking part and no media paused.
#include "base/SettingsSuite.h"
#include "core/SharedDefaults.h"
#include "dictation/DictationTestFixture.h"
#include "dictation_audio/MicFeeder.h"

namespace tirn::test {

class CloudDictationFixture : public DictationTestFixture {
protected:
    static constexpr const char* spokenText = "bonjour tout le monde";

    void SetUp() override
    {
        DictationTestFixture::SetUp();
        SettingsSuite::standard().setBoolean(QStringLiteral("tirn.mac.pauseMedia"), false);
        // No language model takes part, whatever the levels of the recording.
        SharedDefaults::setBoolean(false, SharedDefaultsKey::autoEnhanceDifficult);
        addMode(QStringLiteral("Nuage"));
        server.reply(groqPath, 200, speechAnswer(QString::fromLatin1(spokenText)));
        feeder = std::make_unique<MicFeeder>(MicFeeder::sine(1.0, 0.3));
        ASSERT_TRUE(feeder->start()) << "the test session provides the virtual microphone";
    }

    void TearDown() override
    {
        feeder.reset();
        DictationTestFixture::TearDown();
    }

    std::unique_ptr<MicFeeder> feeder;
};

} // namespace tirn::test
