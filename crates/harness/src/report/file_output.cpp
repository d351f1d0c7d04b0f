// A report path may hold whatever a user or a build system put there (links, a FIFO, a socket, the runner's
// own output), and nothing but a regular file may be replaced: each kind there needs its own way in.
#include "report/file_output.hpp"

#include "system/descriptor.hpp"
#include "text/escape.hpp"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace harness::detail {

namespace {

/// How many symbolic links a path may pass through, as many as the kernel follows itself.
constexpr int max_links = 40;
/// How often `touch_file` looks at a path where a file appeared before it could make one.
constexpr int touch_attempts = 3;
/// How many temporary names are tried before the directory counts as full of them.
constexpr int name_attempts = 100;
/// The `f_type` of the proc file system, whose descriptor links name open files instead of paths.
constexpr long proc_super_magic = 0x9fa0;
/// The mode a new file is made with, less the umask, which the kernel applies.
constexpr mode_t new_file_mode = 0666;

/// What stands at the end of a path's links.
struct End {
    /// The path at the end of the links; for a descriptor link, the link itself.
    std::string target;
    /// What stands there (through a descriptor link, what it names); all zero when nothing does.
    struct stat status {};
    /// Whether `target` is a link on the proc file system, which names an open file: its text (such as
    /// `pipe:[1234]`) is no path to replace.
    bool descriptor_link = false;
    /// The runner's own descriptor that such a link stands for, else -1.
    int own = -1;

    /// Whether a regular file may be made or replaced there: where nothing stands, or a regular file.
    [[nodiscard]] bool replaceable() const {
        return !descriptor_link && (status.st_mode == 0 || S_ISREG(status.st_mode));
    }
};

std::string error_text(int error) {
    return std::generic_category().message(error);
}

/// Returns the reason of a failure: `path` quoted, where its links led when that is elsewhere, and why.
std::string failure(const std::string& path, const std::string& target, std::string_view why) {
    return detail::quoted(path) + (target != path ? " -> " + detail::quoted(target) : std::string()) + ": " +
           std::string(why);
}

std::string failure(const std::string& path, const std::string& target, int error) {
    return failure(path, target, error_text(error));
}

std::filesystem::path directory_of(const std::filesystem::path& path) {
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

/// Closes `descriptor` and returns `error`, or the error of the close when `error` is 0: on some file
/// systems the last of the writes fails only there.
int closed(int descriptor, int error) {
    if (::close(descriptor) != 0 && error == 0 && errno != EINTR) {
        return errno;
    }
    return error;
}

/// Returns the descriptor that `link`, a link on the proc file system, stands for when it lies in this
/// process's own descriptor directory (`/proc/self/fd`, `/proc/PID/fd`, `/proc/PID/task/TID/fd`), else -1.
int own_descriptor(const std::filesystem::path& link) {
    std::error_code ignored;
    const std::filesystem::path directory = std::filesystem::canonical(directory_of(link), ignored);
    const std::filesystem::path own = "/proc/" + std::to_string(::getpid());
    const bool ours = directory == own / "fd" ||
                      (directory.filename() == "fd" && directory.parent_path().parent_path() == own / "task");
    const std::string name = link.filename().string();
    int number = -1;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), number);
    return ours && error == std::errc{} && end == name.data() + name.size() ? number : -1;
}

/// Follows the links at `path`, each resolved against the directory of the link that holds it, and
/// returns what stands at the end, which may not be a directory.
std::expected<End, std::string> resolve(const std::string& path) {
    std::filesystem::path current = path;
    for (int links = 0; links <= max_links; ++links) {
        End end{.target = current.string()};
        if (::lstat(end.target.c_str(), &end.status) != 0) {
            if (errno != ENOENT) {
                return std::unexpected(failure(path, end.target, errno));
            }
            return End{.target = std::move(end.target)};
        }
        struct statfs mounted {};
        if (S_ISLNK(end.status.st_mode) && ::statfs(directory_of(current).c_str(), &mounted) == 0 &&
            mounted.f_type == proc_super_magic) {
            end.descriptor_link = true;
            end.own = own_descriptor(current);
            if ((end.own >= 0 ? ::fstat(end.own, &end.status) : ::stat(end.target.c_str(), &end.status)) !=
                0) {
                return std::unexpected(failure(path, end.target, errno));
            }
        } else if (S_ISLNK(end.status.st_mode)) {
            std::error_code error;
            const std::filesystem::path next = std::filesystem::read_symlink(current, error);
            if (error) {
                return std::unexpected(failure(path, end.target, error.value()));
            }
            // An absolute `next` replaces the directory.
            current = directory_of(current) / next;
            continue;
        }
        if (S_ISDIR(end.status.st_mode)) {
            return std::unexpected(failure(path, end.target, EISDIR));
        }
        return end;
    }
    return std::unexpected(failure(path, current.string(), ELOOP));
}

