#pragma once
// The fixed field tables the editors, the content scan and the configuration writers are built from.

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

struct Field {
    QString label;
    QString key;
};

struct RangeField {
    QString label;
    QString key;
    double minimum;
    double maximum;
};

struct ChoiceField {
    QString label;
    QString key;
    QStringList choices;
};

struct CameraField {
    QString label;
    QString key;
    double minimum;
    double maximum;
    double default_value;
};

struct Range {
    double minimum;
    double maximum;
};

extern const std::vector<Field> KIT;
extern const std::vector<Field> SUSPENSION;
extern const std::vector<Field> GEARING;
extern const std::vector<Field> RIDER_PHYSICS;
extern const std::vector<RangeField> RIDER_NUMERIC;
extern const std::vector<ChoiceField> RIDER_OPTIONS;
extern const std::vector<CameraField> CAMERA_SETTINGS;
// Camera setting key to the game configuration key, in CAMERA_SETTINGS order.
extern const std::vector<std::pair<QString, QString>> CAMERA_KEYS;
// Numeric setup key to its range.
extern const QMap<QString, Range> LIMITS;
// The setup keys that may be written into the game configuration.
extern const QSet<QString> ACTIVE_SETUP_KEYS;
// Accent colour name to colour text, in display order.
extern const std::vector<std::pair<QString, QString>> COLORS;

// The game configuration key of a camera setting key (empty when it has none).
QString camera_config_key(const QString& camera_key);

// The colour text of a COLORS entry by name (empty when there is none).
QString color_named(const QString& name);

// True for the five KIT keys.
bool is_kit_key(const QString& key);

// The fixed choices of a RIDER_OPTIONS key (none for any other key).
const QStringList* choices_of(const QString& key);
