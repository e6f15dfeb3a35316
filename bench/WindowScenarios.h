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

} // namespace tirn::bench
