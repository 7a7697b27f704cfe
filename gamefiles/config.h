#pragma once
// Key-by-key rewrites of the game configuration: camera values, and applying a setup.

#include "gamefiles/text.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

// Game configuration key to number (written with six decimals).
using ConfigValues = QMap<QString, double>;

// What applying a setup to the game configuration gives back.
struct ActivationResult {
    std::optional<QString> backup; // none when no byte changed
    QSet<QString> matched;         // selected keys the configuration has
    QSet<QString> skipped;         // selected keys it lacks
};

// Writes the camera values into the configuration; returns the backup path, or none when
// nothing would change. Raises NotFoundError, OsError, DecodeError or ValueError.
std::optional<QString> write_config_camera(const ConfigValues& values);

// Applies a setup file (and optional camera values) to the configuration. Refuses while the game
// runs (RefusalError); otherwise raises NotFoundError, OsError, DecodeError or ValueError (also
// for a value to be written that check_config_value refuses; nothing is written then).
ActivationResult activate_setup_config(const QString& path,
                                       const std::optional<ConfigValues>& camera_values = std::nullopt);

// The longest value a setup may put into the game configuration, in code points.
constexpr qsizetype MAX_CONFIG_VALUE_LENGTH = 512;

// Refuses (ValueError naming the key) a value that can't be a game setting: longer than
// MAX_CONFIG_VALUE_LENGTH, or holding a control character other than tab.
void check_config_value(const QString& key, const QString& value);

// The configuration as decoded: whether it began with a byte-order mark, its lines with their
// breaks, and the keys those lines hold (the trimmed text before a line's first "=").
struct ConfigText {
    bool bom = false;
    std::vector<TextLine> lines;
    QSet<QString> keys;
};

// Decodes the configuration's bytes strictly; raises DecodeError with the decoder's text.
ConfigText decode_config(const QByteArray& raw);

// The configuration's bytes with every line of a key in values rewritten as key=value plus the
// line's own break; every other line keeps its bytes. Raises ValueError, naming the key, for a
// value that holds a line break (it would add lines to the game's file).
QByteArray rewrite_config(const ConfigText& config, const QHash<QString, QString>& values);
