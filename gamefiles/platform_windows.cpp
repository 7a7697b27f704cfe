// The platform layer on Windows: wide paths throughout, so any name the player's folders hold works.

#include "gamefiles/platform.h"

#include "gamefiles/windows_api.h"

#include <cwchar>
#include <vector>

namespace platform {
namespace {

// File times count 100 ns steps from 1601, while FileMeta counts nanoseconds from 1970; this is
// the distance in steps.
constexpr std::int64_t EPOCH_IN_FILETIME = 116444736000000000LL; // 1970-01-01 in 100 ns since 1601
constexpr DWORD NO_READ_ONLY = ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
constexpr std::size_t LONG_FORM_FROM = 240; // leave room below MAX_PATH for a name added later

// Asks for the size first, then converts into a string of just that size. The length is passed
// explicitly, so no terminating null is counted or written.
std::string utf8_of(const wchar_t* text, int size)
{
    if (size <= 0)
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, size, &out[0], n, nullptr, nullptr);
    return out;
}

// The error number comes in as an argument because system_text makes system calls of its own,
// which may change the last error.
Failure failure_of(DWORD err)
{
    Failure f;
    f.code = static_cast<long>(err);
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
        f.cause = Failure::not_found;
        break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        f.cause = Failure::exists;
        break;
    default:
        f.cause = Failure::other;
    }
    f.text = system_text(f.code);
    return f;
}

// Must follow the failed call directly; even a CloseHandle in between can change the last error,
// so read_meta and put_meta build their Failure before closing.
Failure last_failure()
{
    return failure_of(GetLastError());
}

// Windows has no error of its own for opening a folder as a file, so open_read puts this together
// to give callers the same cause as on POSIX.
Failure folder_failure()
{
    Failure f;
    f.cause = Failure::is_folder;
    f.code = ERROR_DIRECTORY;
    f.text = "Is a directory";
    return f;
}

bool starts_with(const std::wstring& s, const wchar_t* prefix)
{
    return s.compare(0, std::wcslen(prefix), prefix) == 0;
}

