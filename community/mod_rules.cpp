/*
 * Holds the rules for published mods: search patterns, titles, download links, storage paths and
 * local file names. Links go through strict_url and is_plain_https, whether they are being
 * published or opened. Names for downloaded files are built from the title by mod_file_stem,
 * joined to a suffix and tested by is_plain_file_name. Checks on typed input answer with false or
 * no value, while those on links to open, storage paths and folder joins throw ValueError.
 */
#include "community/mod_rules.h"

#include "community/community_rules.h"

#include "gamefiles/errors.h"
#include "gamefiles/setupfile.h"
#include "gamefiles/text.h"

#include <QChar>
#include <QVector>
#include <algorithm>

// Takes a whole code point, so callers convert with toUcs4() first. Besides control characters
// such as tab it counts the separators U+2028 and U+2029, which Unicode puts in categories of
// their own.
bool is_control(char32_t c)
{
    const auto category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph || is_line_break(c);
}

namespace {

constexpr qsizetype MAX_LINK_LENGTH = 2048;

// The URL parts of a link, parsed strictly so that spaces and stray characters are refused
// instead of being quietly encoded into something else.
QUrl strict_url(const QString& link)
{
    return QUrl(link, QUrl::StrictMode);
}

// https with a host, no credentials (even an empty "@") and no port but 443.
bool is_plain_https(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && !url.host().isEmpty() &&
           url.userName().isEmpty() && url.password().isEmpty() && !url.authority().contains(QLatin1Char('@')) &&
           (url.port() == -1 || url.port() == 443);
}

} // namespace

// The check joins letters across spaces, so a word here must not arise from the end of one
// ordinary word and the start of the next ("Class Holeshot", "Push It", "Arizona Zip",
// "Therapist", "Kawasaki Kevlar", "Chris Lutz", "Salt Water"); short words that do are left out
// or listed in a longer form only.
const QStringList BLOCKED_WORDS = {
    QStringLiteral("fuck"),       QStringLiteral("cunt"),        QStringLiteral("nigger"),
    QStringLiteral("nigga"),      QStringLiteral("faggot"),      QStringLiteral("whore"),
    QStringLiteral("retard"),     QStringLiteral("bastard"),     QStringLiteral("pussy"),
    QStringLiteral("porn"),       QStringLiteral("hitler"),      QStringLiteral("siegheil"),
    QStringLiteral("wanker"),     QStringLiteral("dildo"),       QStringLiteral("jizz"),
    QStringLiteral("bullshit"),   QStringLiteral("shithead"),    QStringLiteral("shitty"),
    QStringLiteral("sonofabitch"), QStringLiteral("cocksucker"), QStringLiteral("dumbass"),
    QStringLiteral("arsehole"),
};

std::optional<QString> mod_search_pattern(const QString& search)
{
    QString text = utrim(search);
    text.remove(QLatin1Char('%'));
    text.remove(QLatin1Char(','));
    text.remove(QLatin1Char('*'));
    // The cut comes before like_literal doubles the backslashes, so it cannot split an escaped
    // pair; the pattern itself may therefore exceed 80 characters. The empty test comes after the
    // removals, so a search of "%*" gives no pattern.
    text = code_point_left(text, 80);
    if (text.isEmpty())
        return std::nullopt;
    return QLatin1Char('%') + like_literal(text) + QLatin1Char('%');
}

std::optional<QString> mod_title_in_bounds(const QString& field)
{
    const QString title = utrim(field);
    // Counted after trimming and in code points: "  ab  " has length 2 and is refused, and an
    // emoji of one code point counts once.
    const qsizetype length = code_point_count(title);
    if (length < 3 || length > 80)
        return std::nullopt;
    return title;
}

// Reduces the title to lower-case ASCII letters and digits, then looks for each word anywhere in
// it: "Bull-Shit" becomes "bullshit" and matches. Entries in BLOCKED_WORDS must be lower-case
// without spaces or punctuation, or they can never match.
bool has_blocked_word(const QString& title)
{
    QString letters;
    for (const QChar c : title.toLower()) {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))
            letters += c;
    }
    for (const QString& word : BLOCKED_WORDS)
        if (letters.contains(word))
            return true;
    return false;
}

bool is_publishable_link(const QString& link)
{
    if (link.isEmpty() || code_point_count(link) > MAX_LINK_LENGTH)
        return false;
    const QUrl url = strict_url(link);
    if (!url.isValid() || !is_plain_https(url))
        return false;
    // "localhost." is the same host as "localhost".
    QString host = url.host().toLower();
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    // The leading dot in ".local" limits the test to a whole last label: "printer.local" is
    // refused, "mylocal" is not.
    return host != QLatin1String("localhost") && !host.endsWith(QLatin1String(".local"));
}

