#include "gamefiles/scan.h"

#include "gamefiles/errors.h"
#include "gamefiles/filewrite.h"
#include "gamefiles/locations.h"
#include "gamefiles/setupfile.h"
#include "gamefiles/tables.h"
#include "gamefiles/text.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtAlgorithms>
// The sixteen-byte forms need SSE2 (every x86-64 CPU has it); RIGBAY_SCAN_PORTABLE builds the
// word-at-a-time forms of other CPUs instead, so that they are tested too.
#if defined(__SSE2__) && !defined(RIGBAY_SCAN_PORTABLE)
#define RIGBAY_SCAN_SSE2
#include <emmintrin.h>
#endif
#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Only the leading filename table holds names; these bounds keep the packed data unread.
constexpr int MAX_TABLE_LINES = 50000;
constexpr qint64 MAX_TABLE_START = 4194304; // no line is read that starts here or later
constexpr qsizetype MAX_LINE_BYTES = 4096;
// Reads start small, as most tables are, and grow while a table goes on, each a small part of
// what was read before: where a table ends, the read that passes its end takes little more.
constexpr qsizetype FIRST_READ = 8192;
constexpr qsizetype LARGEST_READ = 65536;
constexpr qint64 READ_SHARE = 32;

std::atomic<quint64> bytes_read{0};

// Every line and name that the tests look at lies in a buffer with this many spare bytes after
// it, so that they can load eight or sixteen bytes at a time wherever they stand, a few bytes
// further on as well.
constexpr qsizetype SPARE = 32;

// The size of the buffer that a TableReader reads through: its lines have SPARE bytes after
// them and as many before (where the first one starts), which may be read and are masked off.
constexpr qsizetype TABLE_BUFFER = SPARE + LARGEST_READ + MAX_LINE_BYTES + SPARE;

// Eight bytes at a time: the high bit of each byte of a mask marks the bytes that pass a test.
// The words are loaded in memory order into the low bytes first.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the word masks count bytes from the low end");
constexpr quint64 ONES = 0x0101010101010101ULL;
constexpr quint64 HIGH = 0x8080808080808080ULL;
constexpr quint64 LOW7 = 0x7F7F7F7F7F7F7F7FULL;

#if !defined(RIGBAY_SCAN_SSE2)
// The bytes of w equal to c, exactly (no carry runs from one byte into the next).
quint64 bytes_equal(quint64 w, char c)
{
    const quint64 t = w ^ (static_cast<unsigned char>(c) * ONES);
    return ~(((t & LOW7) + LOW7) | t) & HIGH;
}
#endif

// The bytes of w from lo to hi (both below 0x80), given that no byte of w is above 0x80.
quint64 bytes_between(quint64 w, char lo, char hi)
{
    return (w + (0x80 - lo) * ONES) & ~(w + (0x7F - hi) * ONES) & HIGH;
}

// The ASCII digits of w, whatever its bytes.
quint64 digit_bytes(quint64 w)
{
    return bytes_between(w & LOW7, '0', '9') & ~w;
}

// Eight bytes from p, as they lie in memory.
quint64 whole_word(const char* p)
{
    quint64 w;
    std::memcpy(&w, p, 8);
    return w;
}

// The eight bytes of f from i, or those left at its end with 0 after them (a byte that no
// test passes). f lies in a buffer with SPARE bytes after it.
quint64 word_at(QByteArrayView f, qsizetype i)
{
    const quint64 w = whole_word(f.data() + i);
    const qsizetype left = f.size() - i;
    return left >= 8 ? w : w & ((quint64(1) << (8 * left)) - 1);
}

// The eight bytes of f that end at end, those before its start read as 0. An ending of L bytes
// is the word shifted right by 8 * (8 - L).
quint64 last_word(QByteArrayView f, qsizetype end)
{
    if (end >= 8) {
        quint64 w;
        std::memcpy(&w, f.data() + end - 8, 8);
        return w;
    }
    return end == 0 ? 0 : word_at(f.first(end), 0) << (8 * (8 - end));
}

// Sixteen bytes' LFs, folder marks ("/" or "\\") and bytes above 0x7F, one bit per byte from
// the lowest.
struct ByteKinds {
    quint32 lf;
    quint32 folder;
    quint32 high;
};

