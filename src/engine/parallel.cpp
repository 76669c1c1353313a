#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "engine/parallel.h"

namespace velumbra {

void ParallelFor(int begin, int end, const std::function<void(int)>& body)
{
    if (end <= begin)
        return;
    tbb::parallel_for(begin, end, [&](int i) { body(i); });
}

void ParallelForRange(int begin, int end, const std::function<void(int, int)>& body, int grain)
{
    if (end <= begin)
        return;
    tbb::parallel_for(tbb::blocked_range<int>(begin, end, grain > 0 ? grain : 1),
                      [&](const tbb::blocked_range<int>& r) { body(r.begin(), r.end()); });
}

} // namespace velumbra