// The wide form of a UTF-8 path, with "\" separators. A long absolute path gets the "\\?\"
// form (no length limit); a path already in that form is kept exactly.
std::wstring wide(const std::string& path)
{
    // Text that isn't valid UTF-8 gives a size of 0 and so an empty path, rather than a path with
    // replaced characters that could name a different file.
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()),
                                      nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), static_cast<int>(path.size()), &w[0], n);
    // Must come before the separators are changed: Windows takes a path in this form literally.
    if (starts_with(w, L"\\\\?\\"))
        return w;
    for (wchar_t& c : w)
        if (c == L'/')
            c = L'\\';
    if (w.size() < LONG_FORM_FROM)
        return w;
    // The "\\?\" form switches off the handling of relative parts and "..", so the path has to be
    // made absolute first. This first call returns the size with the terminating null, the second
    // one the length without it.
    const DWORD full_size = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
    if (full_size == 0)
        return w;
    std::wstring full(full_size, L'\0');
    const DWORD got = GetFullPathNameW(w.c_str(), full_size, &full[0], nullptr);
    // A result that no longer fits means the path grew between the two calls, as it can when the
    // current folder changes; the plain form is used then.
    if (got == 0 || got >= full_size)
        return w;
    full.resize(got);
    // A network path needs its own prefix: "\\server\share\x" becomes "\\?\UNC\server\share\x",
    // its two leading backslashes dropped.
    if (starts_with(full, L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

HANDLE handle_of(std::intptr_t h)
{
    return reinterpret_cast<HANDLE>(h);
}

// The same value as the -1 that handle_ starts with, so a File that was never opened and one that
// was moved from or closed all test as not open.
std::intptr_t no_handle()
{
    return reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE);
}

std::int64_t ns_of(const FILETIME& t)
{
    const std::int64_t ticks = (static_cast<std::int64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    // One step past the epoch second: 116444736010000000 is 10000000 steps after 1970, which gives
    // 1000000000 ns, or 1 s.
    return (ticks - EPOCH_IN_FILETIME) * 100;
}

FILETIME filetime_of(std::int64_t ns)
{
    // Rounds to whole 100 ns steps, so 1500000050 ns is stored as 1.5 s and the last 50 ns are
    // lost.
    const std::int64_t ticks = ns / 100 + EPOCH_IN_FILETIME;
    FILETIME t;
    t.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
    t.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    return t;
}

// Opens a path for its attributes only, following links; a folder opens too.
HANDLE open_attributes(const std::wstring& path, DWORD access)
{
    // The backup flag is what lets CreateFileW open a folder. Sharing everything keeps this short
    // open from getting in the way of other programs that read, write or rename the file.
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool is_folder(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The command line of a program and its arguments, quoted as the C runtime splits it again.
void append_quoted(std::wstring& line, const std::wstring& arg)
{
    if (!line.empty())
        line += L' ';
    // An empty argument must be quoted as "", or it would vanish from the line and shift the ones
    // after it.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote, so they are counted until the next
        // character is known. Before a quote they are doubled and one more escapes the quote: a\"b
        // becomes "a\\\"b". Before other characters they stay as they are.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

HANDLE open_null(DWORD access)
{
    // The TRUE makes the handle inheritable, which a handle must be to appear in the child's
    // handle list.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
}

// Appends what the pipe holds now; false once it is closed and empty.
bool take_available(HANDLE pipe, std::string& output)
{
    for (;;) {
        DWORD available = 0;
        // Peeking first means the read asks only for bytes that are already there, so it doesn't
        // wait on a quiet tool. The peek fails once all write ends are closed and the pipe is
        // drained.
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
            return false;
        if (available == 0)
            return true;
        std::string chunk(available, '\0');
        DWORD got = 0;
        if (!ReadFile(pipe, &chunk[0], available, &got, nullptr))
            return false;
        output.append(chunk.data(), got);
    }
}

} // namespace

File::~File()
{
    // Drops the result, so errors at closing show only to callers that call close() themselves.
    close();
}

File::File(File&& other) noexcept : handle_(other.handle_)
{
    other.handle_ = no_handle();
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        // The file held so far is closed before the new handle is taken over; otherwise its handle
        // would leak.
        close();
        handle_ = other.handle_;
        other.handle_ = no_handle();
    }
    return *this;
}

File File::open_read(const std::string& path, Pipes, Failure& failure)
{
    // Opening never waits on Windows: a busy pipe fails at once, and is_regular keeps reads off
    // pipes and devices.
    File file;
    const std::wstring w = wide(path);
    // Sharing includes delete, so others may rename or remove the file while it is being read.
    const HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        // Windows answers access denied for a folder as well as for a file the user may not read,
        // so the attributes decide which of the two it was.
        failure = err == ERROR_ACCESS_DENIED && is_folder(w) ? folder_failure() : failure_of(err);
        return file;
    }
    file.handle_ = reinterpret_cast<std::intptr_t>(h);
    return file;
}

File File::create_new(const std::string& path, unsigned mode, Failure& failure)
{
    File file;
    // Only the owner's write bit counts: 0644 gives a normal file, 0444 a read-only one. The
    // handle returned here can still write to a file created read-only.
    const DWORD attributes = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
    const HANDLE h =
        CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        failure = last_failure();
    else
        file.handle_ = reinterpret_cast<std::intptr_t>(h);
    return file;
}

bool File::is_open() const
{
    return handle_of(handle_) != INVALID_HANDLE_VALUE;
}

bool File::is_regular() const
{
    // A folder on a disk also has the type disk, so the attributes are checked as well.
    if (!is_open() || GetFileType(handle_of(handle_)) != FILE_TYPE_DISK)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileInformationByHandle(handle_of(handle_), &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::int64_t File::read(char* buffer, std::size_t size, Failure& failure)
{
    DWORD got = 0;
    // ReadFile takes a 32-bit count, so a larger request is cut down; the caller gets fewer bytes
    // than asked for and reads on, as with any short read.
    const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!ReadFile(handle_of(handle_), buffer, want, &got, nullptr)) {
        const DWORD err = GetLastError();
        // A pipe whose writer has gone counts as the end, so callers see 0 as they do on POSIX.
        if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF)
            return 0;
        failure = failure_of(err);
        return -1;
    }
    return got;
}

Failure File::write_all(const char* data, std::size_t size)
{
    while (size > 0) {
        // Data beyond the cap goes out in several rounds: 0x60000000 bytes take one of 0x40000000
        // and one of 0x20000000, if each is written in full.
        const DWORD want = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handle_of(handle_), data, want, &written, nullptr))
            return last_failure();
        data += written;
        size -= written;
    }
    return {};
}

Failure File::flush_to_disk()
{
    return FlushFileBuffers(handle_of(handle_)) ? Failure() : last_failure();
}

Failure File::close()
{
    if (!is_open())
        return {};
    const HANDLE h = handle_of(handle_);
    // Cleared first, so a failed CloseHandle isn't tried again on a handle value that Windows may
    // since have given to something else.
    handle_ = no_handle();
    return CloseHandle(h) ? Failure() : last_failure();
}

