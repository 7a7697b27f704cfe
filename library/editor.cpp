/*
 * Builds the editor pages and turns their widgets' contents into text and back. create_fields
 * picks an editor for each field and registers it in controls under the field's key; get_value
 * later reads such an editor as text. In a numeric panel the spin box holds the value, while the
 * slider is a coarser view of it on the scale scale_min to scale_max. Slider moves go through the
 * spin box, and spin box changes place the slider with its signals blocked, so the two never chase
 * each other. set_numeric fits the scale before it puts a value, because the slider's place is
 * worked out from that scale.
 */
#include "window/rigbay.h"
#include "window/fit.h"
#include "window/plain_text.h"

#include "gamefiles/tables.h"
#include "gamefiles/text.h"
#include "library/numeric_panel.h"
#include "library/wheel_guard.h"

#include <QComboBox>
#include <QCompleter>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSet>
#include <QSignalBlocker>
#include <QSlider>
#include <QStringListModel>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

// The editor widgets: titled pages, field grids, the numeric panel and the dropdowns.

namespace {

// The slider knows whole positions only, so on a scale of 0 to 50 one step is 0.05.
constexpr int SLIDER_STEPS = 1000;
// The spin box bound, either way, of a panel without limits; a value beyond it is clamped.
constexpr double UNLIMITED = 1000000;

// The distinct texts sorted by their case-folded form.
QStringList sorted_distinct(const QStringList& items)
{
    // Each text is folded once here, not again in every comparison of the sort.
    std::vector<std::pair<QString, QString>> keyed;
    QSet<QString> seen;
    for (const QString& item : items)
        if (!seen.contains(item)) {
            seen.insert(item);
            keyed.emplace_back(casefold(item), item);
        }
    // Exact duplicates are gone, but "Fox" and "FOX" both stay; they fold alike, and the stable
    // sort leaves them in the order given.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return codepoint_less(a.first, b.first); });
    QStringList out;
    out.reserve(static_cast<qsizetype>(keyed.size()));
    for (const auto& [folded, item] : keyed)
        out.append(item);
    return out;
}

} // namespace

