/* The assert() gumbo's sources see on Windows, found before the C library's own. A failed
 * assertion goes to quorvel_assertion_failed (platform/platform_windows.cpp), which leaves a
 * guarded parse on the failing thread at once. The C library's assert() would raise SIGABRT,
 * whose handler Windows resets before each call: two parses failing at once on two threads could
 * then end the program instead of the two parses. */
#include_next <assert.h>

#undef assert
#ifdef NDEBUG
#define assert(expression) ((void)0)
#else
void quorvel_assertion_failed(const char* expression, const char* file, unsigned line);
#define assert(expression) \
  ((expression) ? (void)0 : quorvel_assertion_failed(#expression, __FILE__, __LINE__))
#endif
