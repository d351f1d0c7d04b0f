#include "report/file_output.hpp"

#include "system/descriptor.hpp"

#include "text/escape.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <pthread.h>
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
/// How often a path that changed between its inspection and its use is inspected again.
constexpr int attempts = 3;
/// How many temporary names are tried before the directory counts as full of them.
constexpr int name_attempts = 100;
/// The `f_type` of the proc file system, whose descriptor links name open files instead of paths.
constexpr long proc_super_magic = 0x9fa0;
/// The mode a new file is made with, less the umask, which the kernel applies.
constexpr mode_t new_file_mode = 0666;
constexpr mode_t mode_bits = 07777;
constexpr std::size_t error_text_size = 256;

/// What stands at the end of a path's links, and so how the path is written.
enum class Kind : std::uint8_t {
    Absent,         ///< Nothing: a new file is made there.
    Regular,        ///< A regular file: replaced through a temporary file and a rename.
    Directory,      ///< An error.
    Fifo,           ///< Opened and written to, only while a reader has it open.
    Socket,         ///< Connected to and written to.
    Device,         ///< A character or block device: opened and written to.
    OwnDescriptor,  ///< A link to one of this process's descriptors: written through it.
    DescriptorFile, ///< A link to another process's descriptor of a regular file: written at its end.
};

struct Resolved {
    Kind kind = Kind::Absent;
    /// The path at the end of the links.
    std::string target;
    struct stat status {};
    /// The descriptor of `Kind::OwnDescriptor`.
    int descriptor = -1;
};

std::string error_text(int error) {
    std::array<char, error_text_size> buffer{};
    // The GNU form: thread-safe where strerror is not, and the text may live outside the buffer.
    return ::strerror_r(error, buffer.data(), buffer.size());
}

/// Returns the reason of a failure: `path` quoted, where its links led when that is elsewhere, and why.
std::string failure(const std::string& path, const std::string& target, std::string_view why) {
    std::string text = quoted(path);
    if (target != path) {
        text += " -> " + quoted(target);
    }
    text += ": ";
    text += why;
    return text;
}

std::string failure(const std::string& path, const std::string& target, int error) {
    return failure(path, target, error_text(error));
}

std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string_view base_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

Kind kind_of(mode_t mode) {
    if (S_ISREG(mode)) {
        return Kind::Regular;
    }
    if (S_ISDIR(mode)) {
        return Kind::Directory;
    }
    if (S_ISFIFO(mode)) {
        return Kind::Fifo;
    }
    if (S_ISSOCK(mode)) {
        return Kind::Socket;
    }
    return Kind::Device;
}

bool on_procfs(const std::string& directory) {
    struct statfs info {};
    return ::statfs(directory.c_str(), &info) == 0 && info.f_type == proc_super_magic;
}

bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

/// Returns the descriptor that `link`, a link on the proc file system, stands for when it lies in this
/// process's own descriptor directory (`/proc/self/fd`, `/proc/PID/fd`, `/proc/PID/task/TID/fd`).
std::optional<int> own_descriptor(const std::string& link) {
    const std::string_view name = base_of(link);
    int number = -1;
    const char* const last = name.data() + name.size();
    // NOLINTNEXTLINE(bugprone-suspicious-stringview-data-usage): from_chars reads up to `last`, no terminator
    const auto [end, error] = std::from_chars(name.data(), last, number);
    if (error != std::errc{} || end != last || number < 0) {
        return std::nullopt;
    }
    char* const real = ::realpath(directory_of(link).c_str(), nullptr);
    if (real == nullptr) {
        return std::nullopt;
    }
    const std::string directory(real);
    // realpath allocates the text with malloc.
    std::free(real);
    const std::string own = "/proc/" + std::to_string(::getpid());
    if (directory == own + "/fd") {
        return number;
    }
    const std::string task = own + "/task/";
    if (directory.starts_with(task) && directory.ends_with("/fd") &&
        all_digits(std::string_view(directory).substr(task.size(), directory.size() - task.size() - 3))) {
        return number;
    }
    return std::nullopt;
}

