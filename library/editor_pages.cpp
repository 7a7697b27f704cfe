/*
 * Builds the bike and rider pages, keeps the camera values and fills the equipment dropdowns.
 * Camera panels start from the stored preferences, and a change in a panel is saved at once;
 * load_camera_from_game overwrites the panels from the game's configuration without saving.
 * refresh_content_from replaces the catalogue with a new scan, adds the names used in setups and
 * then refills the dropdowns found in controls, so it reaches only pages built before it runs. A
 * bike id import merges its ids first and then goes through the same refresh.
 */
#include "window/rigbay.h"

#include "gamefiles/bike_import.h"
#include "gamefiles/errors.h"
#include "gamefiles/locations.h"
#include "gamefiles/scan.h"
#include "gamefiles/tables.h"
#include "library/numeric_panel.h"
#include "window/dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

// The bike setup and rider settings pages with the camera sub-page, the camera values of the
// game configuration, and the content catalogue behind the equipment dropdowns with the import
// of bike ids into it.

namespace {

// Lets tables with different row types go through create_fields. Only label and key are carried
// over, as create_fields looks up choices and limits again by key.
template <typename Row>
std::vector<Field> label_key_pairs(const std::vector<Row>& rows)
{
    std::vector<Field> out;
    out.reserve(rows.size());
    for (const Row& row : rows)
        out.push_back({row.label, row.key});
    return out;
}

// Used for reading and for saving alike: "field_of_view" is stored as "camera_field_of_view".
// Changing the prefix would cut off values already stored.
QString camera_preference_key(const QString& key)
{
    return QStringLiteral("camera_") + key;
}

// The camera grid's place for a field: the third-person fields on the right.
std::pair<int, int> camera_cell(const QString& key)
{
    // Row 0 holds the headings, so fields start at row 1. Any other third-person key lands in row
    // 2.
    if (key.startsWith(QLatin1String("third_person")))
        return {key == QLatin1String("third_person_height") ? 1 : 2, 1};
    if (key == QLatin1String("field_of_view"))
        return {1, 0};
    // Row 3 takes every remaining key, so a further camera field needs a cell of its own here or
    // it would lie on top of another.
    return {key == QLatin1String("first_person_height") ? 2 : 3, 0};
}

} // namespace

QWidget* Rigbay::build_bike_page()
{
    auto [bike_page, bike_body] =
        editor_page(QStringLiteral("BIKE SETUP"), QStringLiteral("BIKE, GRAPHICS, GEAR & TUNING"));
    section(bike_body, QStringLiteral("BIKE & GEAR — SEARCHABLE DROPDOWNS"));
    // Two columns here, while the number groups below use one. The call also records the controls
    // by key, which is how refresh_content_from finds the dropdowns.
    create_fields(bike_body, KIT);
    section(bike_body, QStringLiteral("FORK & SHOCK SUSPENSION"));
    create_fields(bike_body, SUSPENSION, true);
    section(bike_body, QStringLiteral("GEARING"));
    create_fields(bike_body, GEARING, true);
    section(bike_body, QStringLiteral("RIDER PHYSICS"));
    create_fields(bike_body, RIDER_PHYSICS, true);
    return bike_page;
}

QWidget* Rigbay::build_rider_page()
{
    auto [rider_page, rider_body] =
        editor_page(QStringLiteral("RIDER SETTINGS"), QStringLiteral("STABILITY, STEERING & RIDER CONTROLS"));
    auto* rider_switch = new QHBoxLayout;
    // The numbers passed to set_rider_section are positions in rider_substack and must follow the
    // order in which its pages are added.
    rider_controls_button = button(QStringLiteral("RIDER CONTROLS"), [this] { set_rider_section(0); },
                                   QStringLiteral("primary"));
    camera_controls_button = button(QStringLiteral("CAMERA SETTINGS"), [this] { set_rider_section(1); });
    rider_switch->addWidget(rider_controls_button);
    rider_switch->addWidget(camera_controls_button);
    rider_body->addLayout(rider_switch);

    rider_substack = new QStackedWidget;
    rider_body->addWidget(rider_substack);
    auto* rider_controls_page = new QWidget;
    auto* rider_controls_layout = new QVBoxLayout(rider_controls_page);
    section(rider_controls_layout, QStringLiteral("STABILITY, CLUTCH & STEERING"));
    create_fields(rider_controls_layout, label_key_pairs(RIDER_NUMERIC), true);
    section(rider_controls_layout, QStringLiteral("RIDER OPTIONS"));
    create_fields(rider_controls_layout, label_key_pairs(RIDER_OPTIONS));
    rider_controls_layout->addStretch(1);
    rider_substack->addWidget(rider_controls_page);
    rider_substack->addWidget(build_camera_page());
    // Needs both buttons and both pages in place; it also gives the buttons their first look.
    set_rider_section(0);
    rider_body->addStretch(1);
    return rider_page;
}