Failure read_meta(const std::string& path, FileMeta& meta)
{
    const HANDLE h = open_attributes(wide(path), FILE_READ_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE)
        return last_failure();
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(h, &info);
    const Failure f = ok ? Failure() : last_failure();
    CloseHandle(h);
    if (!ok)
        return f;
    meta.access_ns = ns_of(info.ftLastAccessTime);
    meta.modify_ns = ns_of(info.ftLastWriteTime);
    // The size comes in two halves: high 1 and low 0 means 4294967296 bytes.
    meta.size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    // The mode is made up from the one read-only bit: 0666 or 0444 for a file, and 0777 or 0555
    // for a folder once the execute bits are added. set_mode looks only at 0200, so such a mode
    // can be put back with put_meta.
    meta.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        meta.mode |= 0111;
    return {};
}

Failure put_meta(const std::string& path, const FileMeta& meta)
{
    // The times go first: a file made read-only still takes them, but this keeps the order plain.
    const HANDLE h = open_attributes(wide(path), FILE_WRITE_ATTRIBUTES);
    if (h == INVALID_HANDLE_VALUE)
        return last_failure();
    const FILETIME access = filetime_of(meta.access_ns);
    const FILETIME modify = filetime_of(meta.modify_ns);
    // The null pointer leaves the creation time as it is.
    const bool ok = SetFileTime(h, nullptr, &access, &modify);
    const Failure f = ok ? Failure() : last_failure();
    CloseHandle(h);
    if (!ok)
        return f;
    return set_mode(path, meta.mode);
}

