#pragma once

// Whether the runner is built with ThreadSanitizer, which defers a signal that lands on a thread outside an
// intercepted call until that thread's next interception: the runner's interrupt handling takes a path of its
// own there.
#if defined(__SANITIZE_THREAD__)
#define HARNESS_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define HARNESS_THREAD_SANITIZER 1
#endif
#endif
#ifndef HARNESS_THREAD_SANITIZER
#define HARNESS_THREAD_SANITIZER 0
#endif

namespace harness::detail {

inline constexpr bool thread_sanitizer = HARNESS_THREAD_SANITIZER != 0;

} // namespace harness::detail
