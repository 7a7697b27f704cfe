/*
 * Turns bytes into text and gives the other code one set of rules for lines, white space, case and
 * order. Both decoders walk the bytes through utf8_step and differ in what they do with a fault:
 * the lenient one substitutes a character and goes on, the strict one stops and describes it. The
 * rest works on UTF-16 units, and the code point helpers treat a surrogate pair as one character.
 * The functions share no state, so they can be called in any order.
 */
#include "gamefiles/text.h"

#include <QList>
#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace {

// Where a UTF-8 sequence breaks off, and why (the reason goes into the failure text).
struct Utf8Fault {
    qsizetype start;
    // At least 1 for each fault, which is what moves the lenient decoder forward.
    qsizetype length; // bytes of the maximal invalid subsequence
    const char* reason;
};

// Length of a valid sequence at i, or the fault that stops it.
// Follows the "maximal subpart" rule: a fault covers the lead byte and the
// continuation bytes that were still valid.
qsizetype utf8_step(const unsigned char* p, qsizetype n, qsizetype i, char32_t& out, Utf8Fault& fault)
{
    const unsigned char b0 = p[i];
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    // The lead byte sets how many continuation bytes follow and the range allowed for the first of
    // them. E2 82 AC, for example, starts with cp 2, becomes 0x82 after the second byte and 0x20AC
    // after the third.
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        // The narrowed second byte shuts out overlong three-byte forms after E0 and the surrogates
        // U+D800 to U+DFFF after ED.
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        // Here the narrowed range shuts out overlong four-byte forms after F0 and values above
        // U+10FFFF after F4.
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        fault = {i, 1, "invalid start byte"};
        // Zero can't be mistaken for a length, since a valid sequence has at least one byte.
        return 0;
    }
    for (int k = 1; k <= need; ++k) {
        if (i + k >= n) {
            fault = {i, k, "unexpected end of data"};
            return 0;
        }
        const unsigned char b = p[i + k];
        const unsigned char l = k == 1 ? lo : 0x80;
        const unsigned char h = k == 1 ? hi : 0xBF;
        if (b < l || b > h) {
            // The offending byte isn't counted, so decoding resumes at it: E2 41 gives one U+FFFD
            // and then "A".
            fault = {i, k, "invalid continuation byte"};
            return 0;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    out = cp;
    return need + 1;
}

void append_code_point(QString& s, char32_t cp)
{
    if (cp < 0x10000) {
        s.append(QChar(static_cast<char16_t>(cp)));
    } else {
        s.append(QChar(QChar::highSurrogate(cp)));
        s.append(QChar(QChar::lowSurrogate(cp)));
    }
}

} // namespace

bool is_line_break(char32_t c)
{
    switch (c) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

bool has_line_break(const QString& text)
{
    for (const QChar c : text)
        if (is_line_break(c.unicode()))
            return true;
    return false;
}

qsizetype line_break_length(QStringView text, qsizetype i)
{
    const char16_t c = text.at(i).unicode();
    if (!is_line_break(c))
        return 0;
    // The bounds check comes before the look ahead, so a CR at the very end counts as a break of
    // one.
    return c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n' ? 2 : 1;
}

std::vector<TextLine> split_lines(const QString& text)
{
    std::vector<TextLine> lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < n) {
        const qsizetype brk_len = line_break_length(text, i);
        if (brk_len == 0) {
            ++i;
            continue;
        }
        // Text and break together give back the input exactly. "a\r\nb" becomes "a" with CR LF and
        // then "b" with an empty break.
        lines.push_back({text.mid(start, i - start), text.mid(i, brk_len)});
        i += brk_len;
        start = i;
    }
    // A text that ends in a break adds no empty line after it: "a\n" is one line.
    if (start < n)
        lines.push_back({text.mid(start), QString()});
    return lines;
}

