// Linked into every program of the sanitizer build: the address sanitizer's defaults, which
// ASAN_OPTIONS can still override.
//
// The leak checker's record of dynamic thread-local blocks guesses a block's extent from the
// C library's layout. With this C library the blocks come from malloc, and one that starts 16
// bytes into a page is read as carrying an old-style header: the checker then scans a range
// made of allocator bookkeeping and crashes at exit. The OpenGL driver's threads make such
// blocks. Nothing is lost by not tracking them: every other block's extent is unknown to the
// checker here and was never scanned.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
