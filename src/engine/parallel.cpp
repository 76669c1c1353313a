#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "engine/parallel.h"
#include "engine/runner.h"

namespace velumbra {

namespace {

//! Runs a task under the run context of the loop's caller and restores the
//! thread's own afterwards (a waiting thread may pick up tasks of other runs).
class ScopedRunContext {
public:
    explicit ScopedRunContext(const TRunContext& context) : saved_(CurrentRunContext())
    {
        SetCurrentRunContext(context);
    }
    ~ScopedRunContext() { SetCurrentRunContext(saved_); }

private:
    TRunContext saved_;
};

} // namespace

void ParallelFor(int begin, int end, const std::function<void(int)>& body)
{
    if (end <= begin)
        return;
    const TRunContext context = CurrentRunContext();
    tbb::parallel_for(begin, end, [&](int i) {
        ScopedRunContext scope(context);
        body(i);
    });
}

void ParallelForRange(int begin, int end, const std::function<void(int, int)>& body, int grain)
{
    if (end <= begin)
        return;
    const TRunContext context = CurrentRunContext();
    tbb::parallel_for(tbb::blocked_range<int>(begin, end, grain > 0 ? grain : 1),
                      [&](const tbb::blocked_range<int>& r) {
                          ScopedRunContext scope(context);
                          body(r.begin(), r.end());
                      });
}

} // namespace velumbra