/// Returns what `write` returns, called with SIGPIPE blocked on this thread, so that a reader that went
/// away fails the write with EPIPE instead of ending the process; a SIGPIPE it raised is taken meanwhile.
int without_broken_pipe_signal(const auto& write) {
    sigset_t pipe_only{};
    sigset_t saved{};
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe_only, &saved);
    const int error = write();
    if (sigismember(&saved, SIGPIPE) == 0) {
        const timespec now{};
        static_cast<void>(::sigtimedwait(&pipe_only, nullptr, &now));
    }
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return error;
}

/// Returns a descriptor connected to the socket at `target`, or -1 with `errno` set.
int connected(const std::string& target) {
    sockaddr_un address{.sun_family = AF_UNIX, .sun_path = {}};
    if (target.size() >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    target.copy(static_cast<char*>(address.sun_path), target.size());
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The socket interface takes every address as its generic type.
    if (descriptor < 0 ||
        ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        return descriptor;
    }
    errno = closed(descriptor, errno);
    return -1;
}

/// Writes `content` to what `end` names as it stands, creating, truncating and renaming nothing: through
/// the runner's own descriptor where the link names one, so that the document lands where its output goes,
/// at its position, even where the link could not be opened anew (a socket).
std::expected<void, std::string> write_in_place(const std::string& path, const End& end,
                                                std::string_view content) {
    const mode_t kind = end.status.st_mode & S_IFMT;
    int descriptor = end.own;
    if (descriptor < 0 && kind == S_IFSOCK) {
        descriptor = connected(end.target);
    } else if (descriptor < 0) {
        // Non-blocking, so that a FIFO without a reader fails at once (`write_all` waits while one is full);
        // a regular file here is another process's descriptor's, written at its end.
        const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (kind == S_IFREG ? O_APPEND : O_NONBLOCK);
        descriptor = ::open(end.target.c_str(), flags);
    }
    if (descriptor < 0) {
        if (errno == ENXIO && kind == S_IFIFO) {
            return std::unexpected(failure(path, end.target, "no process has the FIFO open for reading"));
        }
        return std::unexpected(failure(path, end.target, errno));
    }
    struct stat opened {};
    if (descriptor != end.own && (::fstat(descriptor, &opened) != 0 || (opened.st_mode & S_IFMT) != kind)) {
        // Put there since it was looked at: a regular file is never written but through a rename.
        ::close(descriptor);
        return std::unexpected(failure(path, end.target, "it changed while it was written"));
    }
    const int written = without_broken_pipe_signal([&] { return write_all(descriptor, content); });
    const int error = descriptor == end.own ? written : closed(descriptor, written);
    if (error != 0) {
        return std::unexpected(failure(path, end.target, error));
    }
    return {};
}

/// Writes `content` to a new file of a name of its own in `directory`, with the mode a new file gets, or the
/// mode and owner of `existing` when it replaces that, flushed to the disk; returns its path, or why not.
std::expected<std::string, std::string>
write_temporary(const std::string& directory, std::string_view content, const struct stat* existing) {
    static std::atomic<std::uint64_t> counter{0};
    std::string name;
    int descriptor = -1;
    int error = EEXIST;
    for (int attempt = 0; attempt < name_attempts && error == EEXIST; ++attempt) {
        // Unpredictable where the system can say, unique among this process's names where it cannot.
        std::uint64_t noise = 0;
        static_cast<void>(::getrandom(&noise, sizeof(noise), GRND_NONBLOCK));
        name = directory + "/.harness-report-" + std::to_string(::getpid()) + "-" +
               std::to_string(noise ^ counter.fetch_add(1));
        descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, new_file_mode);
        error = descriptor < 0 ? errno : 0;
    }
    if (descriptor < 0) {
        return std::unexpected("cannot create a file in " + detail::quoted(directory) + ": " +
                               error_text(error));
    }
    error = write_all(descriptor, content);
    if (error == 0 && existing != nullptr) {
        // Only a privileged process may give a file to another owner; the mode is kept either way.
        if (::fchown(descriptor, existing->st_uid, existing->st_gid) != 0) {
            errno = 0;
        }
        if (::fchmod(descriptor, existing->st_mode & 07777) != 0) {
            error = errno;
        }
    }
    // On the disk before the rename, so that a crash leaves the old content or the new, never an empty file.
    if (error == 0 && ::fdatasync(descriptor) != 0 && errno != EINVAL) {
        error = errno;
    }
    error = closed(descriptor, error);
    if (error != 0) {
        ::unlink(name.c_str());
        return std::unexpected("cannot write " + detail::quoted(name) + ": " + error_text(error));
    }
    return name;
}

