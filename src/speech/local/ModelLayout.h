#pragma once

#include <QList>
#include <QStringList>

namespace tirn {

// The exact content that one engine loads from its model folder. Paths are relative to
// the folder and may name a file inside a subfolder ("encoder/encoder.int8.onnx").
struct ModelLayout {
    // ONNX model files that must all be present as non-empty regular files.
    QStringList compiledModels;
    // Plain files that must all be present and non-empty.
    QStringList requiredFiles;
    // When not empty, at least one of these sets must be present in full (each entry is
    // tested as a model file).
    QList<QStringList> alternativeModelSets;
    // Whether a quantised model "x.int8.onnx" may be replaced by its full-precision
    // export "x.onnx" of the same name.
    bool allowsFullPrecision = false;
};

} // namespace tirn
