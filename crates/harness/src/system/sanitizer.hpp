#pragma once

// Whether the runner is built with ThreadSanitizer, which defers a signal that lands on a thread outside an
// intercepted call until that thread's next interception: the runner's interrupt handling takes a path of its
// own there. GCC names the sanitizer with a macro, Clang with `__has_feature`.

namespace harness::detail {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool thread_sanitizer = true;
#elif defined(__has_feature)
inline constexpr bool thread_sanitizer = __has_feature(thread_sanitizer);
#else
inline constexpr bool thread_sanitizer = false;
#endif

} // namespace harness::detail
