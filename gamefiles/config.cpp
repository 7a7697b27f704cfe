#include "gamefiles/config.h"

#include "gamefiles/errors.h"

// Placeholder until the configuration rewrite lands.
std::optional<QString> write_config_camera(const ConfigValues&)
{
    throw ValueError(QStringLiteral("Not available yet."));
}

ActivationResult activate_setup_config(const QString&, const std::optional<ConfigValues>&)
{
    throw ValueError(QStringLiteral("Not available yet."));
}
