#include "gamefiles/locations.h"
#include "gamefiles/tables.h"
#include "window/dialogs.h"
#include "window/rigbay.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsBlurEffect>
#include <QLabel>
#include <QLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// What the picture is laid on, and what "Blank" is.
const char* const BACKDROP = "#101216";
// The size at which a preset is drawn for the background.
constexpr int PRESET_WIDTH = 1600;
constexpr int PRESET_HEIGHT = 900;

struct Palette {
    const char* name;
    const char* top;    // sky at the top edge, and the canvas fill
    const char* bottom; // sky at the bottom edge
    const char* far;    // far hills
    const char* near;   // near hills
};

// The first entry also stands in for any name the table does not know.
const Palette PALETTES[] = {
    {"Night Track", "#060b17", "#23374e", "#0c1520", "#182a36"},
    {"Sunset Ride", "#44202e", "#d66e4c", "#301d27", "#53372e"},
    {"Rigbay Lights", "#11151c", "#3b4652", "#11161d", "#242d36"},
    {"Mountain Trail", "#172c35", "#73979a", "#1e3d3c", "#35514a"},
    {"Pro Whip", "#26333b", "#7d8a8d", "#35443b", "#4b4134"},
};

const Palette& palette_of(const QString& name)
{
    for (const Palette& p : PALETTES)
        if (name == QLatin1String(p.name))
            return p;
    return PALETTES[0];
}

// Whole pixels of a fractional coordinate, cut toward zero.
int whole(double v)
{
    return static_cast<int>(v);
}

// Division by two that rounds toward minus infinity, so an overhang splits evenly left and right.
int floor_half(int v)
{
    return v >= 0 ? v / 2 : -((1 - v) / 2);
}

// The preset's own picture file, if it has one: its name lower-cased, blanks as underscores.
QString preset_file(const QString& name)
{
    QString file = name.toLower();
    file.replace(QLatin1Char(' '), QLatin1Char('_'));
    return locations().ASSETS + QLatin1Char('/') + file + QStringLiteral(".jpg");
}

void draw_lights(QPainter& p, int w, int h)
{
    const double fractions[] = {0.18, 0.5, 0.82};
    p.setPen(QPen(QColor(QStringLiteral("#73808b")), std::max(1, w / 500)));
    for (const double f : fractions) {
        const int x = whole(w * f);
        p.drawLine(x, 0, x, h);
    }
    p.setPen(Qt::NoPen);
    for (const double f : fractions) {
        const int x = whole(w * f);
        QLinearGradient cone(x, 0, x, 0.75 * h);
        cone.setColorAt(0, QColor(235, 241, 250, 115));
        cone.setColorAt(1, QColor(235, 241, 250, 0));
        p.setBrush(cone);
        // A fixed 70 pixels at the top whatever the size; the foot grows with the width.
        p.drawPolygon(QPolygonF({QPointF(x - 35, 0), QPointF(x + 35, 0), QPointF(x + 0.15 * w, 0.75 * h),
                                 QPointF(x - 0.15 * w, 0.75 * h)}));
    }
    p.fillRect(QRect(0, whole(0.78 * h), w, h), QColor(QStringLiteral("#151b23")));
}

void draw_hills(QPainter& p, const QString& name, const Palette& palette, int w, int h)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(QLatin1String(palette.far)));
    p.drawPolygon(QPolygonF({QPointF(0, 0.63 * h), QPointF(0.17 * w, 0.43 * h), QPointF(0.36 * w, 0.61 * h),
                             QPointF(0.57 * w, 0.35 * h), QPointF(0.76 * w, 0.58 * h), QPointF(w, 0.44 * h),
                             QPointF(w, h), QPointF(0, h)}));
    p.setBrush(QColor(QLatin1String(palette.near)));
    p.drawPolygon(QPolygonF({QPointF(0, 0.78 * h), QPointF(0.18 * w, 0.71 * h), QPointF(0.39 * w, 0.83 * h),
                             QPointF(0.66 * w, 0.65 * h), QPointF(w, 0.8 * h), QPointF(w, h), QPointF(0, h)}));
    if (name == QLatin1String("Sunset Ride")) {
        p.setBrush(QColor(255, 196, 129, 160));
        p.drawEllipse(QPointF(0.75 * w, 0.3 * h), 0.07 * w, 0.07 * w);
    }
    p.setPen(QPen(QColor(QStringLiteral("#a7a9a5")), std::max(2, w / 400)));
    p.drawLine(0, whole(0.88 * h), w, whole(0.73 * h));
}

