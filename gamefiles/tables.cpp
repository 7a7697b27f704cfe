/*
 * Holds the constant tables that tie display labels to setup and camera keys, with value ranges,
 * choices and colours. LIMITS and ACTIVE_SETUP_KEYS are computed from the tables above them while
 * the program starts, so a table must be defined before whatever reads it. Code in other source
 * files must not rely on these tables during its own static initialisation, as they may not be
 * built yet. The functions at the end search the tables from the front, compare case-sensitively
 * and give an empty text, false or null when nothing matches.
 */
#include "gamefiles/tables.h"

// All tables sit in this one file so that the derived ones are built after their sources.

const std::vector<Field> KIT = {
    {QStringLiteral("Bike Model"), QStringLiteral("bike")},
    {QStringLiteral("Bike Graphics"), QStringLiteral("bike_texture")},
    {QStringLiteral("Wheels"), QStringLiteral("wheel_texture")},
    {QStringLiteral("Rider Gear"), QStringLiteral("rider_texture")},
    {QStringLiteral("Helmet"), QStringLiteral("head_texture")},
};

// LIMITS gives every key in this table the range 0 to 100 and ACTIVE_SETUP_KEYS takes them all in,
// so a field added here needs no further entry in either. A field with another range would need
// its own handling in LIMITS.
const std::vector<Field> SUSPENSION = {
    {QStringLiteral("Fork High Speed Compression Damping"), QStringLiteral("fork_compression_adjustment")},
    {QStringLiteral("Fork Low Speed Compression Damping"), QStringLiteral("fork_slow_compression_adjustment")},
    {QStringLiteral("Fork High Speed Rebound Damping"), QStringLiteral("fork_rebound_adjustment")},
    {QStringLiteral("Fork Low Speed Rebound Damping"), QStringLiteral("fork_slow_rebound_adjustment")},
    {QStringLiteral("Fork Spring Rate"), QStringLiteral("fork_spring_rate_adjustment")},
    {QStringLiteral("Fork Preload"), QStringLiteral("fork_preload_adjustment")},
    {QStringLiteral("Fork Oil Level"), QStringLiteral("fork_oil_level_adjustment")},
    {QStringLiteral("Shock High Speed Compression Damping"), QStringLiteral("shock_compression_adjustment")},
    {QStringLiteral("Shock Low Speed Compression Damping"), QStringLiteral("shock_slow_compression_adjustment")},
    {QStringLiteral("Shock High Speed Rebound Damping"), QStringLiteral("shock_rebound_adjustment")},
    {QStringLiteral("Shock Low Speed Rebound Damping"), QStringLiteral("shock_slow_rebound_adjustment")},
    {QStringLiteral("Shock Spring Rate"), QStringLiteral("shock_spring_rate_adjustment")},
    {QStringLiteral("Shock Preload"), QStringLiteral("shock_preload_adjustment")},
};

// LIMITS names these two keys itself and doesn't loop over this table. A field added here becomes
// an active key but has no range until one is written there.
const std::vector<Field> GEARING = {
    {QStringLiteral("Countershaft Sprocket"), QStringLiteral("front_sprocket_adjustment")},
    {QStringLiteral("Rear Sprocket"), QStringLiteral("rear_sprocket_adjustment")},
};

// These keys get the range 0 to 100 in LIMITS, apart from rider_mass_distribution, which has a
// narrower one set by name. Renaming that key here means renaming it in both places there.
const std::vector<Field> RIDER_PHYSICS = {
    {QStringLiteral("Rider Vertical Spring"), QStringLiteral("rider_yspring")},
    {QStringLiteral("Rider Vertical Damping"), QStringLiteral("rider_ydamping")},
    {QStringLiteral("Rider Forward Spring"), QStringLiteral("rider_zspring")},
    {QStringLiteral("Rider Forward Damping"), QStringLiteral("rider_zdamping")},
    {QStringLiteral("Rider Mass Distribution"), QStringLiteral("rider_mass_distribution")},
};

