// Checks of the platform layer in plain C++, run on Linux against the POSIX side and, cross-compiled,
// under Wine against the Windows side. Arguments: a work folder (absolute) and this program's path.
// Run with "--tool CODE ARGS..." it prints its arguments and exits with CODE; with "--hang" it sleeps.

#include "gamefiles/platform.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// Shared by all the checks through CHECK; main turns it into the last line of output and the exit
// code.
int failures = 0;

// A failed check is reported and counted but doesn't stop the run. The condition is evaluated
// exactly once, which matters because many checks do their work inside it, such as removing a
// file. The do/while makes the macro a single statement, so it can follow an if without braces.
#define CHECK(condition)                                                                                  \
    do {                                                                                                  \
        if (!(condition)) {                                                                               \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);            \
            ++failures;                                                                                   \
        }                                                                                                 \
    } while (false)

using platform::Failure;
using platform::File;

// A Failure tests true when something went wrong, so each "!" reads as "this step succeeded" and
// the chain stops at the first step that fails. A file that was created before a later step failed
// is left for the caller to remove.
bool write_new(const std::string& path, const std::string& bytes)
{
    Failure f;
    File file = File::create_new(path, 0644, f);
    if (f)
        return false;
    return !file.write_all(bytes.data(), bytes.size()) && !file.flush_to_disk() && !file.close();
}

