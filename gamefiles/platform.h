#pragma once
// The operating system's file and process calls that the game-file work needs, behind one small
// interface of standard types: platform_posix.cpp and platform_windows.cpp implement it, and no
// other file includes a system header. Paths are UTF-8; the Windows side turns them into wide
// paths (a path over the length limit gets the "\\?\" form, which may also be given directly).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Why a call failed: the cause the callers act on, the system's number (errno, or the Windows
// error code) and the system's own text ("Permission denied"), without a trailing full stop.
struct Failure {
    enum Cause { none, not_found, exists, is_folder, other };
    Cause cause = none;
    long code = 0;
    std::string text;

    explicit operator bool() const { return cause != none; }
};

// A file's access and modification times (nanoseconds since 1970, UTC) and permission bits in
// the POSIX form. On Windows only the owner's write bit means something: clear is read-only.
// The size is only read, never put on a file.
struct FileMeta {
    std::int64_t access_ns = 0;
    std::int64_t modify_ns = 0;
    unsigned mode = 0;
    std::int64_t size = 0;
};

// An open file, closed when it goes.
class File {
public:
    // wait: opening a pipe waits for its writer, as a plain open does. never_wait: the open
    // returns at once whatever the path leads to; check is_regular before reading.
    enum class Pipes { wait, never_wait };

    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    static File open_read(const std::string& path, Pipes pipes, Failure& failure);
    // A new file for writing that must not exist yet; mode as for POSIX open (the umask applies).
    static File create_new(const std::string& path, unsigned mode, Failure& failure);

    bool is_open() const;
    // A file on a disk: not a pipe, a device or a folder.
    bool is_regular() const;
    // Up to size bytes; 0 at the end (and, opened never_wait, when a pipe holds nothing now);
    // -1 with failure set.
    std::int64_t read(char* buffer, std::size_t size, Failure& failure);
    Failure write_all(const char* data, std::size_t size);
    // Writes what the system still holds of the file to the disk.
    Failure flush_to_disk();
    Failure close();

private:
    std::intptr_t handle_ = -1;
};

// Reads the times and permission bits of the file a path leads to (links followed).
Failure read_meta(const std::string& path, FileMeta& meta);
// Puts permission bits and times on a file.
Failure put_meta(const std::string& path, const FileMeta& meta);
Failure set_mode(const std::string& path, unsigned mode);

Failure make_folder(const std::string& path);
// Removes a file, or a link itself (never what it leads to).
Failure remove_file(const std::string& path);
// Puts the file from in the place of to in one atomic step, replacing to, and makes the change
// last on the disk.
Failure replace(const std::string& from, const std::string& to);
// The same for a new name: refuses (exists) when to is already taken, and never replaces it.
Failure place_new(const std::string& from, const std::string& to);

// What a path names, a link not followed.
enum class Entry { missing, file, folder, link, other };
Entry entry_kind(const std::string& path);

// The system's own text for an error number (errno, or a Windows error code), without a trailing
// full stop.
std::string system_text(long code);

struct ToolRun {
    bool started = false;
    bool finished = false; // ended by itself before the time ran out
    int exit_code = -1;    // -1 when killed by a signal
    std::string output;
};

// Runs a program directly (no shell, no console window), its input and error output discarded
// and its output captured, and stops it when it runs longer than timeout_ms.
ToolRun run_hidden(const std::string& program, const std::vector<std::string>& args, int timeout_ms);

} // namespace platform