QString link_host_text(const QUrl& url)
{
    // host() can return an international name in its own script, while EncodeUnicode gives the
    // ASCII form. When they differ both are shown, as in "bücher.de (xn--bcher-kva.de)", which
    // makes look-alike letters visible.
    const QString readable = url.host().toLower();
    const QString ascii = url.host(QUrl::EncodeUnicode).toLower();
    return readable == ascii ? readable : readable + QStringLiteral(" (") + ascii + QLatin1Char(')');
}

// Applies strict parsing and the https rule only; the length and local-host tests belong to
// is_publishable_link.
QUrl external_mod_link(const QString& link)
{
    const QUrl url = strict_url(link);
    if (!url.isValid())
        throw ValueError(url.errorString());
    if (!is_plain_https(url))
        throw ValueError(QStringLiteral("Invalid external download link."));
    return url;
}

QString stored_mod_suffix(const QString& storage_path)
{
    // Either slash can end the folder part. With neither present both searches give -1, and mid(0)
    // keeps the whole text.
    const qsizetype slash = std::max(storage_path.lastIndexOf(QLatin1Char('/')), storage_path.lastIndexOf(QLatin1Char('\\')));
    const QString last = storage_path.mid(slash + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // The suffix keeps its dot and is lower-cased: "mods/Track.V2.ZIP" gives ".zip". A name
    // without a dot gives an empty suffix, which the list below refuses.
    const QString suffix = dot < 0 ? QString() : last.mid(dot).toLower();
    static const QStringList allowed = {QStringLiteral(".saf"), QStringLiteral(".zip"), QStringLiteral(".png"),
                                        QStringLiteral(".jpg"), QStringLiteral(".jpeg")};
    if (!allowed.contains(suffix))
        throw ValueError(QStringLiteral("Unsupported mod format."));
    return suffix;
}

void check_storage_path(const QString& storage_path)
{
    bool usable = !storage_path.isEmpty();
    // split keeps empty parts, so a leading, trailing or doubled slash is refused along with "."
    // and "..".
    for (const QString& part : storage_path.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            usable = false;
    for (const char32_t c : storage_path.toUcs4())
        if (is_control(c))
            usable = false;
    if (!usable)
        throw ValueError(QStringLiteral("Invalid stored mod path."));
}

QString mod_file_stem(const QString& title)
{
    QString stem;
    // Each code point adds exactly one character, so an emoji becomes a single "_" and the size
    // test below caps the stem at 65.
    for (const char32_t c : title.toUcs4()) {
        const bool kept = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') ||
                          c == U' ' || c == U'_' || c == U'.' || c == U'-';
        stem += kept ? QChar(static_cast<char16_t>(c)) : QLatin1Char('_');
        if (stem.size() == 65)
            break;
    }
    const auto trimmed = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('.'); };
    // Trimming follows the cut, because the cut itself can leave a space or dot at the end. "MX:
    // Pro!." becomes "MX_ Pro_", and a title of only dots and spaces ends up empty and takes the
    // fallback.
    qsizetype start = 0;
    qsizetype end = stem.size();
    while (start < end && trimmed(stem.at(start)))
        ++start;
    while (end > start && trimmed(stem.at(end - 1)))
        --end;
    stem = stem.mid(start, end - start);
    return stem.isEmpty() ? QStringLiteral("community_mod") : stem;
}

QString mod_file_name(const QString& title, const QString& suffix)
{
    const QString name = mod_file_stem(title) + suffix;
    // The name is tested again with its suffix on, as the stem's character rules alone don't
    // decide what safe_filename accepts.
    return is_plain_file_name(name) ? name : QStringLiteral("community_mod") + suffix;
}

bool is_plain_file_name(const QString& name)
{
    // Kept in a variable so that both iterators below come from the same list; two toUcs4() calls
    // would give iterators of two different ones.
    const QList<uint> code_points = name.toUcs4();
    return safe_filename(name) &&
           std::none_of(code_points.cbegin(), code_points.cend(), [](uint c) { return is_control(c); });
}

QString file_in_folder(const QString& folder, const QString& name)
{
    // Only the name is checked; the folder is used as the caller gives it.
    if (!is_plain_file_name(name))
        throw ValueError(QStringLiteral("Unusable file name: ") + name);
    return folder + QLatin1Char('/') + name;
}
