#pragma once

#include <QThreadPool>

#include <chrono>

namespace tirn {

// The program's pool for work off the main thread: reading and writing files and stores,
// imports, copies, syncs, folds, checkpoints, purges, engines, keyring conversations. Qt's
// own shared pool is left to Qt: its raster painter splits a large fill over that pool and
// waits for it on the main thread, so a long task of ours there would hold the window still
// on a machine with one core (where that pool has one thread). Every QtConcurrent::run in
// src/ names its pool (cmake/CheckWorkerPools.cmake fails the build otherwise).
//
// It keeps at least four threads whatever the number of cores, so that a long task (an
// import, a purge) never holds back a short one (a keyring read) for its whole length. The
// end of the run waits for what it still runs, as it would for Qt's pool.
QThreadPool& workerPool();

// A pool of the caller's own, for work that must not wait behind the program's pool or must
// run a given number at a time (one: in the order asked). Never deleted: a task still queued
// at exit must find its pool.
QThreadPool& newOwnPool(const QString& name, int maxThreads);

// Waits, until `until` at the latest, for what the program's pool, the long passes' pool and
// every pool made by `newOwnPool` still run or hold queued: their tasks use objects that the end
// of the process destroys (the store, the keychain's cache). True once all are idle; false when
// one still works at `until`: the process must then end without running its exit handlers.
bool waitForEveryPool(std::chrono::steady_clock::time_point until);

} // namespace tirn