// Errors come back as marker texts that no check expects, so an unreadable file fails the
// comparison it was read for.
std::string read_all(const std::string& path)
{
    Failure f;
    File file = File::open_read(path, File::Pipes::never_wait, f);
    if (f || !file.is_regular())
        return "<unreadable>";
    std::string bytes;
    char buf[4096];
    for (;;) {
        const std::int64_t n = file.read(buf, sizeof buf, f);
        // Zero is the end of the file and gives the bytes gathered so far; a negative count is a
        // failed read, and the partial content is dropped.
        if (n <= 0)
            return n < 0 ? "<read failed>" : bytes;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
}

// A fresh temporary file beside the target, then one replace: what every rewrite does.
Failure write_and_replace(const std::string& tmp, const std::string& target, const std::string& bytes)
{
    // Both failure paths remove the temporary file, because create_new refuses a name that exists
    // and a leftover would block the next attempt.
    if (!write_new(tmp, bytes)) {
        platform::remove_file(tmp);
        return Failure{Failure::other, 0, "the temporary file could not be written"};
    }
    Failure f = platform::replace(tmp, target);
    if (f)
        platform::remove_file(tmp);
    // The result of replace itself, whether or not the clean-up worked, so that the caller can
    // test its cause.
    return f;
}

void check_create_read_remove(const std::string& dir)
{
    // The name holds spaces and UTF-8 sequences of two and three bytes, so each call below also
    // has to carry a path beyond ASCII to the system.
    const std::string path = dir + "/Budds Creek \xC3\xBC\xE2\x80\x93\xE6\x97\xA5.txt";
    CHECK(write_new(path, "bike=yz250\n"));
    CHECK(read_all(path) == "bike=yz250\n");
    CHECK(platform::entry_kind(path) == platform::Entry::file);

    // Exclusive creation refuses a file that exists, and leaves it as it was.
    Failure f;
    File again = File::create_new(path, 0644, f);
    CHECK(f.cause == Failure::exists);
    CHECK(!again.is_open());
    CHECK(!f.text.empty());
    CHECK(read_all(path) == "bike=yz250\n");

    // Putting a new file in place never replaces one of that name.
    const std::string tmp = dir + "/.new.rigbay_tmp";
    CHECK(write_new(tmp, "theirs?"));
    // The refusal must also leave the temporary file where it is: the next place_new uses it again
    // under a free name, and only then is its old name gone.
    CHECK(platform::place_new(tmp, path).cause == Failure::exists);
    CHECK(read_all(path) == "bike=yz250\n");
    const std::string placed = dir + "/Placed \xC3\xA5.txt";
    CHECK(!platform::place_new(tmp, placed));
    CHECK(read_all(placed) == "theirs?");
    CHECK(platform::entry_kind(tmp) == platform::Entry::missing);
    CHECK(!platform::remove_file(placed));

    // A file opened for reading refuses writes with the system's text.
    f = {};
    File reading = File::open_read(path, File::Pipes::never_wait, f);
    CHECK(!f && reading.is_regular());
    const Failure refused = reading.write_all("x", 1);
    CHECK(refused.cause == Failure::other && !refused.text.empty());
    // Closed before the removal at the end, since Windows can refuse to remove a file that is
    // still open.
    reading.close();
    CHECK(read_all(path) == "bike=yz250\n");

    // A folder is told apart from a missing file.
    File folder = File::open_read(dir, File::Pipes::never_wait, f);
    CHECK(f.cause == Failure::is_folder);
    CHECK(platform::entry_kind(dir) == platform::Entry::folder);
    // Emptied so that the is_folder cause of the previous open can't be taken for the answer of
    // the next one.
    f = {};
    File::open_read(dir + "/nothing here.txt", File::Pipes::never_wait, f);
    CHECK(f.cause == Failure::not_found);
    CHECK(platform::entry_kind(dir + "/nothing here.txt") == platform::Entry::missing);
    CHECK(platform::make_folder(dir).cause == Failure::exists);

    CHECK(!platform::remove_file(path));
    // The second removal has to report not_found, which shows that the first one really took the
    // name away.
    CHECK(platform::remove_file(path).cause == Failure::not_found);
}

void check_times_and_permissions(const std::string& dir)
{
    const std::string from = dir + "/config \xC3\xA9t\xC3\xA9";
    const std::string to = dir + "/config \xC3\xA9t\xC3\xA9.bak";
    CHECK(write_new(from, "fov=90\n"));
    CHECK(write_new(to, "fov=90\n"));
    // Multiples of 100 ns, the finest step Windows keeps.
    const platform::FileMeta aged{1500000000LL * 1000000000 + 111100, 1600000000LL * 1000000000 + 222200, 0440};
    // Both times are whole steps of 100 ns (111100 ns is 1111 steps), so the checks can ask for
    // exact equality instead of a tolerance. They come before anything reads the content, as a
    // read may move the access time.
    CHECK(!platform::put_meta(from, aged));
    platform::FileMeta read;
    CHECK(!platform::read_meta(from, read));
    CHECK(read.modify_ns == aged.modify_ns);
    CHECK(read.access_ns == aged.access_ns);
    // Only the owner's write bit is compared on both systems, because Windows keeps a read-only
    // flag rather than full POSIX modes; the exact 0440 is checked for POSIX alone further down.
    CHECK((read.mode & 0200) == 0);
    // Carried over to another file.
    CHECK(!platform::put_meta(to, read));
    platform::FileMeta carried;
    CHECK(!platform::read_meta(to, carried));
    CHECK(carried.modify_ns == aged.modify_ns && carried.access_ns == aged.access_ns);
    CHECK(carried.mode == read.mode);
#ifndef _WIN32
    CHECK(carried.mode == 0440);
#endif
    CHECK(!platform::set_mode(from, 0640));
    CHECK(!platform::read_meta(from, read));
    CHECK((read.mode & 0200) != 0);
    platform::FileMeta none;
    CHECK(platform::read_meta(dir + "/gone", none).cause == Failure::not_found);

    // A read-only file is still replaced whole.
    CHECK(!write_and_replace(dir + "/config.tmp", to, "fov=70\n"));
    CHECK(read_all(to) == "fov=70\n");
    // Windows refuses to delete a read-only file, so both files are given write permission before
    // they are removed.
    CHECK(!platform::set_mode(to, 0640));
    CHECK(!platform::remove_file(from));
    CHECK(!platform::remove_file(to));
}

void check_atomic_replace(const std::string& dir)
{
    const std::string target = dir + "/Red Bud \xC3\xB1.txt";
    const std::string tmp = target + ".rigbay_tmp";
    CHECK(write_new(target, "old"));

    // A reader that has the old file open keeps reading it while the new one takes its place.
    // Windows (Wine here) may refuse to replace a file that is open; the old one then stays whole.
    Failure f;
    File reader = File::open_read(target, File::Pipes::never_wait, f);
    CHECK(!f);
    // Not checked at once, because the right outcome depends on the system; the branches below
    // judge it.
    const Failure while_open = write_and_replace(tmp, target, "new content");
    char buf[16] = {};
    // The buffer has room for either version: the old file gives 3 bytes, while a reader switched
    // to the new one would get 11.
    CHECK(reader.read(buf, sizeof buf, f) == 3 && std::string(buf, 3) == "old");
    // Has to come before the second attempt below, which Windows could refuse again while the file
    // is open.
    reader.close();
#ifdef _WIN32
    CHECK(read_all(target) == (while_open ? "old" : "new content"));
    if (while_open)
        CHECK(!write_and_replace(tmp, target, "new content"));
#else
    CHECK(!while_open);
#endif
    CHECK(read_all(target) == "new content");
    CHECK(platform::entry_kind(tmp) == platform::Entry::missing);

    // A replace that fails keeps the old file: from a file that isn't there, or onto a folder.
    CHECK(platform::replace(dir + "/no such temporary", target).cause == Failure::not_found);
    CHECK(read_all(target) == "new content");
    const std::string folder = dir + "/a folder";
    CHECK(!platform::make_folder(folder));
    CHECK(write_new(tmp, "lost"));
    // Calls replace directly, not write_and_replace, which would delete the temporary file on
    // failure; here its content must still be there afterwards. Any failure will do, whatever its
    // cause.
    CHECK(platform::replace(tmp, folder));
    CHECK(platform::entry_kind(folder) == platform::Entry::folder);
    CHECK(read_all(tmp) == "lost");
    CHECK(!platform::remove_file(tmp));
    CHECK(!platform::remove_file(target));
}

void check_long_paths(const std::string& dir)
{
    // Deeper than the old 260-character limit, through the plain form.
    std::string deep = dir;
    // Parents are made before children, one level per call. Each level adds 46 bytes, 276 in all,
    // and the work folder's own path brings the total over 300. Each single name stays short, so
    // only the length of the whole path is put to the test.
    for (int level = 0; level < 6; ++level) {
        deep += "/level " + std::to_string(level) + " \xC3\xA4\xC3\xB6\xC3\xBC with a fairly long folder name";
        CHECK(!platform::make_folder(deep));
    }
    // This counts bytes, while the Windows limit counts characters. The three two-byte letters of
    // each level account for 18 bytes more than characters, so 300 leaves a margin above 260.
    CHECK(deep.size() > 300);
    const std::string file = deep + "/setup.txt";
    CHECK(write_new(file, "one"));
    CHECK(!write_and_replace(deep + "/setup.txt.rigbay_tmp", file, "two"));
    CHECK(read_all(file) == "two");
    platform::FileMeta meta;
    CHECK(!platform::read_meta(file, meta));
    CHECK(!platform::remove_file(file));
#ifdef _WIN32
    // The "\\?\" form given directly, with its own separators.
    std::string explicit_form = "\\\\?\\" + deep + "\\explicit.txt";
    // Windows doesn't convert separators in this form, so each "/" has to become a backslash
    // first. Reading the file back through the plain path then shows that both forms name the same
    // file.
    for (char& c : explicit_form)
        if (c == '/')
            c = '\\';
    CHECK(write_new(explicit_form, "three"));
    CHECK(read_all(deep + "/explicit.txt") == "three");
    CHECK(!platform::remove_file(explicit_form));
#endif
}

void check_links(const std::string& dir)
{
#ifndef _WIN32
    const std::string target = dir + "/linked.txt";
    const std::string link = dir + "/link.txt";
    CHECK(write_new(target, "kept"));
    std::filesystem::create_symlink(std::filesystem::u8path(target), std::filesystem::u8path(link));
    // The kind must be that of the link itself; following it would give Entry::file.
    CHECK(platform::entry_kind(link) == platform::Entry::link);
    // Removal must take the link and not what it points to, which is why the target is read again
    // next.
    CHECK(!platform::remove_file(link));
    CHECK(read_all(target) == "kept");
    CHECK(!platform::remove_file(target));
#else
    (void)dir;
#endif
}

// On Windows the child's standard output is in text mode and ends lines with CR LF; dropping the
// CR lets one expected text serve both systems.
std::string strip_cr(std::string text)
{
    std::string out;
    for (const char c : text)
        if (c != '\r')
            out += c;
    return out;
}

void check_tools(const std::string& self)
{
    // Windows starts a process with one command line instead of a list, so spaces, quotes, a
    // trailing backslash and an empty argument are lost or merged unless they are quoted properly.
    // The child puts brackets around each argument, which makes even the empty one visible as
    // "[]".
    const std::vector<std::string> args = {"--tool", "7", "IMAGENAME eq mx.exe", "/FO", "a \"quoted\" word", "ends\\",
                                           ""};
    const platform::ToolRun run = platform::run_hidden(self, args, 20000);
    CHECK(run.started && run.finished);
    // The 7 is the argument after "--tool", which main returns as its exit code; printing starts
    // with the argument after that, so neither shows up in the output.
    CHECK(run.exit_code == 7);
    CHECK(strip_cr(run.output) == "[IMAGENAME eq mx.exe][/FO][a \"quoted\" word][ends\\][]\n");

    const auto started = std::chrono::steady_clock::now();
    const platform::ToolRun hung = platform::run_hidden(self, {"--hang"}, 700);
    const auto took = std::chrono::steady_clock::now() - started;
    CHECK(hung.started && !hung.finished);
    // The child sleeps 30 seconds against a limit of 700 ms. The lower bound allows 50 ms for
    // coarse timers, and the upper one is generous to a slow machine yet far below 30 seconds, so
    // waiting for the child to end would fail.
    CHECK(took >= std::chrono::milliseconds(650) && took < std::chrono::seconds(10));

    const platform::ToolRun missing = platform::run_hidden(self + ".missing", {}, 2000);
    CHECK(!missing.started && !missing.finished);
}

} // namespace