QWidget* Rigbay::build_camera_page()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* note = new QLabel(QStringLiteral("Camera settings are read from MX Simulator config. "
                                           "Click SAVE CHANGES while the game is closed to apply them."));
    note->setObjectName(QStringLiteral("subtitle"));
    note->setWordWrap(true);
    layout->addWidget(note);
    // Drops the panels of an earlier build, which camera_control would otherwise find before the
    // new ones.
    camera_controls.clear();

    auto* grid_widget = new QWidget;
    auto* grid = new QGridLayout(grid_widget);
    grid->setHorizontalSpacing(32);
    grid->setVerticalSpacing(20);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    int column = 0;
    for (const char* heading : {"1ST PERSON", "3RD PERSON"}) {
        auto* label = new QLabel(QString::fromUtf8(heading));
        label->setObjectName(QStringLiteral("section"));
        grid->addWidget(label, 0, column++);
    }
    for (const CameraField& field : CAMERA_SETTINGS) {
        auto* cell = new QWidget;
        auto* cell_layout = new QVBoxLayout(cell);
        cell_layout->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(field.label.toUpper());
        label->setObjectName(QStringLiteral("fieldLabel"));
        cell_layout->addWidget(label);

        // A stored number, or a stored text as it is (it reads as 0 when it is none).
        const std::string pref = camera_preference_key(field.key).toStdString();
        const auto stored = prefs.find(pref);
        auto* panel = new NumericPanel(Range{field.minimum, field.maximum});
        // Either way the spin box holds the result within the field's range, so a text that is no
        // number shows the minimum if that lies above 0. Without a usable stored number the
        // field's default is taken.
        if (stored != prefs.end() && stored->is_string())
            set_numeric(panel, QString::fromStdString(stored->get<std::string>()));
        else
            set_numeric(panel, pref_number(pref.c_str()).value_or(field.default_value));
        // Connected after the first value, so building the page stores nothing.
        connect(panel->spin, &QDoubleSpinBox::valueChanged, this,
                [this, key = field.key](double value) { save_camera_preference(key, value); });
        // Makes the panel known to load_camera_from_game, which finds it by this key.
        camera_controls.emplace_back(field.key, panel);
        cell_layout->addWidget(panel);
        const auto [row, col] = camera_cell(field.key);
        grid->addWidget(cell, row, col);
    }
    layout->addWidget(grid_widget);
    layout->addStretch(1);
    return page;
}

