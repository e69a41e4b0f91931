// Start-up and shut-down of the utility library.
#include "ny/globals.h"
#include "globals_p.h"

#include <Eigen/Core>

#include <atomic>
#include <mutex>

namespace {

std::once_flag initOnce;
std::atomic<int> initCount{0};

void initMatrixLibrary()
{
    // Eigen's own one-time set-up: it determines the processor cache sizes
    // for its blocked products, before any worker thread multiplies matrices.
    Eigen::initParallel();
    initCount.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

void ny_init()
{
    std::call_once(initOnce, initMatrixLibrary);
}

void ny_cleanup()
{
}

int ny_detail::initRuns()
{
    return initCount.load(std::memory_order_relaxed);
}
