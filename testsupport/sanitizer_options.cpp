// The options of a sanitizer build's test programs, compiled in so that they hold however a test is
// started; the sanitizer runtime asks for them before main. An option in the environment still wins.

#ifdef QV_ASAN_OPTIONS
extern "C" const char* __asan_default_options() { return QV_ASAN_OPTIONS; }
#endif
#ifdef QV_UBSAN_OPTIONS
extern "C" const char* __ubsan_default_options() { return QV_UBSAN_OPTIONS; }
#endif
#ifdef QV_LSAN_OPTIONS
extern "C" const char* __lsan_default_options() { return QV_LSAN_OPTIONS; }
#endif
#ifdef QV_TSAN_OPTIONS
extern "C" const char* __tsan_default_options() { return QV_TSAN_OPTIONS; }
#endif
