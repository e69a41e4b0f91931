// Internals of the library start-up, visible to its tests.
#ifndef NY_GLOBALS_P_H
#define NY_GLOBALS_P_H

namespace ny_detail {
// How often the one-time start-up work of ny_init has run (0 or 1).
int initRuns();
} // namespace ny_detail

#endif // NY_GLOBALS_P_H