std::expected<std::string, int> read_link(const std::string& link, off_t size) {
    // A link's size is its length on most file systems, 0 on some; grow until the whole text fits.
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0) + 1, '\0');
    while (true) {
        const ssize_t length = ::readlink(link.c_str(), text.data(), text.size());
        if (length < 0) {
            return std::unexpected(errno);
        }
        if (static_cast<std::size_t>(length) < text.size()) {
            text.resize(static_cast<std::size_t>(length));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

/// Completes `found`, a link on the proc file system: such a link names an open file, and its text (such
/// as `pipe:[1234]`) is no path to replace.
std::expected<Resolved, std::string> descriptor_link(const std::string& path, Resolved found) {
    if (const std::optional<int> own = own_descriptor(found.target)) {
        if (::fstat(*own, &found.status) != 0) {
            return std::unexpected(failure(path, found.target, errno));
        }
        found.kind = S_ISDIR(found.status.st_mode) ? Kind::Directory : Kind::OwnDescriptor;
        found.descriptor = *own;
        return found;
    }
    if (::stat(found.target.c_str(), &found.status) != 0) {
        return std::unexpected(failure(path, found.target, errno));
    }
    found.kind = kind_of(found.status.st_mode);
    if (found.kind == Kind::Regular) {
        found.kind = Kind::DescriptorFile;
    }
    return found;
}

/// Follows the links at `path`, each resolved against the directory of the link that holds it, and
/// returns what stands at the end.
std::expected<Resolved, std::string> resolve(const std::string& path) {
    std::string current = path;
    for (int links = 0; links <= max_links; ++links) {
        Resolved found{.target = current};
        if (::lstat(current.c_str(), &found.status) != 0) {
            if (errno == ENOENT) {
                return found;
            }
            return std::unexpected(failure(path, current, errno));
        }
        if (!S_ISLNK(found.status.st_mode)) {
            found.kind = kind_of(found.status.st_mode);
            return found;
        }
        if (on_procfs(directory_of(current))) {
            return descriptor_link(path, std::move(found));
        }
        auto next = read_link(current, found.status.st_size);
        if (!next) {
            return std::unexpected(failure(path, current, next.error()));
        }
        current = next->starts_with('/') ? *next : directory_of(current) + "/" + *next;
    }
    return std::unexpected(failure(path, current, ELOOP));
}

/// Blocks SIGPIPE on the calling thread while it lives, so that a reader that goes away makes a write
/// fail with EPIPE instead of ending the process; a SIGPIPE the writes raised is taken before it ends.
class BrokenPipeGuard {
public:
    BrokenPipeGuard() noexcept {
        sigemptyset(&pipe_only_);
        sigaddset(&pipe_only_, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &pipe_only_, &saved_);
    }
    ~BrokenPipeGuard() {
        if (sigismember(&saved_, SIGPIPE) == 0) {
            sigset_t pending;
            sigemptyset(&pending);
            if (::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
                const timespec now{};
                ::sigtimedwait(&pipe_only_, nullptr, &now);
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    BrokenPipeGuard(const BrokenPipeGuard&) = delete;
    BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;
    BrokenPipeGuard(BrokenPipeGuard&&) = delete;
    BrokenPipeGuard& operator=(BrokenPipeGuard&&) = delete;

private:
    sigset_t pipe_only_{};
    sigset_t saved_{};
};

std::expected<void, std::string> write_to_socket(const std::string& path, const Resolved& found,
                                                 std::string_view content) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (found.target.size() >= sizeof(address.sun_path)) {
        return std::unexpected(failure(path, found.target, ENAMETOOLONG));
    }
    found.target.copy(static_cast<char*>(address.sun_path), found.target.size());
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        return std::unexpected(failure(path, found.target, errno));
    }
    // The socket interface takes every address as its generic type.
    if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        const int error = errno;
        ::close(descriptor);
        return std::unexpected(failure(path, found.target, error));
    }
    const int error = write_all(descriptor, content);
    ::close(descriptor);
    if (error != 0) {
        return std::unexpected(failure(path, found.target, error));
    }
    return {};
}

/// Writes `content` to what `found` names as it stands, creating and renaming nothing; returns nothing
/// when what it opened is no longer of the kind `found` says, so that the path is looked at again.
std::optional<std::expected<void, std::string>> write_in_place(const std::string& path, const Resolved& found,
                                                               std::string_view content) {
    const BrokenPipeGuard guard;
    if (found.kind == Kind::OwnDescriptor) {
        // Through the descriptor itself, so that the document lands where the process's own output is.
        if (const int error = write_all(found.descriptor, content); error != 0) {
            return std::unexpected(failure(path, found.target, error));
        }
        return std::expected<void, std::string>{};
    }
    if (found.kind == Kind::Socket) {
        return write_to_socket(path, found, content);
    }
    // Non-blocking, so that a FIFO without a reader fails at once instead of waiting for one; never
    // O_TRUNC, which means nothing to a FIFO or a device.
    const bool appended = found.kind == Kind::DescriptorFile;
    const int flags = O_WRONLY | O_NOCTTY | O_CLOEXEC | (appended ? O_APPEND : O_NONBLOCK);
    const int descriptor = ::open(found.target.c_str(), flags);
    if (descriptor < 0) {
        if (errno == ENXIO && found.kind == Kind::Fifo) {
            return std::unexpected(failure(path, found.target, "no process has the FIFO open for reading"));
        }
        return std::unexpected(failure(path, found.target, errno));
    }
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0 || S_ISDIR(opened.st_mode) ||
        (S_ISREG(opened.st_mode) && !appended)) {
        ::close(descriptor);
        return std::nullopt;
    }
    const int status_flags = ::fcntl(descriptor, F_GETFL);
    if (status_flags >= 0) {
        // Once open, a FIFO's writes wait for its reader like any other.
        ::fcntl(descriptor, F_SETFL, status_flags & ~O_NONBLOCK);
    }
    int error = write_all(descriptor, content);
    if (::close(descriptor) != 0 && error == 0 && errno != EINTR) {
        error = errno;
    }
    if (error != 0) {
        return std::unexpected(failure(path, found.target, error));
    }
    return std::expected<void, std::string>{};
}

std::string random_suffix() {
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t value = 0;
    if (::getrandom(&value, sizeof(value), GRND_NONBLOCK) != static_cast<ssize_t>(sizeof(value))) {
        const auto now =
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        value = now ^ (static_cast<std::uint64_t>(::getpid()) << 32U) ^ counter.fetch_add(1);
    }
    std::array<char, 2 * sizeof(value)> digits{};
    constexpr int hex_base = 16;
    const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value, hex_base);
    return {digits.data(), written.ptr};
}

