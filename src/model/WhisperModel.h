#pragma once

#include <QList>
#include <QString>

namespace tirn {

// One on-device Whisper model of the catalogue. Equal when every field is.
struct WhisperModel {
    QString variant; // also the name of its folder and the store's key
    QString name;
    qint64 sizeMB = 0; // approximate download size
    bool multilingual = true;
    QString description;

    bool operator==(const WhisperModel& o) const
    {
        return variant == o.variant && name == o.name && sizeMB == o.sizeMB && multilingual == o.multilingual
            && description == o.description;
    }
    bool operator!=(const WhisperModel& o) const { return !(*this == o); }

    // The five models offered, in this order; built once.
    static const QList<WhisperModel>& all();
    static const QList<WhisperModel>& catalogue() { return all(); }
};

} // namespace tirn
