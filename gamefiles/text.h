#pragma once
// The one text layer under setup files and the game configuration: UTF-8 decoding,
// the line splitter, Unicode trimming and full case folding.

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

// One line of a text, with the break that ended it (empty for a last line without one).
struct TextLine {
    QString text;
    QString brk;
};

// True for the characters at which setup files and the configuration split lines:
// LF, CR, VT, FF, U+001C, U+001D, U+001E, U+0085, U+2028, U+2029 (CR LF counts as one break).
bool is_line_break(char32_t c);

// True when the text holds any line-break character.
bool has_line_break(const QString& text);

// The length of the line break that starts at text[i]: 0 when none, 2 for CR LF, else 1.
qsizetype line_break_length(QStringView text, qsizetype i);

// Splits at every line break, each line keeping its own; an empty text gives no lines.
std::vector<TextLine> split_lines(const QString& text);

// Unicode white space (space, tab, the C0 separators, U+0085, U+00A0, every Zs, U+2028, U+2029).
// U+FEFF is not white space.
bool is_unicode_space(char32_t c);

// Trims Unicode white space at both ends.
QString utrim(const QString& text);
QStringView utrim(QStringView text);

// True when the bytes start with the UTF-8 byte-order mark EF BB BF.
bool starts_with_bom(const QByteArray& bytes);

// Decodes UTF-8, putting one U+FFFD in place of each maximal invalid subsequence.
// A leading byte-order mark is dropped when skip_bom is true.
QString decode_utf8_lenient(const QByteArray& bytes, bool skip_bom = true);

// Decodes UTF-8 strictly; a leading byte-order mark is dropped when skip_bom is true.
// Invalid or cut-off sequences give nothing, and error (when given) receives the decoder's text.
std::optional<QString> decode_utf8_strict(const QByteArray& bytes, bool skip_bom = true, QString* error = nullptr);

// Full Unicode case folding ("Straße" and "STRASSE" fold alike).
QString casefold(const QString& text);

// Orders texts by their code points (not by UTF-16 units).
bool codepoint_less(const QString& a, const QString& b);

// The number of code points in a text.
qsizetype code_point_count(const QString& text);

// The first n code points of a text.
QString code_point_left(const QString& text, qsizetype n);