#if defined(RIGBAY_SCAN_SSE2)
ByteKinds byte_kinds(const char* p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto bits = [](__m128i m) { return static_cast<quint32>(_mm_movemask_epi8(m)); };
    return {bits(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
            bits(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('/')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')))),
            bits(v)};
}
#else
ByteKinds byte_kinds(const char* p)
{
    // The high bits of each byte of a word, gathered into its low eight bits.
    const auto gather = [](quint64 m) { return static_cast<quint32>(((m >> 7) * 0x0102040810204080ULL) >> 56); };
    ByteKinds kinds{0, 0, 0};
    for (int half = 0; half < 2; ++half) {
        quint64 w;
        std::memcpy(&w, p + 8 * half, 8);
        const int shift = 8 * half;
        kinds.lf |= gather(bytes_equal(w, '\n')) << shift;
        kinds.folder |= gather(bytes_equal(w, '/') | bytes_equal(w, '\\')) << shift;
        kinds.high |= gather(w & HIGH) << shift;
    }
    return kinds;
}
#endif

// Where the first LF among the n bytes at p (which have SPARE bytes after them) stands, or -1.
qsizetype line_end(const char* p, qsizetype n)
{
    for (qsizetype i = 0; i < n; i += 16) {
        if (const quint32 lf = byte_kinds(p + i).lf) {
            const qsizetype at = i + static_cast<qsizetype>(qCountTrailingZeroBits(lf));
            return at < n ? at : -1;
        }
    }
    return -1;
}

// A stored path's file name: where it starts (after the path's last folder mark; neither
// mark occurs inside a UTF-8 sequence) and whether it is all ASCII. Sixteen bytes at a time
// from the end; the path has sixteen bytes that may be read before it.
struct FileName {
    qsizetype start;
    bool ascii;
};

FileName file_name(QByteArrayView path)
{
    quint32 high = 0;
    for (qsizetype end = path.size();; end -= 16) {
        const ByteKinds kinds = byte_kinds(path.data() + end - 16);
        // The bytes of the block that lie in the path.
        const quint32 in_path = end >= 16 ? 0xFFFFU : (0xFFFFU << (16 - end)) & 0xFFFFU;
        if (const quint32 folder = kinds.folder & in_path) {
            const int last = 31 - static_cast<int>(qCountLeadingZeroBits(folder));
            high |= kinds.high & (0xFFFFU << (last + 1));
            return {end - 16 + last + 1, high == 0};
        }
        high |= kinds.high & in_path;
        if (end <= 16)
            return {0, high == 0};
    }
}

// Reads an archive's leading lines through a small buffer (of TABLE_BUFFER bytes, which one
// scan lends to each of its readers), never further than one line past the table's bound, and
// counts every byte it takes from the file.
class TableReader {
public:
    TableReader(platform::File& file, std::vector<char>& buf) : file_(file), buf_(buf.data() + SPARE) {}

    // Where the next line starts in the file.
    qint64 pos() const { return file_pos_ - (size_ - start_); }

    // The next line up to and including its LF, or at most max bytes, or what is left at the
    // end of the file (empty there or after a read error); a line whose first byte is no digit
    // (no table line) may come cut short. Valid until the next call.
    QByteArrayView read_line(qsizetype max)
    {
        for (;;) {
            const qsizetype avail = size_ - start_;
            const char* head = buf_ + start_;
            const qsizetype lf = line_end(head, qMin(avail, max));
            qsizetype len = -1;
            if (lf >= 0)
                len = lf + 1;
            else if (avail >= max)
                len = max;
            else if (avail > 0 && (*head < '0' || *head > '9'))
                len = avail; // no table line starts so: what follows would end the table anyway
            else if (!fill())
                len = size_ - start_; // the rest of the file, maybe nothing
            if (len >= 0) {
                const char* line = buf_ + start_;
                start_ += len;
                return QByteArrayView(line, len);
            }
        }
    }

private:
    // Appends the next chunk; false at the end of the file, on an error or at the read bound.
    bool fill()
    {
        // What is left is less than a line: it moves to the front.
        std::memmove(buf_, buf_ + start_, static_cast<size_t>(size_ - start_));
        size_ -= start_;
        start_ = 0;
        const qint64 room = MAX_TABLE_START + MAX_LINE_BYTES - file_pos_;
        if (eof_ || room <= 0) {
            eof_ = true;
            return false;
        }
        const qint64 chunk = qBound<qint64>(FIRST_READ, file_pos_ / READ_SHARE, LARGEST_READ);
        const qsizetype want = static_cast<qsizetype>(qMin(chunk, room));
        platform::Failure failure;
        const std::int64_t n = file_.read(buf_ + size_, static_cast<size_t>(want), failure);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        size_ += static_cast<qsizetype>(n);
        file_pos_ += n;
        bytes_read.fetch_add(static_cast<quint64>(n), std::memory_order_relaxed);
        return true;
    }

    platform::File& file_;
    char* buf_;
    qsizetype size_ = 0;
    qsizetype start_ = 0;
    qint64 file_pos_ = 0;
    bool eof_ = false;
};

bool is_ascii_space(char c)
{
    // One bit for each of tab, LF, VT, FF, CR and space.
    constexpr quint64 spaces = (quint64(1) << ' ') | (quint64(0x1F) << '\t');
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' && ((spaces >> u) & 1);
}

// What follows a line's leading digits (ending at digits_end) and the white space after them
// (ending at spaces_end): the stored path, at least one byte; when only white space follows
// the digits, its last byte, given at least two. None when the line has another form.
std::optional<QByteArrayView> path_after(QByteArrayView line, qsizetype digits_end, qsizetype spaces_end)
{
    if (digits_end == 0 || spaces_end == digits_end)
        return std::nullopt;
    if (spaces_end == line.size()) {
        if (spaces_end - digits_end < 2)
            return std::nullopt;
        return line.sliced(spaces_end - 1);
    }
    return line.sliced(spaces_end);
}

// The stored path of a table line, eight bytes at a time for the digits.
std::optional<QByteArrayView> stored_path_by_words(QByteArrayView line)
{
    qsizetype digits_end = 0;
    for (;;) {
        const quint64 other = ~digit_bytes(word_at(line, digits_end)) & HIGH;
        if (other) {
            digits_end = qMin(line.size(), digits_end + static_cast<qsizetype>(qCountTrailingZeroBits(other) / 8));
            break;
        }
        digits_end += 8;
    }
    qsizetype spaces_end = digits_end;
    while (spaces_end < line.size() && is_ascii_space(line[spaces_end]))
        ++spaces_end;
    return path_after(line, digits_end, spaces_end);
}

// The stored path of a table line (its breaks already removed): ASCII digits, ASCII white
// space, then at least one more byte. None when the line has another form. The line has
// SPARE bytes after it.
std::optional<QByteArrayView> stored_path(QByteArrayView line)
{
#if defined(RIGBAY_SCAN_SSE2)
    // On the first sixteen bytes, where the digits and the white space after them end, as
    // they nearly always do.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data()));
    const auto at_most = [](__m128i t, char top) { return _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(top)), t); };
    const quint32 in_line = line.size() >= 16 ? 0xFFFFU : (1U << line.size()) - 1;
    const quint32 digits = static_cast<quint32>(_mm_movemask_epi8(at_most(_mm_sub_epi8(v, _mm_set1_epi8('0')), 9)));
    // Tab, LF, VT, FF and CR, or a space.
    const quint32 spaces = static_cast<quint32>(_mm_movemask_epi8(_mm_or_si128(
        at_most(_mm_sub_epi8(v, _mm_set1_epi8('\t')), 4), _mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))));
    const qsizetype digits_end = static_cast<qsizetype>(qCountTrailingZeroBits(~(digits & in_line)));
    const qsizetype spaces_end =
        digits_end + static_cast<qsizetype>(qCountTrailingZeroBits(~((spaces & in_line) >> digits_end)));
    if (spaces_end < 16)
        return path_after(line, digits_end, spaces_end);
