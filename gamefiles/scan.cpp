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
#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>

namespace {

// Only the leading filename table holds names; these bounds keep the packed data unread.
constexpr int MAX_TABLE_LINES = 50000;
constexpr qint64 MAX_TABLE_START = 4194304; // no line is read that starts here or later
constexpr qsizetype MAX_LINE_BYTES = 4096;
constexpr qsizetype READ_CHUNK = 8192;

std::atomic<quint64> bytes_read{0};

// Reads an archive's leading lines through a small buffer, never further than one line past
// the table's bound, and counts every byte it takes from the file.
class TableReader {
public:
    explicit TableReader(platform::File& file) : file_(file) { buf_.reserve(READ_CHUNK + MAX_LINE_BYTES); }

    // Where the next line starts in the file.
    qint64 pos() const { return file_pos_ - (buf_.size() - start_); }

    // The next line up to and including its LF, or at most max bytes, or what is left at the
    // end of the file (empty there or after a read error). Valid until the next call.
    QByteArrayView read_line(qsizetype max)
    {
        for (;;) {
            const qsizetype avail = buf_.size() - start_;
            const char* head = buf_.constData() + start_;
            const void* lf = std::memchr(head, '\n', static_cast<size_t>(qMin(avail, max)));
            qsizetype len = -1;
            if (lf)
                len = static_cast<const char*>(lf) - head + 1;
            else if (avail >= max)
                len = max;
            else if (!fill())
                len = buf_.size() - start_; // the rest of the file, maybe nothing
            if (len >= 0) {
                const char* line = buf_.constData() + start_;
                start_ += len;
                return QByteArrayView(line, len);
            }
        }
    }

private:
    // Appends the next chunk; false at the end of the file, on an error or at the read bound.
    bool fill()
    {
        buf_.remove(0, start_);
        start_ = 0;
        const qint64 room = MAX_TABLE_START + MAX_LINE_BYTES - file_pos_;
        if (eof_ || room <= 0) {
            eof_ = true;
            return false;
        }
        const qsizetype want = static_cast<qsizetype>(qMin<qint64>(READ_CHUNK, room));
        const qsizetype old = buf_.size();
        buf_.resize(old + want);
        platform::Failure failure;
        const std::int64_t n = file_.read(buf_.data() + old, static_cast<size_t>(want), failure);
        buf_.resize(old + (n > 0 ? static_cast<qsizetype>(n) : 0));
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        file_pos_ += n;
        bytes_read.fetch_add(static_cast<quint64>(n), std::memory_order_relaxed);
        return true;
    }