std::optional<double> read_number(const QString& text)
{
    // Takes "5", "5.", ".5" and "-1e3"; refuses an empty text, a lone ".", "1,5", "0x10", "nan"
    // and "inf".
    static const QRegularExpression decimal(QStringLiteral("^[+-]?(?:[0-9]+\\.?[0-9]*|\\.[0-9]+)(?:[eE][+-]?[0-9]+)?$"));
    const QString trimmed = utrim(text);
    if (!decimal.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = trimmed.toDouble(&ok); // locale-free
    // An exponent too large for a double reads as infinity: no usable number.
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

int slider_position(double v, double scale_min, double scale_max)
{
    // On a scale of 0 to 50 the value 12.34 gives 246.8, which rounds to position 247.
    const double raw = std::nearbyint(((v - scale_min) * SLIDER_STEPS) / (scale_max - scale_min));
    // A scale without width gives 0/0 when the value lies on it, and clamp would hand that NaN on
    // to the cast.
    if (std::isnan(raw))
        return 0;
    // Clamped while still a double: casting a double outside int's range is undefined. A value off
    // the scale rests at the nearer end.
    return static_cast<int>(std::clamp(raw, 0.0, double(SLIDER_STEPS)));
}

// The inverse of slider_position up to rounding: position 247 on a scale of 0 to 50 gives 12.35.
double slider_value(int p, double scale_min, double scale_max)
{
    return scale_min + ((scale_max - scale_min) * p) / SLIDER_STEPS;
}

NumericPanel::NumericPanel(std::optional<Range> range, QWidget* parent) : QWidget(parent), limits(range)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    slider = new QSlider(Qt::Horizontal);
    spin = new QDoubleSpinBox;
    spin->setDecimals(2);
    spin->setSingleStep(1);
    if (limits)
        spin->setRange(limits->minimum, limits->maximum);
    else
        spin->setRange(-UNLIMITED, UNLIMITED);
    spin->setMinimumWidth(125);
    slider->setRange(0, SLIDER_STEPS);
    row->addWidget(slider, 1);
    row->addWidget(spin);
    leave_wheel_to_page(slider);
    leave_wheel_to_page(spin);
    // Without limits the scale is fitted around each value by Rigbay::set_numeric.
    if (limits) {
        scale_min = limits->minimum;
        scale_max = limits->maximum;
    }
    // Connected only now, so setting the ranges moved nothing.
    connect(spin, &QDoubleSpinBox::valueChanged, this, &NumericPanel::update_slider);
    connect(slider, &QSlider::valueChanged, this, &NumericPanel::update_spin);
    // A slider move that changes the spin box's value arrives here too, so it counts as an edit; a
    // value from put_value does not.
    connect(spin, &QDoubleSpinBox::valueChanged, this, [this] {
        if (!putting_)
            edited = true;
    });
}

void NumericPanel::update_slider(double value)
{
    // Unblocked, the slider would answer through update_spin and replace a typed 12.34 by its own
    // step, 12.35.
    const QSignalBlocker quiet(slider);
    slider->setValue(slider_position(value, scale_min, scale_max));
}

void NumericPanel::update_spin(int position)
{
    spin->setValue(slider_value(position, scale_min, scale_max));
}

void NumericPanel::place_slider()
{
    // Reads the value back from the spin box, so the slider shows it as rounded to two decimals
    // and clamped.
    update_slider(spin->value());
}

void NumericPanel::put_value(double value)
{
    // valueChanged runs inside setValue, so the flag has to surround that call.
    putting_ = true;
    spin->setValue(value);
    putting_ = false;
    edited = false;
    // Also when the value did not change or the caller blocked the spin box.
    place_slider();
}

// Returns the page, still without a parent, and the layout inside its scroll area that takes the
// content; heading and subtitle stay in place while that scrolls.
std::pair<QWidget*, QVBoxLayout*> Rigbay::editor_page(const QString& heading, const QString& subtitle)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(65, 10, 65, 0);
    // Plain text whatever a caller passes: a page's title may one day name a player.
    auto* heading_label = plain_label(heading);
    heading_label->setObjectName(QStringLiteral("pageTitle"));
    heading_label->setAlignment(Qt::AlignCenter);
    auto* sub = plain_label(subtitle);
    sub->setObjectName(QStringLiteral("subtitle"));
    sub->setAlignment(Qt::AlignCenter);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget;
    auto* body = new QVBoxLayout(inner);
    body->setSpacing(12);
    // Keeps a short page's rows together at the top instead of spread over the height.
    body->setAlignment(Qt::AlignTop);
    scroll->setWidget(inner);
    scroll->setObjectName(QStringLiteral("pageScroll"));
    scroll_vertically_only(scroll);
    layout->addWidget(heading_label);
    layout->addWidget(sub);
    layout->addWidget(scroll, 1);
    return {page, body};
}

void Rigbay::section(QVBoxLayout* layout, const QString& text)
{
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("section"));
    layout->addWidget(label);
}

void Rigbay::create_fields(QVBoxLayout* parent, const std::vector<Field>& fields, bool single_column)
{
    auto* grid_widget = new QWidget;
    auto* grid = new QGridLayout(grid_widget);
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(single_column ? 10 : 16);
    if (single_column) {
        grid->setColumnStretch(1, 1);
    } else {
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
    }
    int i = 0;
    for (const Field& field : fields) {
        QWidget* editor = nullptr;
        // Null for a key without fixed choices. A kit key then gets an empty searchable list,
        // which fill_dropdown can fill.
        const QStringList* choices = choices_of(field.key);
        if (choices || is_kit_key(field.key)) {
            QComboBox* combo = searchable_dropdown(choices ? *choices : QStringList());
            if (choices) {
                // A plain list of the choices: no search line, completer or placeholder.
                delete combo->completer();
                // Comes after the deletion because completer() asks the line edit, which this call
                // removes.
                combo->setEditable(false);
            }
            leave_wheel_to_page(combo);
            editor = combo;
        } else {
            const auto range = LIMITS.constFind(field.key);
            // Where the range leaves out 0, the spin box starts at the end nearest to it.
            editor = numeric_control(QStringLiteral("0.000000"),
                                     range == LIMITS.constEnd() ? std::nullopt : std::optional<Range>(*range));
        }
        editor->setMinimumHeight(41);
        // A key built again keeps its one entry and its position in controls; only the pointer
        // changes.
        const auto existing = std::find_if(controls.begin(), controls.end(),
                                           [&](const auto& entry) { return entry.first == field.key; });
        if (existing != controls.end())
            existing->second = editor;
        else
            controls.emplace_back(field.key, editor);

        auto* label = new QLabel(field.label.toUpper());
        label->setObjectName(QStringLiteral("fieldLabel"));
        if (single_column) {
            label->setMinimumWidth(315);
            grid->addWidget(label, i, 0);
            grid->addWidget(editor, i, 1);
        } else {
            auto* cell = new QVBoxLayout;
            cell->addWidget(label);
            cell->addWidget(editor);
            // Two fields to a row: the third, i = 2, lands in row 1, column 0.
            grid->addLayout(cell, i / 2, i % 2);
        }
        ++i;
    }
    parent->addWidget(grid_widget);
}