#endif
    return stored_path_by_words(line);
}

// A quick hash of a few bytes, eight at a time. Bytes lies in a buffer with SPARE bytes after it.
// The seed is drawn for each scan: names chosen to share their slots under one seed (another
// player's archive may hold such names) spread like any others under the next.
quint64 hash_bytes(QByteArrayView bytes, quint64 seed)
{
    constexpr quint64 mix = 0xFF51AFD7ED558CCDULL;
    const qsizetype n = bytes.size();
    quint64 h = 0x9E3779B97F4A7C15ULL ^ seed ^ static_cast<quint64>(n);
    const auto step = [&](quint64 w) {
        h = (h ^ w) * mix;
        h ^= h >> 32;
    };
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8)
        step(whole_word(bytes.data() + i));
    if (i < n)
        step(word_at(bytes, i));
    // The sets index by the low bits: without this, names that differ only in their last few
    // bytes (as "team1" to "team4999" do) share a handful of slots.
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    return h ^ (h >> 33);
}

// A set of byte strings, stored end to end in words (the last one of each filled with 0): a
// lookup copies nothing and compares eight bytes at a time. The strings looked up lie in
// buffers with SPARE bytes after them; their hash is hash().
class ByteSet {
public:
    explicit ByteSet(quint64 seed) : seed_(seed) {}

    quint64 hash(QByteArrayView bytes) const { return hash_bytes(bytes, seed_); }

    // True when bytes were not in the set yet (and now are, as the last key).
    bool insert(QByteArrayView bytes, quint64 h)
    {
        const size_t mask = slots_.size() - 1;
        const auto tag = static_cast<quint16>(h >> 48);
        const auto length = static_cast<quint16>(bytes.size());
        size_t i = h & mask;
        for (; slots_[i].begin != 0; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.tag == tag && slot.length == length && holds(slot.begin, bytes))
                return false;
        }
        // The words start with one of their own, so that no key starts at 0.
        const auto begin = static_cast<quint32>(words_.size());
        for (qsizetype k = 0; k < bytes.size(); k += 8)
            words_.push_back(word_at(bytes, k));
        slots_[i] = {begin, length, tag};
        last_ = {begin, length};
        ++count_;
        if (count_ * 2 > slots_.size())
            grow();
        return true;
    }

    size_t size() const { return count_; }
    size_t key_bytes() const { return words_.size() * 8; }

    // Where the last key inserted lies, for key().
    struct Key {
        quint32 begin;
        quint16 length;
    };
    Key last_key() const { return last_; }
    // A key's bytes, its last word filled with 0 behind them. Valid until the next insert.
    QByteArrayView key(Key k) const { return {reinterpret_cast<const char*>(words_.data() + k.begin), k.length}; }

    // Forgets every key, keeping the memory already taken.
    void clear()
    {
        std::fill(slots_.begin(), slots_.end(), Slot());
        words_.resize(1);
        count_ = 0;
    }