QPixmap draw_preset(const QString& name, int w, int h)
{
    const Palette& palette = palette_of(name);
    QPixmap picture(w, h);
    picture.fill(QColor(QLatin1String(palette.top)));
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(QLatin1String(palette.top)));
    sky.setColorAt(1, QColor(QLatin1String(palette.bottom)));
    p.fillRect(QRect(0, 0, w, h), sky);
    if (name == QLatin1String("Rigbay Lights"))
        draw_lights(p, w, h);
    else
        draw_hills(p, name, palette, w, h);
    p.end();
    return picture;
}

// The source scaled by the zoom to cover the area, centred on the backdrop and cut at its edges.
QPixmap compose(const QPixmap& source, const QSize& area, double zoom, double opacity)
{
    const QSize target(static_cast<int>(std::nearbyint(area.width() * zoom)),
                       static_cast<int>(std::nearbyint(area.height() * zoom)));
    const QPixmap scaled = source.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap result(area);
    result.fill(QColor(QLatin1String(BACKDROP)));
    QPainter p(&result);
    p.setOpacity(opacity);
    p.drawPixmap(floor_half(area.width() - scaled.width()), floor_half(area.height() - scaled.height()), scaled);
    p.end();
    return result;
}

// Truth as a stored preference value carries it: false, zero, null and empty count as false.
bool json_truthy(const Json& value)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0.0;
    if (value.is_string())
        return !value.get<std::string>().empty();
    if (value.is_array() || value.is_object())
        return !value.empty();
    return false;
}

} // namespace

