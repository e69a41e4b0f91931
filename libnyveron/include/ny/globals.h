// Start-up and shut-down of the utility library.
#ifndef NY_GLOBALS_H
#define NY_GLOBALS_H

// One-time start-up (further calls do nothing): lets the matrix library
// determine its cache sizes before matrices are used from several threads.
void ny_init();
// Does nothing; the counterpart of ny_init.
void ny_cleanup();

#endif // NY_GLOBALS_H
