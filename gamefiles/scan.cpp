#include "gamefiles/scan.h"

#include "gamefiles/errors.h"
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
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only the leading filename table holds names; these bounds keep the packed data unread.
constexpr int MAX_TABLE_LINES = 50000;
constexpr qint64 MAX_TABLE_START = 4194304; // no line is read that starts here or later
constexpr qsizetype MAX_LINE_BYTES = 4096;
constexpr qsizetype READ_CHUNK = 8192;

std::atomic<quint64> bytes_read{0};

// The name tests are case-insensitive and may meet any character but LF.
QRegularExpression name_test(const char* text)
{
    return QRegularExpression(QString::fromLatin1(text), QRegularExpression::CaseInsensitiveOption |
                                                             QRegularExpression::DotMatchesEverythingOption);
}

// Reads an archive's leading lines through a small buffer, never further than one line past
// the table's bound, and counts every byte it takes from the file.
class TableReader {
public:
    explicit TableReader(int fd) : fd_(fd) { buf_.reserve(READ_CHUNK + MAX_LINE_BYTES); }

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
        ssize_t n;
        do {
            n = ::read(fd_, buf_.data() + old, static_cast<size_t>(want));
        } while (n < 0 && errno == EINTR);
        buf_.resize(old + (n > 0 ? static_cast<qsizetype>(n) : 0));
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        file_pos_ += n;
        bytes_read.fetch_add(static_cast<quint64>(n), std::memory_order_relaxed);
        return true;
    }

    int fd_;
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

void add_name(ContentCatalog& catalog, const QString& key, const QString& name)
{
    // A name that holds a line break could add lines to a setup or the game's config.
    if (!has_line_break(name))
        catalog[key].insert(name);
}

// Files a texture's name under every kind of content that its name says it is.
void add_texture(ContentCatalog& catalog, const QString& name)
{
    QString stem;
    if (name.endsWith(QLatin1String(".png.scram"), Qt::CaseInsensitive))
        stem = name.chopped(10);
    else if (name.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
        stem = name.chopped(4);
    else
        return;
    const QString lower = stem.toLower();
    for (const char* map : {"_norm", "_spec", "_tnorm", "_n", "_s"})
        if (lower.endsWith(QLatin1String(map)))
            return;

    // The three prefixed forms all need a "-".
    if (stem.contains(QLatin1Char('-'))) {
        static const QRegularExpression graphics_form =
            name_test("\\A([a-z][a-z0-9_+.-]*(?:v20\\d\\d|\\(20\\d\\d\\)))-(.+)\\z");
        static const QRegularExpression gear_form = name_test("\\Arider_(?:body|gear)-(.+)\\z");
        static const QRegularExpression helmet_form = name_test("\\A(?:rider_head|head|helmet)-(.+)\\z");
        const auto graphics = graphics_form.match(stem);
        if (graphics.hasMatch()) {
            add_name(catalog, QStringLiteral("bike"), graphics.captured(1));
            add_name(catalog, QStringLiteral("bike_texture"), graphics.captured(2));
        }
        const auto gear = gear_form.match(stem);
        if (gear.hasMatch())
            add_name(catalog, QStringLiteral("rider_texture"), gear.captured(1));
        const auto helmet = helmet_form.match(stem);
        if (helmet.hasMatch())
            add_name(catalog, QStringLiteral("head_texture"), helmet.captured(1));
    }
    static const QRegularExpression wheel_word = name_test("wheel|rim|hub|spoke");
    static const QRegularExpression wheel_prefix = name_test("\\A(?:wheel|wheels|rim|rims)[-_]");
    if (wheel_word.match(stem).hasMatch()) {
        const auto prefix = wheel_prefix.match(stem);
        add_name(catalog, QStringLiteral("wheel_texture"), prefix.hasMatch() ? stem.mid(prefix.capturedEnd()) : stem);
    }
}

// Reads one archive's filename table. Any failure ends this archive only; what it gave stays.
void scan_archive(const QString& path, ContentCatalog& catalog)
{
    // Non-blocking so that a pipe named like an archive can't stall the scan.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        TableReader reader(fd);
        for (int count = 0; count < MAX_TABLE_LINES && reader.pos() < MAX_TABLE_START; ++count) {
            QByteArrayView line = reader.read_line(MAX_LINE_BYTES);
            if (line.isEmpty() || !line.endsWith('\n'))
                break;
            while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r'))
                line.chop(1);
            const std::optional<QByteArrayView> stored = stored_path(line);
            if (!stored)
                break;
            QString name = decode_utf8_lenient(stored->toByteArray(), false);
            name.replace(QLatin1Char('\\'), QLatin1Char('/'));
            add_texture(catalog, name.mid(name.lastIndexOf(QLatin1Char('/')) + 1));
        }
    }
    ::close(fd);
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
    catalog[QStringLiteral("bike")].unite(bikes);
    for (const QString& path : archives())
        scan_archive(path, catalog);
    return catalog;
}

quint64 archive_bytes_read()
{
    return bytes_read.load(std::memory_order_relaxed);
}