struct Temporary {
    std::string name;
    int descriptor;
};

/// Makes a new file of a name of its own in `directory`, with the mode a new file gets.
std::expected<Temporary, int> create_temporary(const std::string& directory) {
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        std::string name = directory + "/.harness-report-" + random_suffix();
        const int descriptor =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, new_file_mode);
        if (descriptor >= 0) {
            return Temporary{.name = std::move(name), .descriptor = descriptor};
        }
        if (errno != EEXIST) {
            return std::unexpected(errno);
        }
    }
    return std::unexpected(EEXIST);
}

/// Writes `content` to a new temporary file in `directory`, with the mode and owner of `existing` when it
/// replaces a file, and returns its path, or why it could not.
std::expected<std::string, std::string>
write_temporary(const std::string& directory, std::string_view content, const struct stat* existing) {
    auto temporary = create_temporary(directory);
    if (!temporary) {
        return std::unexpected("cannot create a file in " + quoted(directory) + ": " +
                               error_text(temporary.error()));
    }
    const int descriptor = temporary->descriptor;
    int error = write_all(descriptor, content);
    if (error == 0 && existing != nullptr) {
        // Only a privileged process may give a file to another owner; the mode is kept either way.
        if (::fchown(descriptor, existing->st_uid, existing->st_gid) != 0) {
            errno = 0;
        }
        if (::fchmod(descriptor, existing->st_mode & mode_bits) != 0) {
            error = errno;
        }
    }
    // On the disk before the rename, so that a crash leaves the old content or the new, never an empty file.
    if (error == 0 && ::fdatasync(descriptor) != 0 && errno != EINVAL) {
        error = errno;
    }
    if (::close(descriptor) != 0 && error == 0 && errno != EINTR) {
        error = errno;
    }
    if (error != 0) {
        ::unlink(temporary->name.c_str());
        return std::unexpected("cannot write " + quoted(temporary->name) + ": " + error_text(error));
    }
    return std::move(temporary->name);
}