private:
    // Eight bytes, so that the slots that a few archives' names take stay within a core's
    // cache; a slot's hash is made again from its key when the slots grow.
    struct Slot {
        quint32 begin = 0; // in words; 0 for a free slot
        quint16 length = 0; // a line holds at most MAX_LINE_BYTES
        quint16 tag = 0; // the hash's top bits
    };
    static_assert(MAX_LINE_BYTES <= 0xFFFF, "a key's length fits its slot");

    bool holds(size_t begin, QByteArrayView bytes) const
    {
        const quint64* key = words_.data() + begin;
        const qsizetype n = bytes.size();
        qsizetype k = 0;
        for (; k + 8 <= n; k += 8, ++key)
            if (*key != whole_word(bytes.data() + k))
                return false;
        return k == n || *key == word_at(bytes, k);
    }

    void grow()
    {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.begin == 0)
                continue;
            size_t i = hash(key({slot.begin, slot.length})) & mask;
            while (slots_[i].begin != 0)
                i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    quint64 seed_;
    std::vector<quint64> words_ = std::vector<quint64>(1);
    std::vector<Slot> slots_ = std::vector<Slot>(64); // open addressing on the hash
    Key last_{0, 0};
    size_t count_ = 0;
};

// One set of the catalogue, with the bytes of every name already offered to it: a name seen
// before costs one lookup that copies nothing. The new ASCII names become text only at the
// end, all at once, so the set of texts is sized once instead of growing name by name.
class NameSet {
public:
    NameSet(QSet<QString>& names, quint64 seed) : names_(names), offered_(seed) {}

    void add(QByteArrayView bytes)
    {
        if (!offered_.insert(bytes, offered_.hash(bytes)))
            return;
        // One pass over an ASCII name does the tests of add(QString), with no text made for a
        // name that they refuse; a name of other bytes is decoded first.
        quint64 breaks = 0;
        for (qsizetype i = 0; i < bytes.size(); i += 8) {
            const quint64 w = word_at(bytes, i);
            if (w & HIGH) {
                add(decode_utf8_lenient(bytes.toByteArray(), false));
                return;
            }
            breaks |= bytes_between(w, '\n', '\r') | bytes_between(w, '\x1C', '\x1E');
        }
        if (!bytes.isEmpty() && !breaks)
            found_.push_back(offered_.last_key());
    }

    void add(QString text)
    {
        // A name that holds a line break could add lines to a setup or the game's config; an
        // empty one ("wheel-.png" once its prefix is cut) is no choice at all.
        if (!text.isEmpty() && !has_line_break(text))
            names_.insert(std::move(text));
    }

    // Puts the new ASCII names into the catalogue's set.
    void finish()
    {
        names_.reserve(names_.size() + static_cast<qsizetype>(found_.size()));
        for (const ByteSet::Key k : found_)
            names_.insert(QString::fromLatin1(offered_.key(k)));
        found_.clear();
    }

private:
    QSet<QString>& names_;
    ByteSet offered_;
    std::vector<ByteSet::Key> found_;
};

// Texture names tested lately. A name's tests give the same names each time, so one that
// comes again (as names do from archive to archive) is passed over at one lookup. It holds a
// bounded number of names and forgets them all when full: the scan's memory follows what it
// finds, not how many names it reads.
class TestedNames {
public:
    explicit TestedNames(quint64 seed) : names_(seed) {}

    // True when the name is not among those tested lately (and now is). While names seldom
    // come again, only one name in eight (the same ones in a scan, by their hash) is looked
    // up: enough to see names start coming again, at an eighth of the lookups.
    bool first_time(QByteArrayView name)
    {
        const quint64 h = names_.hash(name);
        const bool sampled = (h >> 61) == 0;
        if (!sampled && !mostly_found())
            return true;
        if (names_.size() >= MOST_NAMES || names_.key_bytes() + static_cast<size_t>(name.size()) > MOST_BYTES)
            names_.clear();
        const bool first = names_.insert(name, h);
        if (sampled)
            recent_ = recent_ - (recent_ >> 5) + (first ? 0 : 32);
        return first;
    }

    // True while most lookups of late found their name: then a lookup costs less than the
    // tests it spares, even before the cheap ones. A share kept in 1/1024ths.
    bool mostly_found() const { return recent_ > 512; }

private:
    qint32 recent_ = 0;
    // A few archives' worth of names, small enough to stay in a core's cache.
    static constexpr size_t MOST_NAMES = 8192;
    static constexpr size_t MOST_BYTES = 512 * 1024;
    ByteSet names_;
};

// The catalogue's five sets, looked up once per scan.
struct KitSets {
    NameSet bike;
    NameSet bike_texture;
    NameSet wheel_texture;
    NameSet rider_texture;
    NameSet head_texture;
    TestedNames tested;
};

// A compare of fixed length, which the compiler turns into a few word compares.
template <size_t N>
bool same_bytes(const char* text, const char (&literal)[N])
{
    return std::memcmp(text, literal, N - 1) == 0;
}

template <size_t N>
bool starts_with(QByteArrayView text, const char (&prefix)[N])
{
    return static_cast<size_t>(text.size()) >= N - 1 && same_bytes(text.data(), prefix);
}

// The length of the first prefix that the folded stem starts with, leaving at least one more
// character when need_rest; 0 when none does.
template <size_t... N>
qsizetype prefix_length(QByteArrayView folded, bool need_rest, const char (&... prefixes)[N])
{
    qsizetype found = 0;
    const auto test = [&](const auto& prefix, qsizetype length) {
        if (found == 0 && folded.size() >= length + (need_rest ? 1 : 0) && starts_with(folded, prefix))
            found = length;
    };
    (test(prefixes, static_cast<qsizetype>(N - 1)), ...);
    return found;
}

