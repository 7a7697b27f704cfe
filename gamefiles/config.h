#pragma once
// Key-by-key rewrites of the game configuration: camera values, and applying a setup.

#include <QMap>
#include <QSet>
#include <QString>
#include <optional>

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
// runs (RefusalError); otherwise raises NotFoundError, OsError, DecodeError or ValueError.
ActivationResult activate_setup_config(const QString& path,
                                       const std::optional<ConfigValues>& camera_values = std::nullopt);