/// Replaces the regular file `found` names, or makes it where nothing stands, through a temporary file
/// renamed onto it in its own directory.
std::expected<void, std::string> replace(const std::string& path, const Resolved& found,
                                         std::string_view content, std::string_view scratch_directory) {
    const std::string beside = directory_of(found.target);
    const struct stat* existing = found.kind == Kind::Regular ? &found.status : nullptr;
    auto temporary = write_temporary(scratch_directory.empty() ? beside : std::string(scratch_directory),
                                     content, existing);
    if (!temporary && !scratch_directory.empty()) {
        // The scratch directory is only where temporary files should go first; beside the target will do.
        temporary = write_temporary(beside, content, existing);
    }
    if (!temporary) {
        return std::unexpected(failure(path, found.target, temporary.error()));
    }
    if (::rename(temporary->c_str(), found.target.c_str()) == 0) {
        return {};
    }
    const int error = errno;
    ::unlink(temporary->c_str());
    if (error != EXDEV) {
        return std::unexpected(failure(path, found.target, error));
    }
    // The scratch directory is on another file system: only a file beside the target renames atomically.
    auto moved = write_temporary(beside, content, existing);
    if (!moved) {
        return std::unexpected(failure(path, found.target, moved.error()));
    }
    if (::rename(moved->c_str(), found.target.c_str()) != 0) {
        const int moved_error = errno;
        ::unlink(moved->c_str());
        return std::unexpected(failure(path, found.target, moved_error));
    }
    return {};
}

TouchedFile touched(const std::string& path, const std::string& target, const struct stat& status) {
    return {.path = path,
            .target = target,
            .device = static_cast<std::uint64_t>(status.st_dev),
            .inode = static_cast<std::uint64_t>(status.st_ino)};
}

} // namespace

std::expected<void, std::string> write_file(const std::string& path, std::string_view content,
                                            std::string_view scratch_directory) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        auto found = resolve(path);
        if (!found) {
            return std::unexpected(std::move(found.error()));
        }
        switch (found->kind) {
        case Kind::Absent:
        case Kind::Regular:
            return replace(path, *found, content, scratch_directory);
        case Kind::Directory:
            return std::unexpected(failure(path, found->target, EISDIR));
        case Kind::Fifo:
        case Kind::Socket:
        case Kind::Device:
        case Kind::OwnDescriptor:
        case Kind::DescriptorFile:
            if (auto written = write_in_place(path, *found, content)) {
                return std::move(*written);
            }
            break;
        }
    }
    return std::unexpected(failure(path, path, "it changed each time it was written"));
}

std::expected<TouchedFile, std::string> touch_file(const std::string& path) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        auto found = resolve(path);
        if (!found) {
            return std::unexpected(std::move(found.error()));
        }
        const std::string& target = found->target;
        switch (found->kind) {
        case Kind::Absent: {
            const int descriptor =
                ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, new_file_mode);
            if (descriptor < 0) {
                if (errno == EEXIST) {
                    continue;
                }
                return std::unexpected(failure(path, target, errno));
            }
            struct stat made {};
            const int error = ::fstat(descriptor, &made) != 0 ? errno : 0;
            ::close(descriptor);
            if (error != 0) {
                return std::unexpected(failure(path, target, error));
            }
            return touched(path, target, made);
        }
        case Kind::Regular:
            if (::utimensat(AT_FDCWD, target.c_str(), nullptr, AT_SYMLINK_NOFOLLOW) != 0) {
                return std::unexpected(failure(path, target, errno));
            }
            return touched(path, target, found->status);
        case Kind::Directory:
            return std::unexpected(failure(path, target, EISDIR));
        case Kind::Fifo:
        case Kind::Socket:
        case Kind::Device:
        case Kind::OwnDescriptor:
        case Kind::DescriptorFile:
            // It stands there already; opening it would wait for a reader or write to what is not ours.
            return TouchedFile{.path = path, .target = {}};
        }
    }
    return std::unexpected(failure(path, path, "it changed each time it was touched"));
}

std::expected<void, std::string> remove_touched(const TouchedFile& touched) {
    if (touched.target.empty()) {
        return {};
    }
    struct stat now {};
    if (::lstat(touched.target.c_str(), &now) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        return std::unexpected(failure(touched.path, touched.target, errno));
    }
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
