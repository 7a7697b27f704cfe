/*
 * Builds the settings page, where accent color, background and background sliders are chosen. The
 * page is filled from top to bottom, with color, preset and slider controls generated from tables.
 * Clicks go to other methods of the window, while a slider move is handled here: it stores the
 * value, saves, then refreshes the background. The preset grid, preset buttons, background label
 * and sliders are kept in members, so other methods can reach them after the page is built.
 */
#include "gamefiles/tables.h"
#include "library/wheel_guard.h"
#include "window/fit.h"
#include "window/rigbay.h"
#include "window/plain_text.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <initializer_list>

namespace {

// The presets that have a button, left to right.
const char* const PRESET_NAMES[] = {"Night Track", "Pro Whip", "Blank"};

// The last field is a pointer to member: it names which slider member of the window receives the
// created widget, so one loop can fill different members.
struct SliderRow {
    const char* label;
    const char* key;
    int minimum;
    int maximum;
    int fallback;
    const char* suffix;
    QSlider* Rigbay::*slider;
};

// Each fallback lies within its row's range, so a missing preference is shown unclamped.
const SliderRow SLIDER_ROWS[] = {
    {"BACKGROUND VISIBILITY", "background_visibility", 0, 100, 35, "%", &Rigbay::background_opacity},
    {"BACKGROUND BLUR", "background_blur", 0, 24, 0, " px", &Rigbay::background_blur},
    {"BACKGROUND SIZE", "background_zoom", 50, 250, 100, "%", &Rigbay::background_zoom},
};

// The returned layout has no parent yet; addLayout at the call site hands it and its buttons to
// the page.
QHBoxLayout* button_row(std::initializer_list<QPushButton*> buttons)
{
    auto* row = new QHBoxLayout;
    for (QPushButton* b : buttons)
        row->addWidget(b);
    return row;
}

} // namespace

QWidget* Rigbay::build_settings_page()
{
    auto [page, body] = editor_page(QStringLiteral("SETTINGS"), QStringLiteral("PERSONALIZE YOUR RIGBAY"));

    section(body, QStringLiteral("APPEARANCE — ACCENT COLOR"));
    auto* accents = new QWidget;
    auto* accent_grid = new QGridLayout(accents);
    accent_grid->setContentsMargins(0, 0, 0, 0);
    QWidgetList accent_buttons;
    for (const auto& entry : COLORS) {
        // Copied by value into the click handler, which runs long after this loop has ended.
        const QString color = entry.second;
        accent_buttons.append(button(entry.first.toUpper(), [this, color] { set_accent(color); }));
        // The button is already in the list, so its column is the size minus one: the first goes
        // to column 0.
        accent_grid->addWidget(accent_buttons.back(), 0, int(accent_buttons.size()) - 1);
    }
    body->addWidget(accents);
    // One row where the window is wide enough, more rows where the platform's fonts make the
    // buttons wider than the smallest window holds.
    flow_in_grid(body->parentWidget(), accent_grid, accent_buttons, int(accent_buttons.size()));
    body->addWidget(button(QStringLiteral("CHOOSE CUSTOM ACCENT COLOR"), [this] { custom_color(); }));

    section(body, QStringLiteral("RIGBAY BACKGROUND"));
    body->addLayout(button_row({button(
                                    QStringLiteral("PRESET BACKGROUNDS"),
                                    [this] {
                                        // Tested at click time, not while the page is built. This
                                        // button only shows a hint, as the presets sit just below
                                        // it.
                                        if (status)
                                            status->setText(QStringLiteral("Choose a background below"));
                                    },
                                    QStringLiteral("primary")),
                                button(QStringLiteral("CUSTOM BACKGROUND"), [this] { choose_background(); })}));

    preset_grid = new QGridLayout;
    preset_grid->setSpacing(14);
    // Drops pointers from any earlier build before the new buttons are inserted.
    preset_buttons.clear();
    int column = 0;
    for (const char* preset : PRESET_NAMES) {
        const QString name = QString::fromUtf8(preset);
        QPushButton* b = button(name.toUpper(), [this, name] { choose_preset(name); }, QStringLiteral("preset"));
        b->setIcon(QIcon(preset_pixmap(name, 360, 155)));
        // The picture is drawn at 360 by 155, slightly larger than shown, so it is scaled down and
        // not up.
        b->setIconSize(QSize(320, 138));
        b->setMinimumHeight(194);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        preset_grid->addWidget(b, 0, column++);
        preset_buttons.insert(name, b);
    }
    body->addLayout(preset_grid);
    // Side by side while they fit, one a row in a narrow window.
    QWidgetList presets;
    // Walks the names again rather than preset_buttons, so the order on screen comes from the
    // array.
    for (const char* preset : PRESET_NAMES)
        presets.append(preset_buttons.value(QString::fromUtf8(preset)));
    flow_in_grid(body->parentWidget(), preset_grid, presets, int(presets.size()));

    section(body, QStringLiteral("CUSTOM RIGBAY BACKGROUND"));
    body->addLayout(button_row({button(QStringLiteral("CHOOSE BACKGROUND IMAGE"), [this] { choose_background(); }),
                                button(QStringLiteral("REMOVE BACKGROUND"), [this] { remove_background(); })}));
    background_name = plain_label(QStringLiteral("No custom background selected"));
    background_name->setObjectName(QStringLiteral("subtitle"));
    body->addWidget(background_name);

    for (const SliderRow& row : SLIDER_ROWS)
        this->*row.slider = settings_slider(body, QString::fromUtf8(row.label), QString::fromUtf8(row.key),
                                            row.minimum, row.maximum, row.fallback, QString::fromUtf8(row.suffix));

    body->addWidget(button(QStringLiteral("RESET APPEARANCE TO DEFAULT"), [this] { reset_appearance(); }));
    // Takes the spare height, keeping the controls together at the top.
    body->addStretch(1);
    return page;
}

QSlider* Rigbay::settings_slider(QVBoxLayout* layout, const QString& label, const QString& key, int minimum,
                                 int maximum, int fallback, const QString& suffix)
{
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(label));
    auto* slider = new QSlider(Qt::Horizontal);
    // Must precede setValue: a new slider ends at 99, so a stored size of 150 would be cut to 99.
    slider->setRange(minimum, maximum);
    leave_wheel_to_page(slider);
    // The slider clamps a stored value beyond its range; the stored value stays until it moves.
    slider->setValue(appearance_whole(key, fallback));
    // Reads the value back from the slider, so the text matches the handle: a stored size of 300
    // shows as 250%.
    auto* value_label = new QLabel(QString::number(slider->value()) + suffix);
    value_label->setMinimumWidth(55);
    row->addWidget(slider, 1);
    row->addWidget(value_label);
    // Connected after the first value, so building the page writes no preference.
    connect(slider, &QSlider::valueChanged, this, [this, key, suffix, value_label](int value) {
        prefs[key.toStdString()] = value;
        if (!save_prefs_quietly())
            return;
        // Reached only after a successful save.
        value_label->setText(QString::number(value) + suffix);
        update_background();
    });
    layout->addLayout(row);
    return slider;
}