// The name for the case-insensitive tests, one byte per UTF-16 unit: what each unit matches
// when letter case is ignored. Only ASCII letters, U+017F (long s) and U+212A (Kelvin sign)
// match the tests' ASCII letters; every other unit matches nothing and becomes 0x80. Lowered
// (when given) receives the same with ASCII letters alone lower-cased, as map suffixes are tested.
QByteArray fold_for_tests(QStringView name, QByteArray* lowered = nullptr)
{
    // Made with SPARE bytes more, which stay allocated behind its end.
    QByteArray folded(name.size() + SPARE, '\0');
    folded.truncate(name.size());
    if (lowered) {
        lowered->resize(name.size() + SPARE);
        lowered->truncate(name.size());
    }
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        char f = '\x80';
        if (c < 0x80)
            f = static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
        if (lowered)
            (*lowered)[i] = f;
        if (c == 0x017F)
            f = 's';
        else if (c == 0x212A)
            f = 'k';
        folded[i] = f;
    }
    return folded;
}

bool is_digit(char f)
{
    return f >= '0' && f <= '9';
}

// The bytes of a short text as a word, as word_at loads them.
template <size_t N>
constexpr quint64 word_of(const char (&text)[N])
{
    static_assert(N - 1 <= 8, "a word holds eight bytes");
    quint64 w = 0;
    for (size_t k = 0; k + 1 < N; ++k)
        w |= static_cast<quint64>(static_cast<unsigned char>(text[k])) << (8 * k);
    return w;
}

// The word with the ASCII letters of w lower-cased, given that no byte of w is above 0x80 (so
// no sum carries into the next byte).
quint64 lower_word(quint64 w)
{
    return w | (bytes_between(w, 'A', 'Z') >> 2);
}

// What one pass over a stem tells the tests: whether it holds a "-" (all but the wheel test
// need one), and whether it names a wheel part anywhere. The stem is folded or ASCII as read:
// its letters are lower-cased here, in registers, since a stem just written to memory in
// words is slow to read back at other offsets.
struct StemFacts {
    bool dash;
    bool wheel_part;
};

#if defined(RIGBAY_SCAN_SSE2)
// Sixteen places at a time: each word is looked for at every place at once, from loads that
// start one byte further each. The stem lies in a buffer with SPARE bytes after it.
StemFacts stem_facts(QByteArrayView f)
{
    const char* p = f.data();
    const qsizetype n = f.size();
    const auto at = [](const char* q) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i t = _mm_sub_epi8(v, _mm_set1_epi8('A'));
        const __m128i upper = _mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8('Z' - 'A')), t);
        return _mm_or_si128(v, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
    };
    const auto is = [](__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    // The places from which a word of this length ends within the stem.
    const auto fits = [](qsizetype left, qsizetype length) {
        const qsizetype places = left - length + 1;
        return places >= 16 ? 0xFFFFU : places <= 0 ? 0U : (1U << places) - 1;
    };
    quint32 dash = 0, wheel_part = 0;
    for (qsizetype i = 0; i < n; i += 16) {
        const __m128i a0 = at(p + i), a1 = at(p + i + 1), a2 = at(p + i + 2), a3 = at(p + i + 3), a4 = at(p + i + 4);
        const __m128i three = _mm_or_si128(_mm_and_si128(_mm_and_si128(is(a0, 'r'), is(a1, 'i')), is(a2, 'm')),
                                           _mm_and_si128(_mm_and_si128(is(a0, 'h'), is(a1, 'u')), is(a2, 'b')));
        const __m128i wheel =
            _mm_and_si128(_mm_and_si128(_mm_and_si128(is(a0, 'w'), is(a1, 'h')), _mm_and_si128(is(a2, 'e'), is(a3, 'e'))),
                          is(a4, 'l'));
        const __m128i spoke =
            _mm_and_si128(_mm_and_si128(_mm_and_si128(is(a0, 's'), is(a1, 'p')), _mm_and_si128(is(a2, 'o'), is(a3, 'k'))),
                          is(a4, 'e'));
        const qsizetype left = n - i;
        dash |= static_cast<quint32>(_mm_movemask_epi8(is(a0, '-'))) & fits(left, 1);
        wheel_part |= (static_cast<quint32>(_mm_movemask_epi8(three)) & fits(left, 3)) |
                      (static_cast<quint32>(_mm_movemask_epi8(_mm_or_si128(wheel, spoke))) & fits(left, 5));
    }
    return {dash != 0, wheel_part != 0};
}
#else
// True when "wheel", "rim", "hub" or "spoke" starts at from.
bool wheel_word_at(QByteArrayView f, qsizetype from)
{
    const quint64 w = lower_word(word_at(f, from));
    const quint64 three = w & 0xFFFFFFULL;
    const quint64 five = w & 0xFFFFFFFFFFULL;
    return three == word_of("rim") || three == word_of("hub") || five == word_of("wheel") ||
           five == word_of("spoke");
}

