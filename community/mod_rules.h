#pragma once
// The checks behind skin and gear posts that need no widget: the post's title and link, and the
// name and path of a stored mod file, which come from other players and reach our folders.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

// The largest stored mod file that is downloaded (100 MB).
constexpr qint64 MAX_MOD_BYTES = 104857600;

// True for a control character (C0, DEL, C1) and for any character that breaks a line.
bool is_control(char32_t c);

// The blocked words of public titles, lower-case letters and digits only.
extern const QStringList BLOCKED_WORDS;

// The title pattern of a search: the text trimmed, without "%", "," and "*" (the backend reads
// "*" as "%"), cut to 80 characters, inside "%...%"; none when nothing is left. "_" keeps its
// meaning of any one character.
std::optional<QString> mod_search_pattern(const QString& search);

// The title trimmed of white space when it is 3 to 80 characters long, else none.
std::optional<QString> mod_title_in_bounds(const QString& field);

// True when a blocked word occurs anywhere in the title once it is lower-cased and stripped to
// the letters a-z and digits 0-9 (so spaced-out letters and longer words are caught too).
bool has_blocked_word(const QString& title);

// True when a trimmed link may be published: at most 2048 characters, https with a host, no
// user name or password, no port but 443, not localhost or a ".local" host (a trailing dot
// changes neither), and nothing the
// strict URL parser refuses (spaces, control characters, stray "%").
bool is_publishable_link(const QString& link);

// A link's host as the question before opening it shows it: lower case and, for an international
// name, its ASCII (punycode) form after it in brackets, so that a look-alike of another host
// ("\u0430pple.com" with a Cyrillic letter) shows what it is.
QString link_host_text(const QUrl& url);

// The link of a post to open in the browser. Raises ValueError "Invalid external download link."
// unless it is https with a host, no user name or password and no port but 443; a link the parser
// refuses outright raises the parser's own description.
QUrl external_mod_link(const QString& link);

// The lower-case suffix (from the last dot of the last component) of a stored mod's object path
// when it is one of ".saf", ".zip", ".png", ".jpg" and ".jpeg"; else ValueError
// "Unsupported mod format.".
QString stored_mod_suffix(const QString& storage_path);

// Raises ValueError when an object path could reach outside its folder in the bucket or change
// the request: empty, a leading "/", an empty, "." or ".." component, or a control character.
void check_storage_path(const QString& storage_path);

// The file name (without suffix) made from a post's title: every character but A-Z, a-z, 0-9,
// space, "_", "." and "-" becomes "_", the first 65 kept, spaces and dots trimmed from both ends;
// "community_mod" when nothing is left.
QString mod_file_stem(const QString& title);

// The whole name of a stored mod's file: stem and suffix, or "community_mod" and the suffix when
// that would be a name that is not plain (a device name such as "CON.saf").
QString mod_file_name(const QString& title, const QString& suffix);

// True for a plain file name that stays directly in its folder: accepted by safe_filename, and
// no control or line-break character.
bool is_plain_file_name(const QString& name);

// The path of a new file named name directly in folder. Raises ValueError "Unusable file name: "
// + name when it is not a plain file name.
QString file_in_folder(const QString& folder, const QString& name);
