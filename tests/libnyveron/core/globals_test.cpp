// Library start-up: done once, also when called from several threads.
#include <gtest/gtest.h>

#include <Eigen/Core>

#include <thread>
#include <vector>

#include "globals_p.h"
#include "ny/globals.h"

TEST(NyGlobals, InitRunsOnceAcrossThreadsAndCalls)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] { ny_init(); });
    for (std::thread& t : threads)
        t.join();
    ny_init();
    EXPECT_EQ(ny_detail::initRuns(), 1);
    EXPECT_GT(Eigen::l1CacheSize(), 0);
    // Cleanup does not rearm the start-up: the ny_init after it returns without a second run, so
    // the count is still 1 at the end.
    ny_cleanup();
    ny_init();
    EXPECT_EQ(ny_detail::initRuns(), 1);
}