NumericPanel* Rigbay::numeric_control(const QString& value, std::optional<Range> limits)
{
    auto* panel = new NumericPanel(limits);
    set_numeric(panel, value);
    return panel;
}

void Rigbay::set_numeric(NumericPanel* panel, const QString& value)
{
    // Text that is not a usable number counts as 0.
    set_numeric(panel, read_number(value).value_or(0.0));
}

void Rigbay::set_numeric(NumericPanel* panel, double value)
{
    if (!std::isfinite(value))
        value = 0;
    // The scale always takes in 0 to 100 and leaves room around the value: 300 has a spread of 150
    // and gives 0 to 450, -40 has a spread of 100 and gives -140 to 100. Fixed limits keep their
    // own scale.
    if (!panel->limits) {
        const double spread = std::max(100.0, std::abs(value) * 0.5);
        panel->scale_min = std::min(0.0, value - spread);
        panel->scale_max = std::max(100.0, value + spread);
    }
    panel->put_value(value);
}

QString Rigbay::get_value(QWidget* editor) const
{
    if (auto* panel = qobject_cast<NumericPanel*>(editor)) {
        double v = panel->spin->value();
        if (v == 0)
            v = 0; // no "-0.000000"
        // Six decimals with a point in any locale: 12.35 becomes "12.350000".
        return QString::number(v, 'f', 6);
    }
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        return combo->currentText();
    if (auto* edit = qobject_cast<QLineEdit*>(editor))
        return edit->text();
    // A null editor or another kind of widget reads as empty text.
    return {};
}

QComboBox* Rigbay::searchable_dropdown(const QStringList& items)
{
    auto* combo = new QComboBox;
    combo->setEditable(true);
    // Typed text can be the current text without joining the list.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setMaxVisibleItems(18);
    combo->setMinimumWidth(240);
    // Sized by its place, never by measuring every name: a list may hold 100,000 of them.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // One model holds the names for the list and the completer alike.
    auto* names = new QStringListModel(sorted_distinct(items), combo);
    combo->setModel(names);
    if (auto* list = qobject_cast<QListView*>(combo->view()))
        list->setUniformItemSizes(true);
    auto* completer = new QCompleter(names, combo);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    // Finds the typed text anywhere in a name, so "fox" also offers "Red Fox".
    completer->setFilterMode(Qt::MatchContains);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    if (auto* popup = qobject_cast<QListView*>(completer->popup()))
        popup->setUniformItemSizes(true);
    // Takes the place of the completer that an editable combo box makes for itself.
    combo->setCompleter(completer);
    combo->lineEdit()->setPlaceholderText(QStringLiteral("Type to search installed options..."));
    return combo;
}

void Rigbay::fill_dropdown(QComboBox* combo, const QStringList& items)
{
    // Kept because replacing the names can change the current text.
    const QString shown = combo->currentText();
    // The completer of searchable_dropdown uses this same model, so it offers the new names as
    // well.
    if (auto* names = qobject_cast<QStringListModel*>(combo->model())) {
        names->setStringList(sorted_distinct(items)); // one reset, not one insert per name
    } else {
        combo->clear();
        combo->addItems(sorted_distinct(items));
    }
    // An editable box shows the text again even when the new list lacks it; a plain one selects it
    // only if it is there.
    combo->setCurrentText(shown);
}