bool is_unicode_space(char32_t c)
{
    if ((c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x2028 ||
        c == 0x2029)
        return true;
    if (c == 0xFEFF)
        return false;
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

QStringView utrim(QStringView text)
{
    qsizetype b = 0;
    qsizetype e = text.size();
    // Every white-space character is in the BMP, so UTF-16 units suffice here.
    while (b < e && is_unicode_space(text.at(b).unicode()))
        ++b;
    while (e > b && is_unicode_space(text.at(e - 1).unicode()))
        --e;
    return text.sliced(b, e - b);
}

QString utrim(const QString& text)
{
    const QStringView trimmed = utrim(QStringView(text));
    // When nothing was trimmed the original string is returned, which shares its data instead of
    // copying it.
    return trimmed.size() == text.size() ? text : trimmed.toString();
}

bool starts_with_bom(const QByteArray& bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF");
}

QString decode_utf8_lenient(const QByteArray& bytes, bool skip_bom)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = (skip_bom && starts_with_bom(bytes)) ? 3 : 0;
    QString out;
    // The byte count is an upper bound: no sequence or fault yields more UTF-16 units than it has
    // bytes.
    out.reserve(n - i);
    while (i < n) {
        char32_t cp = 0;
        Utf8Fault fault{};
        const qsizetype len = utf8_step(p, n, i, cp, fault);
        if (len == 0) {
            out.append(QChar(0xFFFD));
            i += fault.length;
        } else {
            append_code_point(out, cp);
            i += len;
        }
    }
    return out;
}

std::optional<QString> decode_utf8_strict(const QByteArray& bytes, bool skip_bom, QString* error)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    const qsizetype offset = (skip_bom && starts_with_bom(bytes)) ? 3 : 0;
    qsizetype i = offset;
    QString out;
    out.reserve(n - i);
    while (i < n) {
        char32_t cp = 0;
        Utf8Fault fault{};
        const qsizetype len = utf8_step(p, n, i, cp, fault);
        if (len == 0) {
            if (error) {
                // Positions count from after a skipped byte-order mark. The test on the first
                // letter picks out "unexpected end of data", so the reason texts in utf8_step
                // can't be reworded freely. For the bytes 61 62 E2 82, pos is 2 and span is 2,
                // which reports positions 2-3.
                const qsizetype pos = fault.start - offset;
                // A cut-off sequence at the end names every byte left.
                const qsizetype span = fault.reason[0] == 'u' ? n - fault.start : 1;
                if (span > 1)
                    *error = QStringLiteral("Not valid UTF-8 text: %1 at positions %2-%3")
                                 .arg(QString::fromLatin1(fault.reason))
                                 .arg(pos)
                                 .arg(pos + span - 1);
                else
                    *error = QStringLiteral("Not valid UTF-8 text: %1 0x%2 at position %3")
                                 .arg(QString::fromLatin1(fault.reason))
                                 .arg(QStringLiteral("%1").arg(p[fault.start], 2, 16, QLatin1Char('0')).toUpper())
                                 .arg(pos);
            }
            return std::nullopt;
        }
        append_code_point(out, cp);
        i += len;
    }
    return out;
}

QString casefold(const QString& text)
{
    if (text.isEmpty())
        return text;
    const auto* src = reinterpret_cast<const UChar*>(text.utf16());
    const auto len = static_cast<int32_t>(text.size());
    // Full folding can lengthen a text, as "ß" becomes "ss", so the buffer starts at three times
    // the length and a little more.
    QString out(text.size() * 3 + 4, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t got = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), src, len,
                                U_FOLD_CASE_DEFAULT, &status);
    // On overflow ICU returns the length it needs, so the second call has room.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(got);
        status = U_ZERO_ERROR;
        got = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), src, len,
                            U_FOLD_CASE_DEFAULT, &status);
    }
    if (U_FAILURE(status))
        return text.toCaseFolded();
    // Cuts off the unused end of the buffer, which was never initialised.
    out.resize(got);
    return out;
}

bool codepoint_less(const QString& a, const QString& b)
{
    // UTF-16 order is code point order except where a surrogate meets a unit of U+E000 or
    // above: move the surrogates above every other unit and compare units.
    const auto key = [](char16_t c) -> char32_t {
        // Surrogates move to 0xF800-0xFFFF and units from U+E000 up move down to 0xD800-0xF7FF.
        // U+FFFD gets 0xF7FD and the lead surrogate D83D of U+1F600 gets 0xF83D, so U+FFFD sorts
        // first, as its code point does.
        if (c < 0xD800)
            return c;
        return c >= 0xE000 ? char32_t(c) - 0x800 : char32_t(c) + 0x2000;
    };
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a.at(i).unicode(), y = b.at(i).unicode();
        if (x != y)
            return key(x) < key(y);
    }
    // When one text is the start of the other, the shorter comes first.
    return a.size() < b.size();
}

qsizetype code_point_count(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate without its partner counts as one code point by itself.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

QString code_point_left(const QString& text, qsizetype n)
{
    qsizetype i = 0;
    // Stops at the end of the text when n is larger than its count, and gives an empty text for n
    // of zero or less.
    for (qsizetype count = 0; i < text.size() && count < n; ++count) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++i;
    }
    return text.left(i);
}