Failure set_mode(const std::string& path, unsigned mode)
{
    const std::wstring w = wide(path);
    const DWORD attributes = GetFileAttributesW(w.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return last_failure();
    // Changes the read-only bit alone and keeps the others, such as hidden or archive.
    DWORD wanted = (mode & 0200) ? (attributes & NO_READ_ONLY) : (attributes | FILE_ATTRIBUTE_READONLY);
    // With read-only as the only attribute, clearing it leaves 0. Windows expresses "no
    // attributes" as FILE_ATTRIBUTE_NORMAL, which is valid only by itself.
    if (wanted == 0)
        wanted = FILE_ATTRIBUTE_NORMAL;
    if (wanted == attributes)
        return {};
    return SetFileAttributesW(w.c_str(), wanted) ? Failure() : last_failure();
}

Failure make_folder(const std::string& path)
{
    return CreateDirectoryW(wide(path).c_str(), nullptr) ? Failure() : last_failure();
}

Failure remove_file(const std::string& path)
{
    return DeleteFileW(wide(path).c_str()) ? Failure() : last_failure();
}

Failure replace(const std::string& from, const std::string& to)
{
    const std::wstring source = wide(from);
    const std::wstring target = wide(to);
    // Without the copy flag a move to another volume fails instead of turning into a copy, which
    // would not be one step. Write-through makes the call return only after the move is on the
    // disk.
    constexpr DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (MoveFileExW(source.c_str(), target.c_str(), flags))
        return {};
    const DWORD err = GetLastError();
    // A read-only target refuses to be replaced; POSIX lets the folder decide, so do the same.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    // Only a read-only file that refused access is worth a second try; for other causes, and for
    // folders, the first error is reported.
    if (err != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
        !(attributes & FILE_ATTRIBUTE_READONLY) || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return failure_of(err);
    if (!SetFileAttributesW(target.c_str(), (attributes & NO_READ_ONLY) ? (attributes & NO_READ_ONLY)
                                                                         : FILE_ATTRIBUTE_NORMAL))
        return failure_of(err);
    if (MoveFileExW(source.c_str(), target.c_str(), flags))
        return {};
    // The target is still the old file, so it gets its read-only bit back. After a successful
    // second move there is nothing to restore, as the name then belongs to the new file. The
    // Failure is taken before the attributes call can change the last error.
    const Failure f = last_failure();
    SetFileAttributesW(target.c_str(), attributes);
    return f;
}

Failure place_new(const std::string& from, const std::string& to)
{
    // Leaving out the replace flag makes Windows itself refuse a taken name, so no separate test
    // is needed that another program could slip past.
    return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH) ? Failure() : last_failure();
}

Entry entry_kind(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Entry::missing;
    // Tested before the folder bit, because a link to a folder carries both. The attributes are
    // those of the link, not of its target.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return Entry::link;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return Entry::folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return Entry::other;
    return Entry::file;
}

std::string system_text(long code)
{
    const DWORD err = static_cast<DWORD>(code);
    std::string out;
    wchar_t* text = nullptr;
    // With the allocate flag the system makes the buffer and stores its address through the
    // pointer, hence the cast and the LocalFree. Ignoring inserts leaves marks such as %1 in the
    // text, as there are no values to fill in.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n > 0 && text) {
        out = utf8_of(text, static_cast<int>(n));
        LocalFree(text);
    }
    // System messages end with a full stop and a line break: "Access is denied.\r\n" becomes
    // "Access is denied".
    while (!out.empty() && (out.back() == '.' || out.back() == '\r' || out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    if (out.empty())
        out = "Error " + std::to_string(err);
    return out;
}

// Starts the tool inside a job with its output on a pipe, then loops: take what the pipe holds,
// wait briefly for the end, check the deadline. Closing the job at the end also ends processes the
// tool started.
ToolRun run_hidden(const std::string& program, const std::vector<std::string>& args, int timeout_ms)
{
    ToolRun run;
    const std::wstring application = wide(program);
    std::wstring line;
    append_quoted(line, application);
    for (const std::string& arg : args) {
        const int n = MultiByteToWideChar(CP_UTF8, 0, arg.data(), static_cast<int>(arg.size()), nullptr, 0);
        std::wstring w(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
        if (n > 0)
            MultiByteToWideChar(CP_UTF8, 0, arg.data(), static_cast<int>(arg.size()), &w[0], n);
        append_quoted(line, w);
    }

    // Makes both pipe ends inheritable; the read end is taken out again just below, since only
    // this process uses it.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr;
    HANDLE out_write = nullptr;
    if (!CreatePipe(&out_read, &out_write, &inherit, 0))
        return run;
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    const HANDLE in_null = open_null(GENERIC_READ);
    const HANDLE err_null = open_null(GENERIC_WRITE);

    // The child runs in a job that ends it, and whatever it starts, when the job's last handle
    // closes: at the end of this call, or when the program itself ends. It is in the job from its
    // creation on, so no moment exists where the program ends and the child stays.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    bool ready = job && SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    // Only the three standard handles reach the child, whatever else the program holds open.
    std::vector<HANDLE> passed{out_write};
    for (const HANDLE h : {in_null, err_null})
        if (h != INVALID_HANDLE_VALUE)
            passed.push_back(h);
    SIZE_T list_size = 0;
    // This first call is expected to fail; it only reports how many bytes a list of two attributes
    // needs.
    InitializeProcThreadAttributeList(nullptr, 2, 0, &list_size);
    std::vector<unsigned char> list_bytes(list_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
    const bool listed = ready && InitializeProcThreadAttributeList(attributes, 2, 0, &list_size);
    // The list keeps pointers to the handles and the job rather than copies, so passed and job
    // must stay alive and unchanged until the process is created and the list deleted.
    ready = listed &&
            UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, passed.data(),
                                      passed.size() * sizeof(HANDLE), nullptr, nullptr) &&
            UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job, sizeof job, nullptr,
                                      nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in_null;
    startup.StartupInfo.hStdOutput = out_write;
    startup.StartupInfo.hStdError = err_null;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets a copy it can change.
    std::wstring mutable_line = line;
    const bool started =
        ready && CreateProcessW(application.c_str(), &mutable_line[0], nullptr, nullptr, TRUE,
                                CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                                nullptr, nullptr, &startup.StartupInfo, &process);
    if (listed)
        DeleteProcThreadAttributeList(attributes);
    // The child has its own copy by now. While this one stayed open, the pipe could never report
    // its end.
    CloseHandle(out_write);
    if (in_null != INVALID_HANDLE_VALUE)
        CloseHandle(in_null);
    if (err_null != INVALID_HANDLE_VALUE)
        CloseHandle(err_null);
    if (!started) {
        CloseHandle(out_read);
        if (job)
            CloseHandle(job);
        return run;
    }
    run.started = true;
    CloseHandle(process.hThread);

    // A negative timeout counts as 0, which still gives the tool one round of the loop.
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms < 0 ? 0 : timeout_ms);
    bool open = true;
    for (;;) {
        if (open)
            open = take_available(out_read, run.output);
        // The wait of 10 ms sets the pace: the pipe is emptied in between, so a tool that writes a
        // lot isn't held up by a full pipe for long.
        const DWORD waited = WaitForSingleObject(process.hProcess, 10);
        if (waited == WAIT_OBJECT_0) {
            // Fetches what the tool wrote between the last look at the pipe and its end.
            if (open)
                take_available(out_read, run.output);
            DWORD code = 0;
            run.finished = GetExitCodeProcess(process.hProcess, &code) != 0;
            // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
            run.exit_code = static_cast<int>(code);
            break;
        }
        if (waited != WAIT_TIMEOUT || GetTickCount64() >= deadline) {
            // Ends the tool together with what it started. The wait after it is limited, so a
            // process slow to go can't hold up the caller; finished stays false and exit_code
            // stays -1.
            TerminateJobObject(job, 1);
            WaitForSingleObject(process.hProcess, 1000);
            break;
        }
    }
    CloseHandle(out_read);
    CloseHandle(process.hProcess);
    CloseHandle(job); // ends what the child left running
    return run;
}

} // namespace platform