int main(int argc, char** argv)
{
    // Both child modes are handled before anything else, because check_tools starts this same
    // program and such a run must not make a work folder or begin the checks again.
    if (argc >= 3 && std::string(argv[1]) == "--tool") {
        for (int i = 3; i < argc; ++i)
            std::printf("[%s]", argv[i]);
        std::printf("\n");
        return std::atoi(argv[2]);
    }
    if (argc >= 2 && std::string(argv[1]) == "--hang") {
        std::this_thread::sleep_for(std::chrono::seconds(30));
        return 0;
    }
    if (argc != 3) {
        std::fputs("usage: platform_layer_check WORK_FOLDER SELF\n", stderr);
        return 2;
    }
    // The clock value gives each run its own folder. The literal is split before "bung" because a
    // hex escape takes in every hex digit that follows, and "b" is one.
    const std::string dir = std::string(argv[1]) + "/layer \xC3\x9C" "bung \xE6\x97\xA5\xE6\x9C\xAC " +
                            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    // Exit code 2 keeps trouble with the set-up apart from failed checks, which end with 1.
    if (platform::make_folder(dir)) {
        std::fprintf(stderr, "cannot make %s\n", dir.c_str());
        return 2;
    }
    check_create_read_remove(dir);
    check_times_and_permissions(dir);
    check_atomic_replace(dir);
    check_long_paths(dir);
    check_links(dir);
    check_tools(argv[2]);
    std::error_code ignored;
    // Also clears what the checks leave behind, such as "a folder" and the nested levels. With an
    // error_code it doesn't throw on a file system error, and a failed clean-up doesn't change the
    // result.
    std::filesystem::remove_all(std::filesystem::u8path(dir), ignored);
    std::printf("%s: %d failed checks\n", failures ? "FAIL" : "PASS", failures);
    return failures ? 1 : 0;
}
