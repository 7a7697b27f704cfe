// The platform layer on POSIX systems.

#include "gamefiles/platform.h"

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {
namespace {

// Takes the number as an argument, so it also serves failures that errno doesn't hold, such as the
// EISDIR that open_read reports by itself.
Failure failure_of(int err)
{
    Failure f;
    f.code = err;
    f.text = system_text(err);
    switch (err) {
    case ENOENT:
        f.cause = Failure::not_found;
        break;
    case EEXIST:
        f.cause = Failure::exists;
        break;
    case EISDIR:
        f.cause = Failure::is_folder;
        break;
    default:
        f.cause = Failure::other;
    }
    return f;
}

// Call it straight after the failing call, since the next system call may overwrite errno.
Failure last_failure()
{
    return failure_of(errno);
}

int fd_of(std::intptr_t handle)
{
    return static_cast<int>(handle);
}

// A signal can interrupt an open that waits, so EINTR means try again. O_CLOEXEC keeps the
// descriptor out of the tools that run_hidden starts.
int open_retrying(const std::string& path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The folder part of a path ("." for a bare name).
std::string folder_of(const std::string& path)
{
    // "/x/y.txt" gives "/x", "/y.txt" gives "/", and "y.txt" gives ".".
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A rename lasts only once the folder that holds it is on the disk.
void sync_folder(const std::string& folder)
{
    const int dir_fd = open_retrying(folder, O_RDONLY | O_DIRECTORY);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
}

std::int64_t ns_of(const timespec& t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

timespec timespec_of(std::int64_t ns)
{
    std::int64_t secs = ns / 1000000000;
    std::int64_t rest = ns % 1000000000;
    // tv_nsec must lie between 0 and 999999999, but division rounds towards zero for times before
    // 1970. For -1 ns it gives 0 s and -1 ns, which becomes -1 s and 999999999 ns.
    if (rest < 0) {
        rest += 1000000000;
        --secs;
    }
    timespec t{};
    t.tv_sec = static_cast<time_t>(secs);
    t.tv_nsec = static_cast<long>(rest);
    return t;
}

} // namespace

// The result of close is lost here, so a caller that must know about a late write error calls
// close() itself first.
File::~File()
{
    close();
}

File::File(File&& other) noexcept : handle_(other.handle_)
{
    other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept
{
    // Without this test a self-move would close the file it is meant to keep.
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

File File::open_read(const std::string& path, Pipes pipes, Failure& failure)
{
    File file;
    // O_NONBLOCK stays on the descriptor after the open, which is why read() must handle EAGAIN.
    const int fd = open_retrying(path, O_RDONLY | (pipes == Pipes::never_wait ? O_NONBLOCK : 0));
    if (fd < 0) {
        failure = last_failure();
        return file;
    }
    file.handle_ = fd;
    struct stat st{};
    // POSIX lets a folder be opened for reading and fails only at the read, so the folder is
    // turned down here, with the file closed again.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        file.close();
        failure = failure_of(EISDIR);
    }
    return file;
}

File File::create_new(const std::string& path, unsigned mode, Failure& failure)
{
    File file;
    // O_EXCL makes the existence test and the creation one step: of two callers with the same
    // path, only one gets the file and the other gets the cause exists.
    const int fd = open_retrying(path, O_WRONLY | O_CREAT | O_EXCL, static_cast<mode_t>(mode));
    if (fd < 0)
        failure = last_failure();
    else
        file.handle_ = fd;
    return file;
}

bool File::is_open() const
{
    return handle_ >= 0;
}

bool File::is_regular() const
{
    struct stat st{};
    return is_open() && ::fstat(fd_of(handle_), &st) == 0 && S_ISREG(st.st_mode);
}

std::int64_t File::read(char* buffer, std::size_t size, Failure& failure)
{
    ssize_t n;
    do {
        n = ::read(fd_of(handle_), buffer, size);
    } while (n < 0 && errno == EINTR);
    // An empty pipe opened with never_wait is no failure; it reads as 0 bytes, just like the end
    // of a file.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return 0;
    if (n < 0)
        failure = last_failure();
    return n;
}

Failure File::write_all(const char* data, std::size_t size)
{
    // One write may take only part of the data. If 4096 of 10000 bytes go out, the next round
    // starts at byte 4096 with 5904 left. After a failure, the part already written stays in the
    // file.
    while (size > 0) {
        const ssize_t n = ::write(fd_of(handle_), data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return last_failure();
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

Failure File::flush_to_disk()
{
    return ::fsync(fd_of(handle_)) == 0 ? Failure() : last_failure();
}

Failure File::close()
{
    if (!is_open())
        return {};
    const int fd = fd_of(handle_);
    // The handle is cleared before the system call, so a second close() or the destructor does
    // nothing even when this one fails. There is no retry on EINTR, because Linux has by then
    // released the number and another open may already use it.
    handle_ = -1;
    return ::close(fd) == 0 ? Failure() : last_failure();
}

Failure read_meta(const std::string& path, FileMeta& meta)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return last_failure();
    meta.access_ns = ns_of(st.st_atim);
    meta.modify_ns = ns_of(st.st_mtim);
    // Drops the file type bits: 0100644 becomes 0644.
    meta.mode = st.st_mode & 07777;
    meta.size = st.st_size;
    return {};
}

Failure put_meta(const std::string& path, const FileMeta& meta)
{
    // If the mode can't be set, the times are left as they were.
    if (Failure f = set_mode(path, meta.mode))
        return f;
    const timespec times[2] = {timespec_of(meta.access_ns), timespec_of(meta.modify_ns)};
    return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 ? Failure() : last_failure();
}

Failure set_mode(const std::string& path, unsigned mode)
{
    return ::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) == 0 ? Failure() : last_failure();
}

Failure make_folder(const std::string& path)
{
    // The umask still applies: with 022 the folder gets 0755.
    return ::mkdir(path.c_str(), 0777) == 0 ? Failure() : last_failure();
}

Failure remove_file(const std::string& path)
{
    return ::unlink(path.c_str()) == 0 ? Failure() : last_failure();
}

Failure replace(const std::string& from, const std::string& to)
{
    // A reader of the target sees either the old file or the new one, never a gap. Both paths must
    // be on the same file system, or rename fails.
    if (::rename(from.c_str(), to.c_str()) != 0)
        return last_failure();
    sync_folder(folder_of(to));
    return {};
}

Failure place_new(const std::string& from, const std::string& to)
{
    // The error number is kept in a variable because the fallback may replace it. A taken name
    // gives EEXIST both ways. In the fallback the file has both names for a moment, until the old
    // one is removed.
    int err = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
        // A file system without the no-replace rename: a hard link is just as exclusive.
        err = ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
        if (err == 0)
            ::unlink(from.c_str());
    }
    if (err != 0)
        return failure_of(err);
    sync_folder(folder_of(to));
    return {};
}

Entry entry_kind(const std::string& path)
{
    struct stat st{};
    // lstat looks at the link itself, so a link with a missing target is still a link.
    if (::lstat(path.c_str(), &st) != 0)
        return Entry::missing;
    if (S_ISREG(st.st_mode))
        return Entry::file;
    if (S_ISDIR(st.st_mode))
        return Entry::folder;
    if (S_ISLNK(st.st_mode))
        return Entry::link;
    return Entry::other;
}

std::string system_text(long code)
{
    return std::strerror(static_cast<int>(code));
}

// Starts the tool with a pipe as its output, then loops: wait briefly for output, ask whether the
// tool has ended, check the deadline. Output gathered before a timeout is kept, while finished
// stays false.
ToolRun run_hidden(const std::string& program, const std::vector<std::string>& args, int timeout_ms)
{
    ToolRun run;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copy made as descriptor 1 loses the close-on-exec flag, so the tool keeps it while both
    // original pipe ends close in it.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The pointers borrow the text of program and args, which outlive the spawn call. The null
    // pointer marks the end of the list.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Returns the error number instead of setting errno. The path is used as given, without a PATH
    // search.
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return run;
    }
    run.started = true;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool open = true;
    int status = 0;
    char buf[4096];
    for (;;) {
        // The output is read while the tool runs, so a full pipe never stalls it.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (open) {
            pollfd p{out[0], POLLIN, 0};
            // Waits 20 ms at most, so the end of a silent tool is noticed soon. With 7 ms left it
            // waits 7, and past the deadline 0.
            const int ready = ::poll(&p, 1, static_cast<int>(left < 0 ? 0 : (left < 20 ? left : 20)));
            if (ready > 0) {
                const ssize_t n = ::read(out[0], buf, sizeof buf);
                if (n > 0)
                    run.output.append(buf, static_cast<std::size_t>(n));
                else if (n == 0 || errno != EINTR)
                    open = false;
            }
        } else {
            ::usleep(5000);
        }
        pid_t ended;
        do {
            // WNOHANG returns 0 while the tool still runs. Asking before the deadline check means
            // a tool that has just ended counts as finished.
            ended = ::waitpid(pid, &status, WNOHANG);
        } while (ended < 0 && errno == EINTR);
        if (ended == pid) {
            // Take what it wrote before it ended; a child it left behind can't hold us.
            pollfd p{out[0], POLLIN, 0};
            while (open && ::poll(&p, 1, 0) > 0) {
                const ssize_t n = ::read(out[0], buf, sizeof buf);
                if (n <= 0)
                    break;
                run.output.append(buf, static_cast<std::size_t>(n));
            }
            run.finished = true;
            run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (ended < 0 || std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            // Collects the killed process, which would otherwise stay behind as a zombie.
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
    }
    ::close(out[0]);
    return run;
}

} // namespace platform