// The two numbers are the minimum and maximum, and LIMITS copies them, so max_dab_speed ends up
// with 5 to 60. A range is changed here and nowhere else in these tables.
const std::vector<RangeField> RIDER_NUMERIC = {
    {QStringLiteral("Stability"), QStringLiteral("stability"), 0, 100},
    {QStringLiteral("Auto Clutch RPMs"), QStringLiteral("auto_clutch_rpms"), 0, 5000},
    {QStringLiteral("Braking Torque (Front)"), QStringLiteral("brake_torque"), 0, 500},
    {QStringLiteral("Braking Torque (Rear)"), QStringLiteral("rear_brake_torque"), 0, 500},
    {QStringLiteral("Max Dab Speed (MPH)"), QStringLiteral("max_dab_speed"), 5, 60},
    {QStringLiteral("Leveling"), QStringLiteral("leveling"), 0, 100},
    {QStringLiteral("Roll Damping"), QStringLiteral("roll_damping"), 0, 100},
    {QStringLiteral("Roll Limit Angle"), QStringLiteral("roll_limit_angle"), 0, 180},
    {QStringLiteral("Roll Limit Factor"), QStringLiteral("roll_limit_factor"), 0, 64},
    {QStringLiteral("Steering Damping"), QStringLiteral("steering_damping"), 0, 100},
    {QStringLiteral("Steering Strength"), QStringLiteral("steering_strength"), 0, 100},
    {QStringLiteral("Max Steering Force"), QStringLiteral("max_steering_force"), 0, 1000},
    {QStringLiteral("Direct Steering"), QStringLiteral("direct_steering"), 0, 1},
    {QStringLiteral("Slow Damping Speed"), QStringLiteral("slow_damping_speed"), 0, 100},
    {QStringLiteral("Slow Damping Factor"), QStringLiteral("slow_damping_factor"), 1, 10},
    {QStringLiteral("Landing Damping Falloff"), QStringLiteral("land_damping_falloff"), 0, 0.5},
    {QStringLiteral("Landing Damping Factor"), QStringLiteral("land_damping_factor"), 1, 3},
    {QStringLiteral("Full Lock Speed"), QStringLiteral("full_lock_speed"), 1, 100},
    {QStringLiteral("Restricted Lock Speed"), QStringLiteral("restricted_lock_speed"), 1, 100},
    {QStringLiteral("Restricted Lock Angle"), QStringLiteral("restricted_lock"), 0, 45},
};

namespace {
// RIDER_OPTIONS reads these two lists while it is being built, so they must stay above it; lower
// down they would still be empty at that moment.
const QStringList NO_YES = {QStringLiteral("No"), QStringLiteral("Yes")};
const QStringList NORMAL_ANTILOCK = {QStringLiteral("Normal"), QStringLiteral("Antilock")};
} // namespace

// Fields whose value is picked from a list of texts. They have no entry in LIMITS, and choices_of
// hands out their lists in the order given here.
const std::vector<ChoiceField> RIDER_OPTIONS = {
    {QStringLiteral("Arcade Physics"), QStringLiteral("arcade"), NO_YES},
    {QStringLiteral("Front Brake"), QStringLiteral("front_brake"), NORMAL_ANTILOCK},
    {QStringLiteral("Rear Brake"), QStringLiteral("rear_brake"), NORMAL_ANTILOCK},
    {QStringLiteral("Stop Wheelies"), QStringLiteral("stop_wheelies"), NO_YES},
    {QStringLiteral("Automatic Shifting"), QStringLiteral("auto_shift"), NO_YES},
    {QStringLiteral("Dab When Stopped"), QStringLiteral("auto_dab"), NO_YES},
    {QStringLiteral("Sticky Sit/Dab"), QStringLiteral("sticky_dab"), NO_YES},
    {QStringLiteral("Realign After Fall"), QStringLiteral("auto_align"), NO_YES},
    {QStringLiteral("Reversed Steering"), QStringLiteral("reverse_steering"), NO_YES},
    {QStringLiteral("Lean Indicator"), QStringLiteral("lean_indicator"), NO_YES},
};

// The first two numbers bound the third, as 90 lies within 10 to 170 for the field of view. These
// keys go into neither LIMITS nor ACTIVE_SETUP_KEYS, so a camera range has to be looked up here.
const std::vector<CameraField> CAMERA_SETTINGS = {
    {QStringLiteral("Field of View"), QStringLiteral("field_of_view"), 10, 170, 90},
    {QStringLiteral("1st Person Height"), QStringLiteral("first_person_height"), 0, 1, 0.5},
    {QStringLiteral("1st Person Angle"), QStringLiteral("first_person_angle"), 0, 40, 15},
    {QStringLiteral("3rd Person Height"), QStringLiteral("third_person_height"), 0, 20, 10},
    {QStringLiteral("3rd Person Distance"), QStringLiteral("third_person_distance"), 5, 40, 20},
};

