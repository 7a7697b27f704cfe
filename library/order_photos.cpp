/*
 * Keeps the saved order, the favourites and the photos of the setups, all keyed by the setup's
 * file name, not its path. photo_paths and photo_zoom are working maps: a change in them reaches
 * the disk only after the map is assigned into prefs and the preferences are saved. photo_rect
 * decides where a picture lies and display_setup_photo paints it at the zoom found in photo_zoom;
 * edit_photo_size uses that same route for its live preview by writing trial zooms into the map.
 * Changes that were saved end in render_setups, which shows them.
 */
#include "window/rigbay.h"

#include "gamefiles/errors.h"
#include "gamefiles/filewrite.h"
#include "gamefiles/locations.h"
#include "gamefiles/text.h"
#include "library/cards.h"
#include "window/dialogs.h"

#include <QCryptographicHash>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

namespace {

constexpr int ZOOM_MIN = 40;
constexpr int ZOOM_MAX = 300;
constexpr int ZOOM_DEFAULT = 100;
// Above this many pixels a scaled copy of the whole picture would be mostly thrown away, so the
// visible part is painted straight into the area instead.
constexpr qint64 SCALED_COPY_LIMIT = 4096LL * 4096LL;

std::string key_of(const QString& setup_name)
{
    return setup_name.toStdString();
}

QStringList names_of(const QStringList& paths)
{
    QStringList names;
    names.reserve(paths.size());
    for (const QString& p : paths)
        names.append(QFileInfo(p).fileName());
    return names;
}

// The library order: the saved names still listed (each at its last saved place, where the grid
// shows it), then every other listed name in listing order.
QStringList library_order(const QStringList& saved, const QStringList& listed)
{
    const QSet<QString> listed_set(listed.cbegin(), listed.cend());
    QHash<QString, qsizetype> last_place;
    // insert overwrites, so a name saved twice ends up with its last index. Saved A, B, A, C with
    // listed C, D, A gives A=2 and C=3; the order becomes A, C, then D, and the unlisted B drops
    // out.
    for (qsizetype i = 0; i < saved.size(); ++i)
        if (listed_set.contains(saved[i]))
            last_place.insert(saved[i], i);
    QStringList order;
    // A name that is not listed yields -1, which equals no index, so this one test drops both
    // vanished names and earlier duplicates.
    for (qsizetype i = 0; i < saved.size(); ++i)
        if (last_place.value(saved[i], -1) == i)
            order.append(saved[i]);
    const QSet<QString> placed(order.cbegin(), order.cend());
    for (const QString& name : listed)
        if (!placed.contains(name))
            order.append(name);
    return order;
}

Json json_names(const QStringList& names)
{
    Json out = Json::array();
    for (const QString& n : names)
        out.push_back(n.toStdString());
    return out;
}

// A stored zoom as a whole number (cut towards zero), or none when absent or not a number.
std::optional<int> stored_zoom(const Json& zooms, const std::string& key)
{
    const auto it = zooms.find(key);
    if (it == zooms.end() || !it->is_number())
        return std::nullopt;
    const double v = std::trunc(it->get<double>());
    // Casting a double beyond int's range is undefined, so the clamp must come before the cast.
    // The limits of the zoom itself are applied later, by the callers or by photo_rect.
    return static_cast<int>(std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// Rounds v / 2 down towards minus infinity.
int half_down(int v)
{
    // Plain integer division would cut towards zero: -5 / 2 is -2, while this gives -3. Negative
    // input occurs when the scaled picture is larger than its area.
    return static_cast<int>(std::floor(v / 2.0));
}

// An absent entry and one that is not a string both give an empty path, so callers need a single
// test.
QString stored_photo(const Json& photos, const std::string& key)
{
    const auto it = photos.find(key);
    return it != photos.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// A stored path whose file has since gone counts as no photo.
bool has_photo(const Json& photos, const std::string& key)
{
    const QString p = stored_photo(photos, key);
    return !p.isEmpty() && QFileInfo::exists(p);
}

// The copy's name: 20 hex digits of the setup name's SHA-256, then the picked file's suffix.
QString photo_copy_name(const QString& setup_name, const QString& picked_name)
{
    const QByteArray digest = QCryptographicHash::hash(setup_name.toUtf8(), QCryptographicHash::Sha256).toHex();
    // The suffix keeps its dot and is put in lower case: "Bike.JPG" gives ".jpg". A name whose
    // only dot comes first, or that has none, gives no suffix.
    const qsizetype dot = picked_name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot > 0 ? picked_name.mid(dot).toLower() : QString();
    return QString::fromLatin1(digest.left(20)) + suffix;
}

// True when both paths lead to one file (links, hard links and letter case as the system sees them).
bool same_file(const QString& a, const QString& b)
{
    std::error_code ec;
    // The overload with an error code does not throw for a missing file. On a first pick the
    // target does not exist yet, which counts as not the same file, so the copy goes ahead.
    const bool same = std::filesystem::equivalent(QFileInfo(a).filesystemAbsoluteFilePath(),
                                                  QFileInfo(b).filesystemAbsoluteFilePath(), ec);
    return !ec && same;
}

// Asks for a picture and makes its copy the setup's photo. Returns true when the photo was
// stored and saved; every failure is reported here.
bool pick_photo(Rigbay& window, const QString& path)
{
    const QString picked = ui_seam().open_file(&window, QStringLiteral("Choose your setup photo"), QDir::homePath(),
                                               QStringLiteral("Images (*.png *.jpg *.jpeg *.webp)"));
    if (picked.isEmpty())
        return false;
    const QString name = QFileInfo(path).fileName();
    try {
        const QString folder = locations().DATA + QStringLiteral("/setup_photos");
        make_folders(folder);
        const QString target =
            QDir::toNativeSeparators(folder + QLatin1Char('/') + photo_copy_name(name, QFileInfo(picked).fileName()));
        // Copying the setup's own copy onto itself would empty it.
        if (!same_file(picked, target)) {
            copy_with_times(picked, target);
            window._library_cards.remove(path); // the copy may have kept its size and times
        }
        // Reached only when the copy succeeded or was not needed; an exception from the steps
        // above leaves the old photo entry in place.
        window.photo_paths[key_of(name)] = target.toStdString();
        window.prefs["photos"] = window.photo_paths;
        window.save_prefs();
    } catch (const std::exception& e) {
        show_warning(&window, QStringLiteral("Photo Error"), error_text(e));
        return false;
    }
    return true;
}

// Forgets the setup's photo and zoom and saves; false when the preferences could not be written.
bool forget_photo(Rigbay& window, const std::string& key)
{
    // Only the two entries go; no picture file is deleted here.
    window.photo_paths.erase(key);
    window.photo_zoom.erase(key);
    window.prefs["photos"] = window.photo_paths;
    window.prefs["photo_zoom"] = window.photo_zoom;
    return window.save_prefs_quietly();
}

} // namespace

// ---- saved order and favourites ----

void Rigbay::move_setup(const QString& dragged, const QString& target)
{
    // The full library order is built first, so setups that were never saved in an order also have
    // an index to swap.
    QStringList order = library_order(pref_string_list("setup_order"), names_of(setup_files()));
    const qsizetype from = order.indexOf(dragged);
    const qsizetype to = order.indexOf(target);
    if (from < 0 || to < 0 || dragged == target)
        return;
    // The two setups trade places and the others stay put: dragging A onto C in A, B, C, D gives
    // C, B, A, D.
    order.swapItemsAt(from, to);
    prefs["setup_order"] = json_names(order);
    if (!save_prefs_quietly())
        return;
    render_setups();
    if (status)
        status->setText(QStringLiteral("Swapped %1 with %2").arg(dragged, target));
}

void Rigbay::toggle_favorite(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    QStringList names = pref_string_list("favorites");
    if (names.contains(name))
        names.removeAll(name);
    else
        names.append(name);
    // std::unique removes only neighbouring duplicates, so the sort must come first.
    std::sort(names.begin(), names.end(), codepoint_less);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    prefs["favorites"] = json_names(names);
    if (!save_prefs_quietly())
        return;
    render_setups();
}

// ---- photos ----

QRect photo_rect(const QSize& area, const QSize& picture, int zoom)
{
    // From 100 percent up the picture covers the area and is cropped; below that it fits inside,
    // with a margin. For a 360x216 area and a 1000x1000 picture, zoom 100 takes the larger ratio
    // 0.36 and gives 360x360 at (0, -72); zoom 50 takes 0.216 * 0.5 and gives 108x108 at (126,
    // 54). The picture must not be empty, as its sides are divisors.
    const double z = std::clamp(zoom, ZOOM_MIN, ZOOM_MAX) / 100.0;
    const double width_ratio = double(area.width()) / picture.width();
    const double height_ratio = double(area.height()) / picture.height();
    const double scale = (z >= 1 ? std::max(width_ratio, height_ratio) : std::min(width_ratio, height_ratio)) * z;
    const int w = static_cast<int>(std::nearbyint(picture.width() * scale));
    const int h = static_cast<int>(std::nearbyint(picture.height() * scale));
    return {half_down(area.width() - w), half_down(area.height() - h), w, h};
}

void Rigbay::display_setup_photo(QLabel* label, const QPixmap& pixmap, const QString& setup_name)
{
    // A null pixmap has no size for photo_rect to divide by, and a label without area has nothing
    // to paint on. The label then keeps what it showed.
    if (pixmap.isNull() || label->width() < 1 || label->height() < 1)
        return;
    const QSize area = label->size();
    const QRect at = photo_rect(area, pixmap.size(), stored_zoom(photo_zoom, key_of(setup_name)).value_or(ZOOM_DEFAULT));
    QPixmap canvas(area);
    canvas.fill(QColor(0x24, 0x27, 0x2e));
    // A very flat or narrow picture can round to a side of 0: 10000x10 at zoom 40 in a 360x216
    // area is 0.144 pixels high. Only the background is shown then.
    if (at.width() > 0 && at.height() > 0) {
        QPainter painter(&canvas);
        // Widened before multiplying, because the product can exceed int: a 10x100000 picture at
        // zoom 300 in a 360x216 area becomes 1080x10800000 pixels.
        if (qint64(at.width()) * at.height() <= SCALED_COPY_LIMIT) {
            painter.drawPixmap(at.topLeft(), pixmap.scaled(at.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(at, pixmap);
        }
    }
    label->setPixmap(canvas);
}

void Rigbay::choose_photo(const QString& path)
{
    if (pick_photo(*this, path))
        render_setups();
}

void Rigbay::remove_photo(const QString& path)
{
    if (forget_photo(*this, key_of(QFileInfo(path).fileName())))
        render_setups();
}

void Rigbay::edit_photo_size(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const std::string key = key_of(name);
    if (!has_photo(photo_paths, key)) {
        choose_photo(path);
        return;
    }
    // Kept as raw Json, so that leaving without OK restores the entry exactly, even one that is no
    // number or lies outside the slider's range. None means there was no entry, and it is erased
    // again.
    const std::optional<Json> before =
        photo_zoom.contains(key) ? std::optional<Json>(photo_zoom[key]) : std::optional<Json>();
    const int opening = std::clamp(stored_zoom(photo_zoom, key).value_or(ZOOM_DEFAULT), ZOOM_MIN, ZOOM_MAX);

    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Adjust setup image size"));
    give_dialog_look(&dialog);
    dialog.setMinimumWidth(420);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("SETUP PHOTO — resize or replace your image")));
    auto* preview = new QLabel;
    preview->setFixedSize(360, 216);
    preview->setAlignment(Qt::AlignCenter);
    layout->addWidget(preview, 0, Qt::AlignHCenter);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(ZOOM_MIN, ZOOM_MAX);
    slider->setValue(opening);
    layout->addWidget(slider);
    auto* value_label = new QLabel;
    layout->addWidget(value_label);
    // Both extra buttons close the dialog by rejecting it, just as Cancel does; this value tells
    // the three apart once exec returns.
    enum class Exit { Other, Replace, Remove } exit = Exit::Other;
    layout->addWidget(button(QStringLiteral("REPLACE PHOTO"), [&] { exit = Exit::Replace; dialog.reject(); }));
    layout->addWidget(button(QStringLiteral("REMOVE PHOTO"), [&] { exit = Exit::Remove; dialog.reject(); }));
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(box);

    const QPixmap picture(stored_photo(photo_paths, key));
    // display_setup_photo takes its zoom from photo_zoom, so the trial value has to be in the map
    // before the preview is painted.
    const auto preview_zoom = [&](int value) {
        photo_zoom[key] = value; // in memory only; OK stores it
        value_label->setText(QString::number(value) + QLatin1Char('%'));
        display_setup_photo(preview, picture, name);
    };
    connect(slider, &QSlider::valueChanged, &dialog, preview_zoom);
    // The slider got its value before the connection existed, so the first preview and percentage
    // need this direct call.
    preview_zoom(opening);

    if (ui_seam().exec(&dialog) == QDialog::Accepted) {
        prefs["photo_zoom"] = photo_zoom;
        if (!save_prefs_quietly())
            return;
    } else if (exit == Exit::Remove) {
        if (!forget_photo(*this, key))
            return;
    } else {
        // The trial zoom is undone before a replacement is picked as well. Left in the map, it
        // would apply to the new photo and be stored with the whole map by a later OK for another
        // setup.
        if (before)
            photo_zoom[key] = *before;
        else
            photo_zoom.erase(key);
        if (exit == Exit::Replace)
            pick_photo(*this, path);
    }
    render_setups();
}