StemFacts stem_facts(QByteArrayView f)
{
    const qsizetype n = f.size();
    StemFacts facts{false, false};
    for (qsizetype i = 0; i < n; i += 8) {
        const quint64 w = lower_word(word_at(f, i));
        facts.dash = facts.dash || bytes_equal(w, '-');
        if (facts.wheel_part)
            continue;
        // Where a wheel part's word may start: "r" or "s" (they differ in the lowest bit), "w", "h".
        quint64 starts = bytes_equal(w | ONES, 's') | bytes_equal(w, 'w') | bytes_equal(w, 'h');
        for (; starts && !facts.wheel_part; starts &= starts - 1) {
            const qsizetype at = i + static_cast<qsizetype>(qCountTrailingZeroBits(starts) / 8);
            facts.wheel_part = wheel_word_at(f, at);
        }
    }
    return facts;
}
#endif

bool is_id_char(char f)
{
    return (f >= 'a' && f <= 'z') || (f >= '0' && f <= '9') || f == '_' || f == '+' || f == '.' || f == '-';
}

// Bike graphics "<bike id>-<graphics>": where the bike id ends, or -1. The id is a letter, then
// letters, digits and _ + . -, ending in a year mark (v20 and two digits, or 20 and two digits
// in parentheses), with "-" and at least one character after it; of several year marks the
// last one that allows this ends it (the id's leading part is greedy).
qsizetype bike_id_end(QByteArrayView f)
{
    const qsizetype n = f.size();
    if (n == 0 || f[0] < 'a' || f[0] > 'z')
        return -1;
    qsizetype run = 1;
    while (run < n && is_id_char(f[run]))
        ++run;
    const auto graphics_follow = [&](qsizetype end) { return end + 1 < n && f[end] == '-'; };
    // A year in parentheses can only come right after the whole run of id characters.
    if (run + 6 <= n && f[run] == '(' && f[run + 1] == '2' && f[run + 2] == '0' && is_digit(f[run + 3]) &&
        is_digit(f[run + 4]) && f[run + 5] == ')' && graphics_follow(run + 6))
        return run + 6;
    for (qsizetype v = run - 5; v >= 1; --v)
        if (f[v] == 'v' && f[v + 1] == '2' && f[v + 2] == '0' && is_digit(f[v + 3]) && is_digit(f[v + 4]) &&
            graphics_follow(v + 5))
            return v + 5;
    return -1;
}

// The length of a texture name's stem: -1 when the name is no texture (".png" or ".png.scram",
// tested on the folded name) or its stem ends in a map suffix (tested on the lowered name).
// With ascii, folded and lowered are an ASCII name as read, whose letters are lower-cased here.
qsizetype texture_stem(QByteArrayView folded, QByteArrayView lowered, bool ascii = false)
{
    const auto load = [ascii](QByteArrayView f, qsizetype end) {
        const quint64 w = last_word(f, end);
        return ascii ? lower_word(w) : w;
    };
    const qsizetype n = folded.size();
    const quint64 tail = load(folded, n);
    qsizetype stem;
    if (tail == word_of("ng.scram") && (load(folded, n - 8) >> 48) == word_of(".p"))
        stem = n - 10;
    else if ((tail >> 32) == word_of(".png"))
        stem = n - 4;
    else
        return -1;
    const quint64 end = load(lowered, stem);
    const bool map = (end >> 24) == word_of("_norm") || (end >> 24) == word_of("_spec") ||
                     (end >> 16) == word_of("_tnorm") || (end >> 48) == word_of("_n") || (end >> 48) == word_of("_s");
    return map ? -1 : stem;
}

// The four tests on a stem (folded, or ASCII as read; folded by fold() when the tests need
// it), independent of each other; add(set, from, length) takes each name found, as a part of
// the stem. A name (its bytes as read) tested lately is passed over; while names seldom come
// again, a stem that no test can pass costs no lookup.
template <typename Fold, typename Add>
void apply_name_tests(QByteArrayView stem, Fold fold, QByteArrayView name, KitSets& sets, Add add)
{
    const qsizetype n = stem.size();
    const bool looked_up = sets.tested.mostly_found();
    if (looked_up && !sets.tested.first_time(name))
        return;
    const StemFacts facts = stem_facts(stem);
    if ((!facts.dash && !facts.wheel_part) || (!looked_up && !sets.tested.first_time(name)))
        return;
    const QByteArrayView folded = fold();
    if (facts.dash) {
        const qsizetype id_end = bike_id_end(folded);
        if (id_end > 0) {
            add(sets.bike, 0, id_end);
            add(sets.bike_texture, id_end + 1, n - id_end - 1);
        }
        if (const qsizetype gear = prefix_length(folded, true, "rider_body-", "rider_gear-"))
            add(sets.rider_texture, gear, n - gear);
        if (const qsizetype helmet = prefix_length(folded, true, "rider_head-", "head-", "helmet-"))
            add(sets.head_texture, helmet, n - helmet);
    }
    if (facts.wheel_part) {
        const qsizetype cut =
            prefix_length(folded, false, "wheel-", "wheel_", "wheels-", "wheels_", "rim-", "rim_", "rims-", "rims_");
        add(sets.wheel_texture, cut, n - cut);
    }
}