/// Makes or replaces the regular file at `end.target` through a temporary file renamed onto it: made in
/// `scratch_directory` first when that is given, beside the target when it cannot be made there or cannot
/// be renamed from there (another file system).
std::expected<void, std::string> replace(const std::string& path, const End& end, std::string_view content,
                                         std::string_view scratch_directory) {
    const struct stat* existing = end.status.st_mode == 0 ? nullptr : &end.status;
    std::string why;
    for (const std::string& directory : {std::string(scratch_directory), directory_of(end.target).string()}) {
        if (directory.empty()) {
            continue;
        }
        auto temporary = write_temporary(directory, content, existing);
        if (!temporary) {
            why = std::move(temporary.error());
            continue;
        }
        if (::rename(temporary->c_str(), end.target.c_str()) == 0) {
            return {};
        }
        const int error = errno;
        ::unlink(temporary->c_str());
        why = error_text(error);
        if (error != EXDEV) {
            break;
        }
    }
    return std::unexpected(failure(path, end.target, why));
}

} // namespace

std::expected<void, std::string> write_file(const std::string& path, std::string_view content,
                                            std::string_view scratch_directory) {
    auto end = resolve(path);
    if (!end) {
        return std::unexpected(std::move(end.error()));
    }
    return end->replaceable() ? replace(path, *end, content, scratch_directory)
                              : write_in_place(path, *end, content);
}

std::expected<TouchedFile, std::string> touch_file(const std::string& path) {
    // Looked at again when a file appears between the look and the making: shards may share the path.
    for (int attempt = 0; attempt < touch_attempts; ++attempt) {
        auto end = resolve(path);
        if (!end) {
            return std::unexpected(std::move(end.error()));
        }
        const std::string& target = end->target;
        if (!end->replaceable()) {
            // It stands there already; opening it would wait for a reader or write to what is not ours.
            return TouchedFile{.path = path, .target = {}};
        }
        if (end->status.st_mode == 0) {
            // Exclusive, so that what was put there since is left as it stands.
            const int made =
                ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, new_file_mode);
            if (made < 0 && errno == EEXIST) {
                continue;
            }
            const int error = made < 0 ? errno : closed(made, ::fstat(made, &end->status) != 0 ? errno : 0);
            if (error != 0) {
                return std::unexpected(failure(path, target, error));
            }
        } else if (::utimensat(AT_FDCWD, target.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::unexpected(failure(path, target, errno));
        }
        return TouchedFile{.path = path,
                           .target = target,
                           .device = static_cast<std::uint64_t>(end->status.st_dev),
                           .inode = static_cast<std::uint64_t>(end->status.st_ino)};
    }
    return std::unexpected(failure(path, path, "it changed each time it was touched"));
}

std::expected<void, std::string> remove_touched(const TouchedFile& touched) {
    if (touched.target.empty()) {
        return {};
    }
    struct stat now {};
    if (::lstat(touched.target.c_str(), &now) != 0) {
        using Removed = std::expected<void, std::string>;
        return errno == ENOENT ? Removed{} : std::unexpected(failure(touched.path, touched.target, errno));
    }
    // Only the file touched, while it stands there: one put in its place belongs to whoever put it there.
    if (!S_ISREG(now.st_mode) || static_cast<std::uint64_t>(now.st_dev) != touched.device ||
        static_cast<std::uint64_t>(now.st_ino) != touched.inode) {
        return {};
    }
    if (::unlink(touched.target.c_str()) != 0 && errno != ENOENT) {
        return std::unexpected(failure(touched.path, touched.target, errno));
    }
    return {};
}

} // namespace harness::detail
