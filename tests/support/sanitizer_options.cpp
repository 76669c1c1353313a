// Options for the sanitizer runtimes, built into the test programs so that
// they hold however a test is started: by ctest, by hand or under a debugger.
// An environment variable set by the user still overrides each of them.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELUMBRA_WITH_TSAN 1
#endif
#if __has_feature(address_sanitizer)
#define VELUMBRA_WITH_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VELUMBRA_WITH_TSAN 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VELUMBRA_WITH_ASAN 1
#endif

extern "C" {

#ifdef VELUMBRA_WITH_TSAN
// Qt and oneTBB are not built with the sanitizer, so their own locking is
// invisible to it; the suppressions name what that hides.
const char* __tsan_default_options()
{
    return "halt_on_error=1:ignore_noninstrumented_modules=1:suppressions=" VELUMBRA_SOURCE_DIR
           "/tests/tsan.supp";
}
#endif

#ifdef VELUMBRA_WITH_ASAN
const char* __asan_default_options()
{
    return "detect_leaks=1:strict_string_checks=1";
}

const char* __lsan_default_options()
{
    return "suppressions=" VELUMBRA_SOURCE_DIR "/tests/lsan.supp";
}
#endif

#if defined(VELUMBRA_WITH_TSAN) || defined(VELUMBRA_WITH_ASAN)
const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}
#endif
}