double Rigbay::appearance_number(const QString& key, double fallback) const
{
    const auto it = prefs.find(key.toStdString());
    if (it == prefs.end())
        return fallback;
    if (it->is_number())
        return it->get<double>();
    if (it->is_string()) {
        // A hand-edited file may hold the number as text; anything else keeps the default.
        static const QRegularExpression digits(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
        const QString text = QString::fromStdString(it->get<std::string>());
        if (digits.match(text).hasMatch())
            return text.trimmed().toDouble();
    }
    return fallback;
}

int Rigbay::appearance_whole(const QString& key, int fallback) const
{
    const double v = appearance_number(key, fallback);
    if (!std::isfinite(v))
        return fallback;
    return static_cast<int>(std::clamp(std::trunc(v), double(INT_MIN), double(INT_MAX)));
}

void Rigbay::update_background()
{
    if (!background_label)
        return;
    const QString path = pref_string("background_image");
    const QString preset = pref_string("background_preset");
    // Named on every page, so the settings page shows a choice as soon as it is made.
    if (background_name) {
        if (!preset.isEmpty())
            background_name->setText(QStringLiteral("Preset: ") + preset);
        else if (!path.isEmpty())
            background_name->setText(QFileInfo(path).fileName());
        else
            background_name->setText(QStringLiteral("No background selected"));
    }
    const bool on_main_menu = main_menu && stack && stack->currentWidget() == main_menu;
    if (main_menu && !on_main_menu) {
        background_label->clear();
        background_label->hide();
        return;
    }
    QWidget* root = centralWidget();
    background_label->setGeometry(root->rect());
    if (preset == QLatin1String("Blank") || (preset.isEmpty() && !QFileInfo(path).isFile())) {
        background_label->clear();
        background_label->hide();
        return;
    }
    const QPixmap source = preset.isEmpty() ? QPixmap(path) : preset_pixmap(preset, PRESET_WIDTH, PRESET_HEIGHT);
    if (source.isNull()) {
        background_label->hide();
        return;
    }
    const QSize area = root->size();
    if (area.width() < 1 || area.height() < 1)
        return;
    const double zoom = std::clamp(appearance_whole(QStringLiteral("background_zoom"), 100), 50, 250) / 100.0;
    const double opacity = on_main_menu ? 1.0 : appearance_number(QStringLiteral("background_visibility"), 35) / 100.0;
    background_label->setPixmap(compose(source, area, zoom, opacity));
    const int blur = appearance_whole(QStringLiteral("background_blur"), 0);
    if (blur != 0) {
        auto* effect = new QGraphicsBlurEffect(background_label);
        effect->setBlurRadius(blur);
        background_label->setGraphicsEffect(effect);
    } else {
        background_label->setGraphicsEffect(nullptr);
    }
    background_label->show();
    background_label->lower();
}

QPixmap Rigbay::preset_pixmap(const QString& name, int width, int height) const
{
    if (width < 1 || height < 1)
        return QPixmap();
    if (name == QLatin1String("Blank")) {
        QPixmap flat(width, height);
        flat.fill(QColor(QLatin1String(BACKDROP)));
        return flat;
    }
    const QString file = preset_file(name);
    if (QFileInfo(file).isFile()) {
        const QPixmap picture(file);
        if (!picture.isNull())
            return picture.scaled(width, height, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    }
    return draw_preset(name, width, height);
}

void Rigbay::choose_preset(const QString& name)
{
    prefs["background_preset"] = name.toStdString();
    prefs.erase("background_image");
    if (!save_prefs_quietly())
        return;
    update_background();
    if (status)
        status->setText(QStringLiteral("Background preset selected: ") + name);
    highlight_preset();
}

void Rigbay::highlight_preset()
{
    const QString stored = pref_string("background_preset", QStringLiteral("Blank"));
    for (auto it = preset_buttons.cbegin(); it != preset_buttons.cend(); ++it) {
        QPushButton* b = it.value();
        b->setProperty("active", it.key() == stored);
        // The sheet's rule for the property applies only after the style is renewed.
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
}

void Rigbay::choose_background()
{
    const QString path = ui_seam().open_file(this, QStringLiteral("Choose rigbay background"), QDir::homePath(),
                                             QStringLiteral("Images (*.jpg *.jpeg *.png *.webp)"));
    if (path.isEmpty())
        return;
    prefs.erase("background_preset");
    prefs["background_image"] = path.toStdString();
    if (!save_prefs_quietly())
        return;
    update_background();
    // The preset chosen before is no longer in use.
    highlight_preset();
}

void Rigbay::remove_background()
{
    prefs["background_preset"] = "Blank";
    prefs.erase("background_image");
    if (!save_prefs_quietly())
        return;
    update_background();
    highlight_preset();
}

void Rigbay::reset_appearance()
{
    const QString orange = color_named(QStringLiteral("Orange"));
    prefs["accent"] = orange.toStdString();
    prefs.erase("background_image");
    prefs.erase("background_preset");
    prefs["background_visibility"] = 35;
    prefs["background_blur"] = 0;
    prefs["background_zoom"] = 100;
    accent = orange;
    if (!save_prefs_quietly())
        return;
    // A slider that moves stores, saves and redraws as if moved by hand; one already there does nothing.
    const std::pair<QSlider*, int> defaults[] = {{background_opacity, 35}, {background_blur, 0}, {background_zoom, 100}};
    for (const auto& [slider, value] : defaults)
        if (slider)
            slider->setValue(value);
    apply_theme();
    update_background();
    highlight_preset();
}

void Rigbay::settings_dialog()
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Appearance Settings"));
    dialog.setMinimumWidth(380);
    // A copy taken now: the dialog keeps the accent it was opened with.
    dialog.setStyleSheet(styleSheet());
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("CHOOSE YOUR RIGBAY ACCENT COLOR")));
    for (const auto& entry : COLORS) {
        const QString color = entry.second;
        layout->addWidget(button(QStringLiteral("●  ") + entry.first, [this, color] { set_accent(color); }));
    }
    layout->addWidget(button(QStringLiteral("CUSTOM COLOR..."), [this] { custom_color(); }));
    layout->addWidget(button(QStringLiteral("DONE"), [&dialog] { dialog.accept(); }, QStringLiteral("primary")));
    ui_seam().exec(&dialog);
}

QCheckBox* Rigbay::settings_checkbox(QLayout* layout, const QString& label, const QString& key, const Json& fallback)
{
    auto* box = new QCheckBox(label);
    const auto it = prefs.find(key.toStdString());
    box->setChecked(json_truthy(it != prefs.end() ? *it : fallback));
    // Connected after the first state, so making the box writes nothing.
    connect(box, &QCheckBox::toggled, this, [this, key](bool checked) { set_preference(key, checked); });
    layout->addWidget(box);
    return box;
}

void Rigbay::set_preference(const QString& key, const Json& value)
{
    prefs[key.toStdString()] = value;
    if (!save_prefs_quietly())
        return;
    if (key == QLatin1String("compact_cards"))
        render_setups();
}

void Rigbay::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (background_label)
        update_background();
    // Re-render the library only when its column count changes; render_setups stores the count.
    if (library_scroll) {
        const int columns = library_columns(library_scroll->viewport()->width());
        if (_library_columns != columns)
            render_setups();
    }
}
