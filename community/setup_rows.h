#pragma once
// Published setups without widgets: checking and cleaning a community_setups row before any of
// it reaches a file, the name an installed setup gets, the text of its file, and the title,
// size test and row of a publish.

#include "gamefiles/setupfile.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>

// A backend value as the lists and the install show it: a string as it is, true, false and null
// as "True", "False" and "None", any other value as its compact JSON text.
QString value_text(const nlohmann::ordered_json& value);

// The member's text, or the fallback when it is missing, null or empty.
QString member_text_or(const nlohmann::ordered_json& row, const char* key, const QString& fallback);

// ---- installing ----

// The longest value an installed setting keeps, in code points.
constexpr qsizetype INSTALLED_VALUE_LIMIT = 512;
// The longest name of an installed setup, in code points, and of its name base.
constexpr qsizetype INSTALL_NAME_LIMIT = 90;
constexpr qsizetype INSTALL_BASE_LIMIT = 60;

// A published value made single-line: as text, every line-break character removed (a value
// that keeps one could add lines to the game's configuration), then cut to its first 512
// code points.
QString installed_value(const nlohmann::ordered_json& value);

// True when a cleaned published value may reach the game under its key. Never the publisher's
// rider name or number (they would replace the player's own), nor a value holding a control
// character; a kit value only without "/", "\\", ":" or ".." and when it is no name Windows
// opens as a device (it names game files); a field with fixed choices only as one of them; a
// number field only in the plain form the program writes (optional "-", digits, at most one
// ".", an optional exponent), finite and within its range where the tables give one.
bool installable_setting(const QString& key, const QString& value);

// The settings an install keeps from a setup_data object: only keys of ACTIVE_SETUP_KEYS,
// compared exactly, byte for byte, each with its cleaned value when installable_setting takes
// it, in the object's order.
SetupRecord installed_settings(const nlohmann::ordered_json& setup_data);

// What a published row gives an install.
struct InstallableSetup {
    nlohmann::ordered_json title; // as the row holds it (null when missing)
    SetupRecord settings;
};

// Checks a row read for an install ("title", "setup_data", "status"); anything but an object
// counts as an empty row. Raises ValueError with the user's text when the row is not approved,
// its data is not a non-empty object or no setting of it may reach the game.
InstallableSetup check_published_row(const nlohmann::ordered_json& row);

// The file name base made from a row's title: only ASCII letters, digits, space, "_", "." and
// "-" ("_" for any other character), spaces and dots trimmed, at most 60 code points;
// "Community Setup" when nothing is left.
QString install_name_base(const nlohmann::ordered_json& title);

// The first candidate of a base: without a trailing ".txt" in any case.
QString install_candidate(const QString& base);

// A name typed into the rename dialog: trimmed, a trailing ".txt" in any case removed and then
// the white space before it.
QString typed_install_name(const QString& entered);

// True when the name (without ".txt") can be a new setup file in the setups folder: 1 to 90
// code points, accepted by safe_filename, and no control or line-break character.
bool usable_install_name(const QString& name);

// The names the library's setup files take, case-folded: a name without ".txt" (any case),
// any other name whole.
QSet<QString> taken_setup_names(const QStringList& setup_paths);

// The new setup file's bytes: "key=value" and CR LF per setting, UTF-8 without byte-order mark.
QByteArray installed_setup_text(const SetupRecord& settings);

// ---- publishing ----

// The longest published setup_data, as the backend's JSON text of it is measured.
constexpr qsizetype PUBLISHED_DATA_LIMIT = 100000;

// The title proposed for a setup file: its name without the last extension, first 80 code points.
QString proposed_publish_title(const QString& file_name);

// The trimmed title when it has 3 to 80 code points, else none.
std::optional<QString> checked_publish_title(const QString& entered);

// The length of a record's JSON text with ", " and ": " separators and every character outside
// printable ASCII escaped (six characters per UTF-16 unit).
qsizetype published_data_length(const SetupRecord& record);

// The row a publish inserts: user_id, title, bike_model (null without a "bike" key), setup_data
// (every key of the record) and status "approved".
nlohmann::ordered_json published_setup_row(const QString& user_id, const QString& title, const SetupRecord& record);

// ---- the public list ----

// The ilike pattern of a search text: "%", the trimmed text without "%", "_" and "*", "%"; none
// when the trimmed text is empty (no title condition then).
std::optional<QString> title_search_pattern(const QString& search);

// The public list's fixed height for this many rows.
int setup_list_height(int rows);
