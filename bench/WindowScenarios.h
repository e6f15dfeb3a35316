#pragma once

#include <QString>

#include <chrono>

namespace tirn {
class TirnApp;
} // namespace tirn

namespace tirn::bench {

// Lets the running application's events go for `duration` (its start-up work, a page's reads).
void settle(std::chrono::milliseconds duration);

// With the main window painted: the user opens the history, clicks into its search field and
// types `word` key by key until the list shows its results. Exit status of the probe.
int searchHistory(TirnApp& app, const QString& word);
// Clicks every sidebar section in turn, twice.
int openPages(TirnApp& app);
// Chooses a retention period of `days` (the purge runs), then opens the statistics page.
int statsAfterPurge(TirnApp& app, int days);
// Opens the statistics page and the history `rounds` times each, waiting each time for what
// they show, then types `searches` searches into the history, then goes back to the dictation
// page and lets the program rest: prints the resident memory at each step.
int pagesMemory(TirnApp& app, int rounds, int searches);
// Opens the settings, asks the data block's import (its file window opens) and types `path` key
// by key into the window's name field, as a person does, then closes it. Between the keys'
// start and end the main thread asks the disk about two marker paths
// ("/tirn-file-window-typing-begin" and "-end"), so that a trace of its calls can be cut there.
int typeIntoFileWindow(TirnApp& app, const QString& path);

} // namespace tirn::bench
