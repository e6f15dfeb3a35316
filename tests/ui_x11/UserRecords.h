#pragma once

// What a user has after a few minutes with the program, saved in its store: a dictation, a
// note, a prompt, and a mode of their own on a model this computer has not downloaded, with the
// enhancement on through that prompt.
#include "model/Note.h"
#include "model/PromptPreset.h"
#include "model/Transcription.h"
#include "model/TranscriptionMode.h"
#include "model/store/ModelContext.h"

#include <QDateTime>

#include <memory>

namespace tirn::test {

struct UserRecords {
    std::shared_ptr<Transcription> dictation;
    std::shared_ptr<Note> note;
    std::shared_ptr<PromptPreset> prompt;
    std::shared_ptr<TranscriptionMode> mode;

    // Inserted into `context` and saved; false when the save failed.
    bool insertInto(ModelContext& context)
    {
        dictation = std::make_shared<Transcription>(QStringLiteral("Un deux trois quatre cinq six sept."), 4.7,
                                                    QStringLiteral("Courriel professionnel"), QStringLiteral("groq"),
                                                    QStringLiteral("whisper-large-v3-turbo"), false);
        dictation->createdAt = QDateTime(QDate(2026, 9, 23), QTime(17, 45)).toUTC();
        dictation->transcriptionSeconds = 1.25;
        dictation->aiSeconds = 2.0;
        context.insert(dictation);
        note = std::make_shared<Note>(QStringLiteral("Titre essai"), QStringLiteral("Un texte de note."), false);
        context.insert(note);
        prompt = std::make_shared<PromptPreset>(QStringLiteral("Courriel professionnel"),
                                                QStringLiteral("Réécris le texte en courriel poli."), 0);
        context.insert(prompt);
        mode = std::make_shared<TranscriptionMode>(QStringLiteral("Dictée locale"), QStringLiteral("waveform"),
                                                   TranscriptionProvider::parakeet,
                                                   QStringLiteral("parakeet-tdt-0.6b-v3"), true);
        mode->aiOverrideProviderRaw = QStringLiteral("claude");
        mode->aiOverrideModel = QStringLiteral("claude-haiku-4-5");
        mode->promptPresetID = prompt->id;
        context.insert(mode);
        return context.save().has_value();
    }
};

} // namespace tirn::test