// A name of other than ASCII bytes: decoded first, since a few letters outside ASCII match the
// tests' letters when case is ignored.
void add_decoded_texture(KitSets& sets, QByteArrayView bytes)
{
    const QString name = decode_utf8_lenient(bytes.toByteArray(), false);
    QByteArray lowered;
    const QByteArray folded = fold_for_tests(name, &lowered);
    const qsizetype stem_size = texture_stem(folded, lowered);
    if (stem_size < 0)
        return;
    const QStringView stem = QStringView(name).first(stem_size);
    const QByteArrayView folded_stem = QByteArrayView(folded).first(stem_size);
    apply_name_tests(folded_stem, [&] { return folded_stem; }, bytes, sets,
                     [&](NameSet& set, qsizetype from, qsizetype length) {
        set.add(stem.sliced(from, length).toString());
    });
}

// Copies ASCII bytes with their letters lower-cased, eight at a time (out takes up to seven
// bytes more).
void ascii_lower(QByteArrayView bytes, char* out)
{
    for (qsizetype i = 0; i < bytes.size(); i += 8) {
        const quint64 x = lower_word(word_at(bytes, i));
        std::memcpy(out + i, &x, 8);
    }
}

// Files a texture's name under every kind of content that its name says it is. An ASCII name
// is tested on its own bytes, its stem lower-cased into the scan's buffer only when the tests
// look at it.
void add_texture(KitSets& sets, QByteArrayView name, bool ascii, char* lowered)
{
    if (!ascii) {
        add_decoded_texture(sets, name);
        return;
    }
    const qsizetype stem_size = texture_stem(name, name, true);
    if (stem_size < 0)
        return;
    const QByteArrayView stem = name.first(stem_size);
    const auto fold = [&] {
        ascii_lower(stem, lowered);
        return QByteArrayView(lowered, stem_size);
    };
    apply_name_tests(stem, fold, name, sets,
                     [&](NameSet& set, qsizetype from, qsizetype length) { set.add(name.sliced(from, length)); });
}

// True when the path's last three bytes could end ".png" or ".png.scram": no other character
// folds to those letters, so the rest of the line need not be looked at.
bool may_be_texture(QByteArrayView name)
{
    if (name.size() < 4)
        return false;
    // Setting bit 5 lower-cases an ASCII letter and gives no other byte a letter's value.
    quint32 tail = 0;
    std::memcpy(&tail, name.data() + name.size() - 4, 4);
    tail = (tail >> 8) | 0x202020U;
    return (tail == static_cast<quint32>(word_of("png"))) | (tail == static_cast<quint32>(word_of("ram")));
}

// Reads one archive's filename table. Any failure ends this archive only; what it gave stays.
void scan_archive(const QString& path, KitSets& sets, std::vector<char>& table_buffer, char* lowered)
{
    // Non-blocking so that a pipe named like an archive can't stall the scan.
    platform::Failure failure;
    platform::File file = platform::File::open_read(os_path(path), platform::File::Pipes::never_wait, failure);
    if (failure)
        return;
    if (file.is_regular()) {
        TableReader reader(file, table_buffer);
        for (int count = 0; count < MAX_TABLE_LINES && reader.pos() < MAX_TABLE_START; ++count) {
            QByteArrayView line = reader.read_line(MAX_LINE_BYTES);
            if (line.isEmpty() || !line.endsWith('\n'))
                break;
            while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r'))
                line.chop(1);
            const std::optional<QByteArrayView> stored = stored_path(line);
            if (!stored)
                break;
            if (!may_be_texture(*stored))
                continue;
            const FileName where = file_name(*stored);
            const QByteArrayView name = stored->sliced(where.start);
            if (name.size() >= 4)
                add_texture(sets, name, where.ascii, lowered);
        }
    }
}

} // namespace