    platform::File& file_;
    QByteArray buf_;
    qsizetype start_ = 0;
    qint64 file_pos_ = 0;
    bool eof_ = false;
};

bool is_ascii_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The stored path of a table line (its breaks already removed): ASCII digits, ASCII white
// space, then at least one more byte. None when the line has another form.
std::optional<QByteArrayView> stored_path(QByteArrayView line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9')
        ++i;
    if (i == 0)
        return std::nullopt;
    const qsizetype spaces_from = i;
    while (i < line.size() && is_ascii_space(line[i]))
        ++i;
    if (i == spaces_from)
        return std::nullopt;
    if (i == line.size()) {
        // Only white space follows the digits: the path is its last byte, given at least two.
        if (i - spaces_from < 2)
            return std::nullopt;
        --i;
    }
    return line.sliced(i);
}

// The catalogue's five sets, looked up once per scan.
struct KitSets {
    QSet<QString>& bike;
    QSet<QString>& bike_texture;
    QSet<QString>& wheel_texture;
    QSet<QString>& rider_texture;
    QSet<QString>& head_texture;
};

void add_name(QSet<QString>& names, QStringView name)
{
    // A name that holds a line break could add lines to a setup or the game's config; an empty
    // one ("wheel-.png" once its prefix is cut) is no choice at all.
    QString text = name.toString();
    if (!text.isEmpty() && !has_line_break(text))
        names.insert(std::move(text));
}

// True when text ends in suffix once lower-cased. Only ASCII letters lower-case to the
// suffixes' letters, so lowering ASCII alone gives the same answer.
bool lower_ends_with(QStringView text, QLatin1String suffix)
{
    if (text.size() < suffix.size())
        return false;
    const qsizetype from = text.size() - suffix.size();
    for (qsizetype i = 0; i < suffix.size(); ++i) {
        const char16_t c = text.at(from + i).unicode();
        const char16_t lower = c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
        if (lower != static_cast<unsigned char>(suffix.at(i).toLatin1()))
            return false;
    }
    return true;
}

// The name for the case-insensitive tests, one byte per UTF-16 unit: what each unit matches
// when letter case is ignored. Only ASCII letters, U+017F (long s) and U+212A (Kelvin sign)
// match the tests' ASCII letters; every other unit matches nothing and becomes 0x80.
QByteArray fold_for_tests(QStringView name)
{
    QByteArray folded(name.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        char f = '\x80';
        if (c < 0x80)
            f = static_cast<char>(c >= u'A' && c <= u'Z' ? c + 32 : c);
        else if (c == 0x017F)
            f = 's';
        else if (c == 0x212A)
            f = 'k';
        folded[i] = f;
    }
    return folded;
}

// The length of the first of the prefixes that the folded stem starts with (and, when
// need_rest, that leaves something after it); 0 when none does.
qsizetype prefix_length(QByteArrayView folded, std::initializer_list<const char*> prefixes, bool need_rest = true)
{
    for (const char* prefix : prefixes) {
        const QByteArrayView p(prefix);
        if (folded.size() >= p.size() + (need_rest ? 1 : 0) && folded.startsWith(p))
            return p.size();
    }
    return 0;
}

bool is_digit(char f)
{
    return f >= '0' && f <= '9';
}

bool is_id_char(char f)
{
    return (f >= 'a' && f <= 'z') || is_digit(f) || f == '_' || f == '+' || f == '.' || f == '-';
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

// Files a texture's name under every kind of content that its name says it is; all four
// tests apply independently.
void add_texture(const KitSets& sets, const QString& name)
{
    const QByteArray folded_name = fold_for_tests(name);
    qsizetype stem_size;
    if (folded_name.endsWith(".png.scram"))
        stem_size = name.size() - 10;
    else if (folded_name.endsWith(".png"))
        stem_size = name.size() - 4;
    else
        return;
    const QStringView stem = QStringView(name).left(stem_size);
    for (const char* map : {"_norm", "_spec", "_tnorm", "_n", "_s"})
        if (lower_ends_with(stem, QLatin1String(map)))
            return;
    const QByteArrayView folded = QByteArrayView(folded_name).first(stem_size);

    const qsizetype id_end = bike_id_end(folded);
    if (id_end > 0) {
        add_name(sets.bike, stem.left(id_end));
        add_name(sets.bike_texture, stem.mid(id_end + 1));
    }
    if (const qsizetype gear = prefix_length(folded, {"rider_body-", "rider_gear-"}))
        add_name(sets.rider_texture, stem.mid(gear));
    if (const qsizetype helmet = prefix_length(folded, {"rider_head-", "head-", "helmet-"}))
        add_name(sets.head_texture, stem.mid(helmet));
    if (folded.contains("wheel") || folded.contains("rim") || folded.contains("hub") || folded.contains("spoke")) {
        const qsizetype cut =
            prefix_length(folded, {"wheel-", "wheel_", "wheels-", "wheels_", "rim-", "rim_", "rims-", "rims_"}, false);
        add_name(sets.wheel_texture, stem.mid(cut));
    }
}

// A stored name as text: UTF-8 with invalid sequences replaced (plain ASCII needs no decoder).
QString decode_name(QByteArrayView bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return decode_utf8_lenient(bytes.toByteArray(), false);
    return QString::fromLatin1(bytes);
}

// True when the name's last three bytes could end ".png" or ".png.scram": no other character
// folds to those letters, so the rest of the line need not be decoded.
bool may_be_texture(QByteArrayView name)
{
    if (name.size() < 4)
        return false;
    const QByteArrayView tail = name.last(3);
    return tail.compare("png", Qt::CaseInsensitive) == 0 || tail.compare("ram", Qt::CaseInsensitive) == 0;
}

// Reads one archive's filename table. Any failure ends this archive only; what it gave stays.
void scan_archive(const QString& path, const KitSets& sets)
{
    // Non-blocking so that a pipe named like an archive can't stall the scan.
    platform::Failure failure;
    platform::File file = platform::File::open_read(os_path(path), platform::File::Pipes::never_wait, failure);
    if (failure)
        return;
    if (file.is_regular()) {
        TableReader reader(file);
        for (int count = 0; count < MAX_TABLE_LINES && reader.pos() < MAX_TABLE_START; ++count) {
            QByteArrayView line = reader.read_line(MAX_LINE_BYTES);
            if (line.isEmpty() || !line.endsWith('\n'))
                break;
            while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r'))
                line.chop(1);
            const std::optional<QByteArrayView> stored = stored_path(line);
            if (!stored)
                break;
            // Folders end at "\" or "/"; neither byte occurs inside a UTF-8 sequence.
            qsizetype cut = stored->size();
            while (cut > 0 && stored->at(cut - 1) != '/' && stored->at(cut - 1) != '\\')
                --cut;
            const QByteArrayView name = stored->sliced(cut);
            if (may_be_texture(name))
                add_texture(sets, decode_name(name));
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
    // Windows compares paths without regard to letter case; exact order breaks ties.
    std::sort(found.begin(), found.end(), [](const QString& a, const QString& b) {
        const QString fa = casefold(a), fb = casefold(b);
        return fa != fb ? codepoint_less(fa, fb) : codepoint_less(a, b);
    });
    return found;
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
    const KitSets sets{catalog[QStringLiteral("bike")], catalog[QStringLiteral("bike_texture")],
                       catalog[QStringLiteral("wheel_texture")], catalog[QStringLiteral("rider_texture")],
                       catalog[QStringLiteral("head_texture")]};
    sets.bike.unite(bikes);
    for (const QString& path : archives())
        scan_archive(path, sets);
    return catalog;
}

quint64 archive_bytes_read()
{
    return bytes_read.load(std::memory_order_relaxed);
}
