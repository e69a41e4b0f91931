// Qt 5.15's offscreen platform plug-in does not free its screen when the
// application object goes (368 bytes, allocated while the plug-in starts).
// The leak checker is told to pass over exactly that; a leak of our own code
// is still reported. The hook is looked up by the sanitizer at start-up and
// unused in other builds.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}