const QSet<QString> STOCK_BIKES = {
    QStringLiteral("125sx"), QStringLiteral("250sx(2012)"), QStringLiteral("250sxf(2009)"),
    QStringLiteral("250sxf(2013)"), QStringLiteral("250sxf(2016)"), QStringLiteral("250sxf(2017)"),
    QStringLiteral("250sxf(2018)"), QStringLiteral("350sxf(2011)"), QStringLiteral("350sxf(2013)"),
    QStringLiteral("350sxf(2017)"), QStringLiteral("450sxf(2011)"), QStringLiteral("450sxf(2013)"),
    QStringLiteral("450sxf(2016)"), QStringLiteral("450sxf(2017)"), QStringLiteral("450sxf(2018)"),
    QStringLiteral("cr125"), QStringLiteral("cr250(2007)"), QStringLiteral("crf250(2007)"),
    QStringLiteral("crf250(2008)"), QStringLiteral("crf250(2009)"), QStringLiteral("crf250(2013)"),
    QStringLiteral("crf250(2016)"), QStringLiteral("crf250(2017)"), QStringLiteral("crf250(2018)"),
    QStringLiteral("crf450(2011)"), QStringLiteral("crf450(2013)"), QStringLiteral("crf450(2016)"),
    QStringLiteral("crf450(2017)"), QStringLiteral("crf450(2018)"), QStringLiteral("fc250(2017)"),
    QStringLiteral("fc250(2018)"), QStringLiteral("fc450(2017)"), QStringLiteral("fc450(2018)"),
    QStringLiteral("kx125"), QStringLiteral("kx250(2006)"), QStringLiteral("kx250f(2007)"),
    QStringLiteral("kx250f(2008)"), QStringLiteral("kx250f(2009)"), QStringLiteral("kx250f(2013)"),
    QStringLiteral("kx250f(2016)"), QStringLiteral("kx250f(2017)"), QStringLiteral("kx250f(2018)"),
    QStringLiteral("kx450f(2011)"), QStringLiteral("kx450f(2013)"), QStringLiteral("kx450f(2016)"),
    QStringLiteral("kx450f(2017)"), QStringLiteral("kx450f(2018)"), QStringLiteral("rm125"),
    QStringLiteral("rm250(2008)"), QStringLiteral("rmz250(2007)"), QStringLiteral("rmz250(2008)"),
    QStringLiteral("rmz250(2009)"), QStringLiteral("rmz250(2013)"), QStringLiteral("rmz250(2016)"),
    QStringLiteral("rmz250(2017)"), QStringLiteral("rmz250(2018)"), QStringLiteral("rmz450(2011)"),
    QStringLiteral("rmz450(2013)"), QStringLiteral("rmz450(2016)"), QStringLiteral("rmz450(2017)"),
    QStringLiteral("rmz450(2018)"), QStringLiteral("rs50cr"), QStringLiteral("rs50kx"), QStringLiteral("rs50rm"),
    QStringLiteral("rs50yz"), QStringLiteral("yz125"), QStringLiteral("yz250(2012)"), QStringLiteral("yz250f(2007)"),
    QStringLiteral("yz250f(2008)"), QStringLiteral("yz250f(2009)"), QStringLiteral("yz250f(2013)"),
    QStringLiteral("yz250f(2016)"), QStringLiteral("yz250f(2017)"), QStringLiteral("yz250f(2018)"),
    QStringLiteral("yz250f_se(2006)"), QStringLiteral("yz450f(2011)"), QStringLiteral("yz450f(2013)"),
    QStringLiteral("yz450f(2016)"), QStringLiteral("yz450f(2017)"), QStringLiteral("yz450f(2018)"),
};

const QRegularExpression& BIKE_ID()
{
    static const QRegularExpression re(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-z][a-z0-9_+.-]*(?:(?:\\(\\d{4}\\)|v\\d{4}))?")),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

QStringList archives()
{
    const Locations& where = locations();
    QStringList found;
    for (const QString& folder : {where.GAME, where.USER}) {
        if (!QFileInfo(folder).isDir())
            continue;
        const QDir dir(QDir::cleanPath(folder));
        const QStringList names =
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
        for (const QString& name : names)
            if (name.endsWith(QLatin1String(".saf"), Qt::CaseInsensitive))
                found.append(dir.filePath(name));
    }
    found.removeDuplicates();
    // Windows compares paths without regard to letter case; exact order breaks ties. Each path
    // is folded once, not at every comparison.
    std::vector<std::pair<QString, QString>> keyed;
    keyed.reserve(static_cast<size_t>(found.size()));
    for (const QString& path : found)
        keyed.emplace_back(casefold(path), path);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? codepoint_less(a.first, b.first) : codepoint_less(a.second, b.second);
    });
    QStringList sorted;
    sorted.reserve(found.size());
    for (auto& [folded, path] : keyed)
        sorted.append(std::move(path));
    return sorted;
}

QSet<QString> local_bike_catalog()
{
    QSet<QString> ids = STOCK_BIKES;
    const QString path = locations().BIKE_CATALOG;
    if (!QFileInfo(path).isFile())
        return ids;
    for (const TextLine& line : split_lines(decode_utf8_lenient(read_file_bytes(path), true))) {
        const QString id = utrim(line.text);
        if (id.isEmpty() || id.startsWith(QLatin1Char('#')))
            continue;
        if (BIKE_ID().match(id).hasMatch())
            ids.insert(id);
    }
    return ids;
}

ContentCatalog scan_content()
{
    ContentCatalog catalog;
    for (const Field& f : KIT)
        catalog[f.key];
    QSet<QString> bikes;
    try {
        bikes = local_bike_catalog();
    } catch (const OsError&) {
        // A catalogue that exists but can't be read counts as absent: start-up goes on.
        bikes = STOCK_BIKES;
    }
    catalog[QStringLiteral("bike")].unite(bikes);
    // Each scan its own seed, so that no names can be chosen to crowd the sets' slots.
    const quint64 seed = QRandomGenerator::global()->generate64();
    KitSets sets{NameSet(catalog[QStringLiteral("bike")], seed),
                 NameSet(catalog[QStringLiteral("bike_texture")], seed),
                 NameSet(catalog[QStringLiteral("wheel_texture")], seed),
                 NameSet(catalog[QStringLiteral("rider_texture")], seed),
                 NameSet(catalog[QStringLiteral("head_texture")], seed), TestedNames(seed)};
    std::vector<char> table_buffer(TABLE_BUFFER);
    // A name's stem lowered, with room for whole words.
    std::vector<char> lowered(MAX_LINE_BYTES + SPARE);
    for (const QString& path : archives())
        scan_archive(path, sets, table_buffer, lowered.data());
    for (NameSet* set : {&sets.bike, &sets.bike_texture, &sets.wheel_texture, &sets.rider_texture, &sets.head_texture})
        set->finish();
    return catalog;
}

quint64 archive_bytes_read()
{
    return bytes_read.load(std::memory_order_relaxed);
}
