#pragma once

#include <QList>
#include <QString>

namespace tirn {

// One on-device Whisper model of the catalogue.
struct WhisperModel {
    QString variant;
    QString name;
    int sizeMB = 0;
    bool multilingual = true;
    QString description;

    // The five models offered, in this order; built once.
    static const QList<WhisperModel>& catalogue();
};

} // namespace tirn
