// The C library's functions that change a signal disposition, a thread's signal mask, the working
// directory or the umask, defined here so that each change counts in `state_generation`: after a check the
// runner compares the count instead of asking the system, and asks only when it moved. Each definition
// forwards to the next one in the lookup order (a sanitizer's interceptor, or the C library's own), found
// with `dlsym(RTLD_NEXT, ...)`. Being in the executable or ahead of the C library, these definitions take
// the calls of the checks; the C library's internal calls, raw system calls and calls from a shared library
// that binds to the C library directly are not counted, and the runner's periodic full query catches those.
#include "in_process/interpose.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <csignal>
#include <dlfcn.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace harness::detail {

namespace {

std::atomic<std::uint64_t> generation{0};

/// A function the definitions forward to, looked up once.
class Next {
public:
    explicit constexpr Next(const char* name) noexcept : name_(name) {}

    template <typename Function>
    [[nodiscard]] Function get() noexcept {
        void* found = address_.load(std::memory_order_acquire);
        if (found == nullptr) {
            found = ::dlsym(RTLD_NEXT, name_);
            address_.store(found, std::memory_order_release);
        }
        return std::bit_cast<Function>(found);
    }

    void prepare() noexcept { static_cast<void>(get<void (*)()>()); }

    [[nodiscard]] bool found() const noexcept { return address_.load(std::memory_order_acquire) != nullptr; }

private:
    const char* name_;
    std::atomic<void*> address_{nullptr};
};

Next next_sigaction{"sigaction"};
Next next_signal{"signal"};
Next next_sigset{"sigset"};
Next next_bsd_signal{"bsd_signal"};
Next next_sysv_signal{"sysv_signal"};
Next next_ssignal{"ssignal"};
Next next_sigignore{"sigignore"};
Next next_siginterrupt{"siginterrupt"};
Next next_sighold{"sighold"};
Next next_sigrelse{"sigrelse"};
Next next_sigprocmask{"sigprocmask"};
Next next_pthread_sigmask{"pthread_sigmask"};
Next next_chdir{"chdir"};
Next next_fchdir{"fchdir"};
Next next_umask{"umask"};

Next* const all_next[] = {&next_sigaction,   &next_signal,   &next_sigset,      &next_bsd_signal,
                          &next_sysv_signal, &next_ssignal,  &next_sigignore,   &next_siginterrupt,
                          &next_sighold,     &next_sigrelse, &next_sigprocmask, &next_pthread_sigmask,
                          &next_chdir,       &next_fchdir,   &next_umask};

void count_change() noexcept {
    generation.fetch_add(1, std::memory_order_release);
}

using Handler = void (*)(int);

/// Forwards a function that installs a handler and returns the previous one.
Handler forward_handler(Next& next, int signal, Handler handler) noexcept {
    const auto function = next.get<Handler (*)(int, Handler)>();
    if (function == nullptr) {
        errno = ENOSYS;
        return SIG_ERR;
    }
    const Handler previous = function(signal, handler);
    count_change();
    return previous;
}

/// Forwards a function of one signal number, or of a number and a flag, that changes its handling or mask.
template <typename... Arguments>
int forward_int(Next& next, Arguments... arguments) noexcept {
    const auto function = next.get<int (*)(Arguments...)>();
    if (function == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    const int status = function(arguments...);
    count_change();
    return status;
}

int forward_mask(Next& next, int how, const sigset_t* set, sigset_t* previous) noexcept {
    const auto function = next.get<int (*)(int, const sigset_t*, sigset_t*)>();
    if (function == nullptr) {
        return ENOSYS;
    }
    const int status = function(how, set, previous);
    if (set != nullptr) {
        count_change();
    }
    return status;
}

// Looked up before `main`, so that a signal handler never has to.
[[gnu::constructor]] void prepare_at_load() {
    prepare_forwarding();
}

} // namespace

mode_t umask_uncounted(mode_t mask) noexcept {
    const auto function = next_umask.get<mode_t (*)(mode_t)>();
    // `umask` cannot fail; without a function to forward to, the system call does the same.
    return function != nullptr ? function(mask) : static_cast<mode_t>(::syscall(SYS_umask, mask));
}

int pthread_sigmask_uncounted(int how, const sigset_t* set, sigset_t* previous) noexcept {
    const auto function = next_pthread_sigmask.get<int (*)(int, const sigset_t*, sigset_t*)>();
    return function != nullptr ? function(how, set, previous) : ENOSYS;
}

int sigaction_uncounted(int signal, const struct sigaction* action, struct sigaction* previous) noexcept {
    const auto function = next_sigaction.get<int (*)(int, const struct sigaction*, struct sigaction*)>();
    if (function == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return function(signal, action, previous);
}

std::uint64_t state_generation() noexcept {
    return generation.load(std::memory_order_acquire);
}

bool state_changes_seen() noexcept {
    return std::ranges::all_of(all_next, [](const Next* next) { return next->found(); });
}

void prepare_forwarding() noexcept {
    for (Next* next : all_next) {
        next->prepare();
    }
}

} // namespace harness::detail

using harness::detail::forward_handler;
using harness::detail::forward_int;
using harness::detail::forward_mask;

// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name,cert-dcl58-cpp)
extern "C" {

int sigaction(int signal, const struct sigaction* action, struct sigaction* previous) noexcept {
    const int status = harness::detail::sigaction_uncounted(signal, action, previous);
    if (action != nullptr) {
        harness::detail::count_change();
    }
    return status;
}

__sighandler_t signal(int number, __sighandler_t handler) noexcept {
    return forward_handler(harness::detail::next_signal, number, handler);
}

__sighandler_t sigset(int number, __sighandler_t handler) noexcept {
    return forward_handler(harness::detail::next_sigset, number, handler);
}

__sighandler_t bsd_signal(int number, __sighandler_t handler) noexcept {
    return forward_handler(harness::detail::next_bsd_signal, number, handler);
}

__sighandler_t sysv_signal(int number, __sighandler_t handler) noexcept {
    return forward_handler(harness::detail::next_sysv_signal, number, handler);
}

__sighandler_t ssignal(int number, __sighandler_t handler) noexcept {
    return forward_handler(harness::detail::next_ssignal, number, handler);
}

int sigignore(int number) noexcept {
    return forward_int(harness::detail::next_sigignore, number);
}

int siginterrupt(int number, int interrupt) noexcept {
    return forward_int(harness::detail::next_siginterrupt, number, interrupt);
}

int sighold(int number) noexcept {
    return forward_int(harness::detail::next_sighold, number);
}

int sigrelse(int number) noexcept {
    return forward_int(harness::detail::next_sigrelse, number);
}

int sigprocmask(int how, const sigset_t* set, sigset_t* previous) noexcept {
    const int status = forward_mask(harness::detail::next_sigprocmask, how, set, previous);
    if (status == ENOSYS) {
        errno = ENOSYS;
        return -1;
    }
    return status;
}

int pthread_sigmask(int how, const sigset_t* set, sigset_t* previous) noexcept {
    return forward_mask(harness::detail::next_pthread_sigmask, how, set, previous);
}

int chdir(const char* path) noexcept {
    return forward_int(harness::detail::next_chdir, path);
}

int fchdir(int descriptor) noexcept {
    return forward_int(harness::detail::next_fchdir, descriptor);
}

mode_t umask(mode_t mask) noexcept {
    const mode_t previous = harness::detail::umask_uncounted(mask);
    harness::detail::count_change();
    return previous;
}

} // extern "C"
// NOLINTEND(readability-inconsistent-declaration-parameter-name,cert-dcl58-cpp)
