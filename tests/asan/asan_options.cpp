// The sanitizer's settings for the tests built with it. Leak reports are off:
// a job keeps its workspace and tables until the process ends.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
