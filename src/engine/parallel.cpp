#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "engine/parallel.h"
#include "engine/runner.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace velumbra {

namespace {

//! Runs a task under the run context of the loop's caller and restores the
//! thread's own afterwards (a waiting thread may pick up tasks of other runs).
class ScopedRunContext {
public:
    explicit ScopedRunContext(const RunContext& context) : saved_(CurrentRunContext())
    {
        SetCurrentRunContext(context);
    }
    ~ScopedRunContext() { SetCurrentRunContext(saved_); }

private:
    RunContext saved_;
};

} // namespace

#if defined(VELUMBRA_TSAN)
// Under ThreadSanitizer the loops run on plain threads of their own: oneTBB's
// scheduler synchronises inside a library the sanitizer cannot see, so every
// task would look like a race. The split is the same kind (disjoint ranges on
// two or more threads), so races in the loop bodies are still found.
namespace {
void RunOnThreads(int begin, int end, int grain, const std::function<void(int, int)>& body)
{
    const int n = end - begin;
    const int parts = std::max(1, std::min(4, n / std::max(1, grain)));
    const RunContext context = CurrentRunContext();
    std::vector<std::thread> threads;
    std::vector<std::exception_ptr> errors(static_cast<size_t>(parts));
    auto part = [&](int k) {
        try {
            ScopedRunContext scope(context);
            body(begin + int(qint64(n) * k / parts), begin + int(qint64(n) * (k + 1) / parts));
        } catch (...) {
            errors[size_t(k)] = std::current_exception();
        }
    };
    for (int k = 1; k < parts; ++k)
        threads.emplace_back(part, k);
    part(0);
    for (std::thread& t : threads)
        t.join();
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}
} // namespace

void ParallelFor(int begin, int end, const std::function<void(int)>& body)
{
    if (end > begin)
        RunOnThreads(begin, end, 1, [&](int lo, int hi) {
            for (int i = lo; i < hi; ++i)
                body(i);
        });
}

void ParallelForRange(int begin, int end, const std::function<void(int, int)>& body, int grain)
{
    if (end > begin)
        RunOnThreads(begin, end, grain, body);
}
#else
void ParallelFor(int begin, int end, const std::function<void(int)>& body)
{
    if (end <= begin)
        return;
    const RunContext context = CurrentRunContext();
    tbb::parallel_for(begin, end, [&](int i) {
        ScopedRunContext scope(context);
        body(i);
    });
}

void ParallelForRange(int begin, int end, const std::function<void(int, int)>& body, int grain)
{
    if (end <= begin)
        return;
    const RunContext context = CurrentRunContext();
    tbb::parallel_for(tbb::blocked_range<int>(begin, end, grain > 0 ? grain : 1),
                      [&](const tbb::blocked_range<int>& r) {
                          ScopedRunContext scope(context);
                          body(r.begin(), r.end());
                      });
}

#endif

} // namespace velumbra