void Rigbay::set_rider_section(int index)
{
    rider_substack->setCurrentIndex(index);
    // In the same order as the pages of rider_substack, so one index serves both.
    const QList<QPushButton*> buttons = {rider_controls_button, camera_controls_button};
    for (int position = 0; position < buttons.size(); ++position) {
        QPushButton* b = buttons[position];
        b->setProperty("kind", position == index ? QStringLiteral("primary") : QStringLiteral("normal"));
        // A style sheet doesn't look at a changed property by itself; taking the style off and
        // putting it on again makes it choose the rule for the new kind.
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
}

void Rigbay::save_camera_preference(const QString& key, double value)
{
    // Going through a text with two decimals, the spin box's precision, drops the tail of binary
    // arithmetic: 0.30000000000000004 is stored as 0.3.
    prefs[camera_preference_key(key).toStdString()] = QString::number(value, 'f', 2).toDouble();
    // A failed write keeps the value in memory for the next successful one.
    save_prefs_quietly();
}

void Rigbay::load_camera_from_game()
{
    const QString config = locations().CONFIG;
    // Without a configuration the panels keep the values they have, and the status line says why.
    if (!QFileInfo(config).isFile()) {
        status->setText(QStringLiteral("MX Simulator config not found; camera settings are not connected yet"));
        return;
    }
    SetupRecord values;
    try {
        values = setup_data(config);
    } catch (const UserError& e) {
        status->setText(QStringLiteral("Could not load camera settings: ") + e.text());
        return;
    }
    // Only keys that have a panel and are present in the file are taken over; the other panels
    // stay as they are.
    for (const auto& [field_key, config_key] : CAMERA_KEYS) {
        NumericPanel* panel = camera_control(field_key);
        if (!panel || !values.contains(config_key))
            continue;
        // A loaded value is not a choice of the player's: no preference is stored for it.
        const QSignalBlocker quiet(panel->spin);
        // With its signals blocked the spin box doesn't move the slider or mark an edit;
        // put_value, called from here, places the slider itself.
        set_numeric(panel, values.value(config_key));
    }
    status->setText(QStringLiteral("Camera settings loaded from MX Simulator config"));
}

// Null when no panel has this key, for instance before the camera page is built.
NumericPanel* Rigbay::camera_control(const QString& key) const
{
    for (const auto& [k, panel] : camera_controls)
        if (k == key)
            return panel;
    return nullptr;
}

void Rigbay::refresh_content()
{
    refresh_content_from(setup_files());
}

void Rigbay::refresh_content_from(QStringList setups)
{
    status->setText(QStringLiteral("Scanning installed SAF packs (read-only)..."));
    // Lets the message appear before the scan holds up the window. Other waiting events are
    // handled here too, so code they trigger may run in the middle of this method.
    QApplication::processEvents();
    try {
        content = scan_content();
    } catch (const std::exception& e) {
        // Keep the catalogue of the last scan rather than end the program.
        status->setText(QStringLiteral("Content scan failed: ") + QString::fromStdString(e.what()));
        return;
    }
    // Names that setups use are added to those the scan found, so they can be picked even if no
    // installed pack provides them.
    for (const QString& path : setups) {
        SetupRecord record;
        try {
            record = _setup_values.values(path);
        } catch (const OsError&) {
            // One unreadable setup is passed over and the others still count.
            continue;
        }
        // Only keys the scan returned are filled; other values in a setup are ignored.
        for (auto& [key, names] : content) {
            const QString value = record.value(key);
            if (!value.isEmpty())
                names.insert(value);
        }
    }
    // Numeric panels give a null combo and are skipped, as are dropdowns whose key isn't in the
    // catalogue.
    for (const auto& [key, editor] : controls) {
        auto* combo = qobject_cast<QComboBox*>(editor);
        const auto names = content.find(key);
        if (combo && names != content.end())
            fill_dropdown(combo, QStringList(names->second.cbegin(), names->second.cend()));
    }
    QStringList counts;
    // A kit key the scan didn't return gets an empty entry through the lookup and is counted as 0.
    for (const Field& f : KIT)
        counts.append(QString::number(content[f.key].size()) + QLatin1Char(' ') + f.label.toLower());
    status->setText(QStringLiteral("Content scanned • ") + counts.join(QStringLiteral(" • ")));
}

void Rigbay::import_bike_ids()
{
    const QString chosen = ui_seam().open_file(this, QStringLiteral("Import MX Simulator bike= identifiers"),
                                               QDir::homePath(), QStringLiteral("Text files (*.txt);;All files (*)"));
    // An empty path means the dialog was cancelled.
    if (chosen.isEmpty())
        return;
    QStringList ids;
    try {
        ids = read_bike_ids(chosen);
        // Leaves before the merge, so a file without usable ids changes nothing in the catalogue.
        if (ids.isEmpty()) {
            show_warning(this, QStringLiteral("No Bike IDs"),
                         QStringLiteral("No valid game bike identifiers found. Use one bike= value per line, without "
                                        "bike=."));
            return;
        }
        // Inside the try as well, so a failure to read the file and one to store the ids end in
        // the same message, without a refresh.
        merge_into_bike_catalog(ids);
    } catch (const OsError& e) {
        show_critical(this, QStringLiteral("Import Failed"), e.text());
        return;
    } catch (const DecodeError& e) {
        show_critical(this, QStringLiteral("Import Failed"), e.text());
        return;
    }
    // Runs only after a merge that succeeded, and before the message, so the scan is over when the
    // user reads it.
    refresh_content();
    show_information(this, QStringLiteral("Imported"),
                     QStringLiteral("Added ") + QString::number(ids.size()) +
                         QStringLiteral(" verified-format bike identifiers."));
}
