#pragma once
// The engine's one parallel loop. It runs on oneTBB's work-stealing arena, so
// several effect runs (a preview beside a full run) share the cores instead of
// oversubscribing them, and a loop nested in another cannot deadlock.

#include <functional>

namespace velumbra {

//! Calls body(i) for every i in [begin, end), spread over the cores.
void ParallelFor(int begin, int end, const std::function<void(int)>& body);

//! Calls body(lo, hi) on disjoint sub-ranges covering [begin, end); grain is
//! the smallest sub-range worth a task.
void ParallelForRange(int begin, int end, const std::function<void(int, int)>& body, int grain = 1);

} // namespace velumbra
