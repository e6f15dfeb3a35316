/*
 * Answers the models page from plain public containers and turns each command into a line in
 * `calls`. The commands change no state: after a load or a delete, the test edits the containers
 * itself and calls announce() so that listeners read them again. Nothing is downloaded or removed
 * on disk.
 */
#pragma once

#include "ui/models/ModelsPageBackend.h"

#include <QStringList>

#include <map>
#include <set>

namespace tirn::test {

// The engines and the Whisper store as the page sees them, set by the test, with every
// call the page makes written down ("load parakeetV3 -", "deleteWhisper base", …).
class FakeModelsPageBackend : public ModelsPageBackend {
public:
    using Model = PackageModel;

    QList<WhisperRow> whisper;
    // A model with no entry here reads as not loaded, and one missing from `progress` as 0.0, so a
    // test sets only what it needs.
    std::map<Model, EngineModelState> states;
    std::map<Model, double> progress;
    std::set<Model> onDisk;
    // Each pair is a model and the chunk length in milliseconds of one installed window.
    std::set<std::pair<Model, int>> windows;
    QStringList calls;

    // The names written into `calls`, kept apart from displayName() so that a change to the shown
    // text does not disturb the expected calls.
    static QString key(Model model)
    {
        switch (model) {
        case Model::parakeetV3:
            return QStringLiteral("parakeetV3");
        case Model::parakeetUnified:
            return QStringLiteral("parakeetUnified");
        case Model::nemotronLatin:
            return QStringLiteral("nemotronLatin");
        case Model::nemotronMultilingual:
            return QStringLiteral("nemotronMultilingual");
        case Model::nemotronEnglish:
            return QStringLiteral("nemotronEnglish");
        }
        // Reached only by a value outside the enumerators above; the switch has no default, so a
        // compiler can warn when one is added.
        return {};
    }

    QList<WhisperRow> whisperRows() const override { return whisper; }
    void downloadWhisper(const QString& variant) override { calls << QStringLiteral("downloadWhisper ") + variant; }
    void cancelWhisperDownload(const QString& variant) override { calls << QStringLiteral("cancelWhisper ") + variant; }
    void deleteWhisper(const QString& variant) override { calls << QStringLiteral("deleteWhisper ") + variant; }

    EngineModelState modelState(Model model) const override
    {
        // find() is used because operator[] would insert a missing model, which a const method
        // cannot do.
        const auto it = states.find(model);
        return it == states.end() ? EngineModelState::notLoaded() : it->second;
    }
    double downloadProgress(Model model) const override
    {
        const auto it = progress.find(model);
        return it == progress.end() ? 0.0 : it->second;
    }
    bool isInstalledOnDisk(Model model) const override
    {
        // For a model with windows, one installed window of any length is enough. If none is
        // found, the answer still falls back to `onDisk`, as for the other models.
        if (hasWindows(model))
            for (const auto& [m, chunk] : windows)
                if (m == model)
                    return true;
        return onDisk.count(model) > 0;
    }
    // Looks for the exact pair only; a model listed in `onDisk` does not count as having this
    // window.
    bool isWindowInstalled(Model model, int chunkMs) const override { return windows.count({model, chunkMs}) > 0; }
    QString displayName(Model model) const override
    {
        switch (model) {
        case Model::parakeetV3:
            return QStringLiteral("Parakeet v3");
        case Model::parakeetUnified:
            return QStringLiteral("Parakeet Unified");
        case Model::nemotronLatin:
            return QStringLiteral("Nemotron latin");
        case Model::nemotronMultilingual:
            return QStringLiteral("Nemotron multilingue");
        case Model::nemotronEnglish:
            return QStringLiteral("Nemotron (anglais)");
        }
        return {};
    }

    void load(Model model, std::optional<int> chunkMs) override
    {
        // A missing chunk length is written as "-", which keeps a load without a window distinct
        // from one with a number.
        calls
            << QStringLiteral("load %1 %2").arg(key(model), chunkMs ? QString::number(*chunkMs) : QStringLiteral("-"));
    }
    void cancelDownload(Model model) override { calls << QStringLiteral("cancel ") + key(model); }
    void deleteModel(Model model) override { calls << QStringLiteral("deleteModel ") + key(model); }
    void deleteAll() override { calls << QStringLiteral("deleteAll"); }

    // Setting the fields emits nothing, so a test calls this once its changes are complete.
    void announce() { Q_EMIT changed(); }
};

} // namespace tirn::test