// Only field_of_view has a different name on the other side. The pairs that map to themselves are
// still needed, because camera_config_key returns an empty text for a key that isn't listed.
const std::vector<std::pair<QString, QString>> CAMERA_KEYS = {
    {QStringLiteral("field_of_view"), QStringLiteral("fov")},
    {QStringLiteral("first_person_height"), QStringLiteral("first_person_height")},
    {QStringLiteral("first_person_angle"), QStringLiteral("first_person_angle")},
    {QStringLiteral("third_person_height"), QStringLiteral("third_person_height")},
    {QStringLiteral("third_person_distance"), QStringLiteral("third_person_distance")},
};

// Built once from the tables above. Assigning through [] means a later range for the same key
// would silently replace an earlier one, so the order of the steps counts if two tables ever share
// a key.
const QMap<QString, Range> LIMITS = [] {
    QMap<QString, Range> limits;
    for (const Field& f : SUSPENSION)
        limits[f.key] = {0, 100};
    limits[QStringLiteral("front_sprocket_adjustment")] = {-2, 2};
    limits[QStringLiteral("rear_sprocket_adjustment")] = {-2, 2};
    // The loop below skips this key; without that test it would overwrite 0.33 to 0.5 with 0 to
    // 100.
    limits[QStringLiteral("rider_mass_distribution")] = {0.33, 0.5};
    for (const Field& f : RIDER_PHYSICS)
        if (f.key != QLatin1String("rider_mass_distribution"))
            limits[f.key] = {0, 100};
    for (const RangeField& f : RIDER_NUMERIC)
        limits[f.key] = {f.minimum, f.maximum};
    return limits;
}();

// The union of the setup tables' keys; being a set, it keeps no order and a key listed twice
// counts once.
const QSet<QString> ACTIVE_SETUP_KEYS = [] {
    QSet<QString> keys;
    // These four tables share one element type, so pointers to them fit in a single list and no
    // table is copied. The numeric and choice tables have other types and need their own loops.
    for (const auto* table : {&KIT, &SUSPENSION, &GEARING, &RIDER_PHYSICS})
        for (const Field& f : *table)
            keys.insert(f.key);
    for (const RangeField& f : RIDER_NUMERIC)
        keys.insert(f.key);
    for (const ChoiceField& f : RIDER_OPTIONS)
        keys.insert(f.key);
    // This key and the next two stand in none of the tables, so they are added by hand, and LIMITS
    // holds no range for them.
    keys.insert(QStringLiteral("land_damping_rampup"));
    keys.insert(QStringLiteral("name"));
    keys.insert(QStringLiteral("number"));
    return keys;
}();

const std::vector<std::pair<QString, QString>> COLORS = {
    {QStringLiteral("White"), QStringLiteral("#FFFFFF")},  {QStringLiteral("Blue"), QStringLiteral("#078BFF")},
    {QStringLiteral("Red"), QStringLiteral("#F04452")},    {QStringLiteral("Green"), QStringLiteral("#22C55E")},
    {QStringLiteral("Purple"), QStringLiteral("#A855F7")}, {QStringLiteral("Orange"), QStringLiteral("#F97316")},
    {QStringLiteral("Cyan"), QStringLiteral("#06B6D4")},
};

// For example, "field_of_view" gives "fov". An empty result means the key is unknown, so check it
// before using it as a name.
QString camera_config_key(const QString& camera_key)
{
    for (const auto& [field, config_key] : CAMERA_KEYS)
        if (field == camera_key)
            return config_key;
    return {};
}

// The name must match in letter case too: "Blue" gives "#078BFF", while "blue" gives an empty
// text.
QString color_named(const QString& name)
{
    for (const auto& [n, colour] : COLORS)
        if (n == name)
            return colour;
    return {};
}

bool is_kit_key(const QString& key)
{
    for (const Field& f : KIT)
        if (f.key == key)
            return true;
    return false;
}

// The pointer leads into RIDER_OPTIONS itself. The caller must not delete it, and it stays valid
// while the program runs, since the table is constant. Null means the key isn't a choice field, as
// with "stability", so test it before use.
const QStringList* choices_of(const QString& key)
{
    for (const ChoiceField& f : RIDER_OPTIONS)
        if (f.key == key)
            return &f.choices;
    return nullptr;
}
