#pragma once

#include <QString>

#include <optional>

namespace tirn {

class Transcription;

// Moves a dictation's recorded audio out of the store into one plain file per dictation,
// and removes it again. Files are 0600 and the folder 0700: they hold the user's voice.
// A record's `audioFileName` may come from another device or an
// import, so only a bare file name is ever looked up, written or removed, and always
// inside the archive folder. Neither operation logs. Main thread (the record's context).
class DictationAudioArchive {
public:
    // The "DictationAudio" folder in the application's own data folder, which is created
    // (mode 0700) when missing; absent when it cannot be. Does not create "DictationAudio".
    static std::optional<QString> folderURL();

    struct Migration {
        int moved = 0; // recordings now in the archive folder
        int left = 0;  // recordings that stay where they were: nothing is removed unmoved
    };
    // Moves the recordings an earlier version kept in "DictationAudio" directly in the data
    // home, where every local user could read them, into the archive folder (files 0600). A
    // name already taken there keeps both recordings. Once everything is moved the old folder
    // goes; a later run finds nothing to do.
    static Migration migrateLegacyFolder();
    // The migration, the first time in the process (any thread; a call that comes while the
    // first one runs waits for it); `save` and `remove` call it before touching a file.
    static void migrateLegacyFolderOnce();

    // The record's archive file: the file already there under its name, or a new one
    // written atomically from `audioData`. A record without a name is archived as
    // "<UUID>.m4a" and takes that name. Absent when there is no audio, the name is not a
    // bare file name, or a step failed; the record is then left as it was. Never changes
    // `audioData`.
    static std::optional<QString> save(Transcription& record);

    // Removes the record's archive file, if any, and clears `audioFileName` and
    // `audioData`. Never fails.
    static void remove(Transcription& record);

    // Empties the record's content for good: its archive file first, then its texts and audio
    // (`Transcription::purgeContent` with the caller's label and file, or silent). Disk.
    static void purge(Transcription& record, const QString& sourceLabel, const QString& callingFile);
    static void purge(Transcription& record);

    // "<UUID>.m4a", the id in upper-case 8-4-4-4-12 form.
    static QString defaultFileName(const Transcription& record);
};

} // namespace tirn
