#pragma once

namespace tirn {

// Makes the calling thread give way on the processor to the program's other threads for the
// rest of its life: for a thread that runs only long passes nobody waits for (a store's upgrade,
// the launch upkeep, the totals), so that on a machine with one core the window's thread gets the
// processor as soon as it has work, and a pass takes the time the window leaves. Linux: a nice of
// 10 for that thread alone; the others keep theirs.
void lowerCurrentThreadPriority();

} // namespace tirn
