/*
 * Pins the sizes of the lookup tables and the entries that break their general pattern. A size
 * catches an entry added or lost anywhere, while the single lookups catch a wrong value or a key
 * in the wrong table. Only plain data is read, so the test runs without a GUI application.
 */
#include "gamefiles/tables.h"

#include <QtTest>

// The derived tables and the entries that differ from their neighbours.
class TestTables : public QObject {
    Q_OBJECT
private slots:
    void derived_tables()
    {
        QCOMPARE(LIMITS.size(), 40);
        QCOMPARE(ACTIVE_SETUP_KEYS.size(), 58);
        QCOMPARE(LIMITS.value(QStringLiteral("rider_mass_distribution")).minimum, 0.33);
        QCOMPARE(LIMITS.value(QStringLiteral("rider_mass_distribution")).maximum, 0.5);
        QCOMPARE(LIMITS.value(QStringLiteral("front_sprocket_adjustment")).minimum, -2.0);
        QCOMPARE(LIMITS.value(QStringLiteral("land_damping_falloff")).maximum, 0.5);
        QCOMPARE(LIMITS.value(QStringLiteral("direct_steering")).maximum, 1.0);
        // The key is checked with contains because value() would return a default-constructed
        // entry for a missing one.
        QVERIFY(!LIMITS.contains(QStringLiteral("bike")));
        QVERIFY(!LIMITS.contains(QStringLiteral("arcade")));
        QVERIFY(!LIMITS.contains(QStringLiteral("field_of_view")));
        for (const char* key : {"land_damping_rampup", "name", "number", "bike", "lean_indicator"})
            QVERIFY2(ACTIVE_SETUP_KEYS.contains(QString::fromLatin1(key)), key);
        // The field of view must be absent under both its names, the setting's and the "fov" that
        // camera_config_key gives.
        for (const char* key : {"field_of_view", "fov", "first_person_height"})
            QVERIFY2(!ACTIVE_SETUP_KEYS.contains(QString::fromLatin1(key)), key);
    }

    void camera_and_colours()
    {
        QCOMPARE(camera_config_key(QStringLiteral("field_of_view")), QStringLiteral("fov"));
        // A key without a special name comes back unchanged.
        QCOMPARE(camera_config_key(QStringLiteral("third_person_distance")), QStringLiteral("third_person_distance"));
        QCOMPARE(CAMERA_KEYS.size(), CAMERA_SETTINGS.size());
        QCOMPARE(COLORS.size(), size_t(7));
        QCOMPARE(COLORS.front().first, QStringLiteral("White"));
        QCOMPARE(color_named(QStringLiteral("Orange")), QStringLiteral("#F97316"));
        QCOMPARE(RIDER_OPTIONS[1].choices, QStringList({QStringLiteral("Normal"), QStringLiteral("Antilock")}));
    }
};

QTEST_GUILESS_MAIN(TestTables)
#include "tst_tables.moc"
