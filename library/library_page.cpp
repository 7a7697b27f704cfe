#include "window/rigbay.h"

#include "gamefiles/locations.h"
#include "window/fit.h"
#include "gamefiles/temporaries.h"
#include "gamefiles/text.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSet>
#include <memory>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace {

// Every card has this height: its texts are single lines cut to its width.
constexpr int CARD_HEIGHT = 205;

// The part of a name from its last dot on; none when the only dot is the first character.
QString name_suffix(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot) : QString();
}

bool counts_as_setup(const QString& name)
{
    if (name.startsWith(QLatin1Char('.')) || is_setup_temporary_name(name))
        return false;
    const QString suffix = name_suffix(name).toLower();
    return suffix != QLatin1String(".bak") && suffix != QLatin1String(".json");
}

// One listed setup with its sort keys, worked out once per render.
struct Shown {
    QString path;
    QString name;
    std::u32string folded;
    qsizetype position = 0;
};

// The code points of an already folded name: folded names sort by code point.
std::u32string code_points(const QString& folded)
{
    const QList<uint> units = folded.toUcs4();
    return std::u32string(units.cbegin(), units.cend());
}

// Takes a widget out of use. It is only scheduled for deletion: a render often runs inside a
// handler of one of the widgets it replaces.
void retire(QWidget* w)
{
    w->hide();
    w->deleteLater();
}

// Takes every item out of the grid; widgets that are not kept cards are retired.
void empty_grid(QGridLayout* grid, const QSet<QWidget*>& kept)
{
    while (QLayoutItem* item = grid->takeAt(0)) {
        if (QWidget* w = item->widget(); w && !kept.contains(w))
            retire(w);
        delete item;
    }
}

QSet<QWidget*> cached_cards(const Rigbay& window)
{
    QSet<QWidget*> cached;
    for (const Rigbay::LibraryCard& c : window._library_cards)
        if (c.card)
            cached.insert(c.card);
    return cached;
}

// Holds a layout off while it is refilled, then has it laid out once: at once, or on the next
// turn of the event loop. Showing each card in a live grid would lay it out again every time.
class LayoutPause {
public:
    LayoutPause(QLayout* layout, bool at_once) : layout_(layout), at_once_(at_once) { layout_->setEnabled(false); }
    ~LayoutPause()
    {
        layout_->setEnabled(true);
        layout_->invalidate();
        if (at_once_)
            layout_->activate();
    }
    LayoutPause(const LayoutPause&) = delete;
    LayoutPause& operator=(const LayoutPause&) = delete;

private:
    QLayout* layout_;
    bool at_once_;
};

// A digest of everything a card shows apart from its setup's name.
QByteArray card_shows(const SetupRecord& record, bool selected, bool favourite, const QString& photo,
                      const std::string& zoom)
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream << selected << favourite << qint64(record.size());
    for (const auto& [key, value] : record)
        stream << key << value;
    stream << photo << QByteArray::fromStdString(zoom);
    if (!photo.isEmpty()) {
        const QFileInfo picture(photo);
        stream << picture.exists() << picture.size() << picture.lastModified().toMSecsSinceEpoch()
               << picture.metadataChangeTime().toMSecsSinceEpoch();
    }
    return out;
}

// The setups that pass the search, in the grid's order: saved places first, then by folded name.
std::vector<Shown> shown_setups(const Rigbay& window)
{
    const QString query = casefold(window.search->text());
    QHash<QString, qsizetype> positions;
    const QStringList saved = window.pref_string_list("setup_order");
    for (qsizetype i = 0; i < saved.size(); ++i)
        positions.insert(saved[i], i); // a name listed twice keeps its last place
    std::vector<Shown> shown;
    for (const QString& path : window.files) {
        const QString name = QFileInfo(path).fileName();
        const QString folded = casefold(name);
        if (folded.contains(query))
            shown.push_back({path, name, code_points(folded), positions.value(name, positions.size())});
    }
    std::stable_sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) {
        return a.position != b.position ? a.position < b.position : a.folded < b.folded;
    });
    return shown;
}

// The card for a setup: the one of an earlier render when it shows the same, else a new one.
QFrame* library_card(Rigbay& window, const Rigbay::ShownSetup& setup)
{
    SetupRecord record;
    try {
        record = window._setup_values.values(setup.path);
    } catch (const std::exception&) {
        // the card still shows, with the texts of an empty record
    }
    const std::string key = setup.name.toStdString();
    const auto photo = window.photo_paths.find(key);
    const auto zoom = window.photo_zoom.find(key);
    const QByteArray shows =
        card_shows(record, setup.selected, setup.favourite,
                   photo != window.photo_paths.end() && photo->is_string() ? QString::fromStdString(*photo) : QString(),
                   zoom != window.photo_zoom.end() ? zoom->dump() : std::string());
    Rigbay::LibraryCard& cached = window._library_cards[setup.path];
    if (cached.card && cached.shows == shows)
        return cached.card;
    if (cached.card)
        retire(cached.card);
    cached = {shows, window.setup_card(setup.path, record, setup.selected, setup.favourite), 0};
    return cached.card;
}

// Retires the cards of setups that are no longer listed.
void forget_unlisted_cards(Rigbay& window)
{
    const QSet<QString> listed(window.files.cbegin(), window.files.cend());
    for (auto it = window._library_cards.begin(); it != window._library_cards.end();) {
        if (it->card && listed.contains(it.key())) {
            ++it;
            continue;
        }
        if (it->card)
            retire(it->card);
        it = window._library_cards.erase(it);
    }
}

// Hides the cached cards that are not placed, keeping the most recently placed few for reuse.
void put_away_cards(Rigbay& window, const QSet<QString>& placed, qsizetype keep)
{
    std::vector<std::pair<quint64, QString>> hidden;
    for (auto it = window._library_cards.begin(); it != window._library_cards.end();) {
        if (!it->card) {
            it = window._library_cards.erase(it);
            continue;
        }
        if (!placed.contains(it.key())) {
            it->card->hide();
            hidden.emplace_back(it->used, it.key());
        }
        ++it;
    }
    if (static_cast<qsizetype>(hidden.size()) <= keep)
        return;
    std::sort(hidden.begin(), hidden.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = static_cast<size_t>(keep); i < hidden.size(); ++i) {
        if (QFrame* card = window._library_cards.value(hidden[i].second).card)
            retire(card);
        window._library_cards.remove(hidden[i].second);
    }
}

// The height of one row of cards with the grid's spacing below it.
int row_pitch(const Rigbay& window)
{
    return CARD_HEIGHT + window.library_rows->verticalSpacing();
}

} // namespace

QWidget* Rigbay::build_library_page()
{
    auto* library = new QWidget;
    library->setMinimumWidth(0);
    library->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* library_layout = new QVBoxLayout(library);
    library_layout->setContentsMargins(12, 18, 12, 12);
    library_layout->setSpacing(14);

    auto* title = new QLabel(QStringLiteral("MY SETUPS"));
    title->setAlignment(Qt::AlignCenter);
    title->setObjectName(QStringLiteral("pageTitle"));
    library_layout->addWidget(title);
    auto* subtitle = new QLabel(QStringLiteral("MANAGE YOUR BIKES, GRAPHICS, GEAR AND RACE SETUPS"));
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    library_layout->addWidget(subtitle);

    auto* toolbar = new QHBoxLayout;
    search = new QLineEdit;
    search->setPlaceholderText(QStringLiteral("Search setups..."));
    connect(search, &QLineEdit::textChanged, this, [this] { render_setups(); });
    toolbar->addWidget(search, 1);
    toolbar->addWidget(button(QStringLiteral("+  NEW SETUP"), [this] { new_setup(); }, QStringLiteral("primary")));
    toolbar->addWidget(button(QStringLiteral("IMPORT"), [this] { import_setup(); }));
    toolbar->addWidget(button(QStringLiteral("REFRESH CONTENT"), [this] { refresh_content(); }));
    library_layout->addLayout(toolbar);

    library_scroll = new QScrollArea;
    library_scroll->setWidgetResizable(true);
    library_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    library_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    library_scroll->setFrameShape(QFrame::NoFrame);
    library_scroll->viewport()->setAutoFillBackground(false);
    library_body = new QWidget;
    library_rows = new QGridLayout(library_body);
    library_rows->setAlignment(Qt::AlignTop);
    library_rows->setHorizontalSpacing(16);
    library_rows->setVerticalSpacing(16);
    library_scroll->setWidget(library_body);
    library_layout->addWidget(library_scroll, 1);

    count = new QLabel(QStringLiteral("0 SETUPS"));
    count->setObjectName(QStringLiteral("subtitle"));
    library_layout->addWidget(count);
    // On a short screen a whole card with its buttons still shows below the toolbar.
    tighten_when_short(library, library_layout, 520, QMargins(12, 0, 12, 0), 6);

    auto* library_wrapper = new QWidget;
    auto* library_wrapper_layout = new QHBoxLayout(library_wrapper);
    library_wrapper_layout->setContentsMargins(0, 0, 0, 0);
    library_wrapper_layout->addStretch(1);
    library_wrapper_layout->addWidget(library, 12);
    library_wrapper_layout->addStretch(1);
    return library_wrapper;
}

QStringList Rigbay::setup_files() const
{
    const QString folder = locations().SETUPS;
    if (!QFileInfo(folder).isDir())
        return {};
    // Files and links to files, in the folder's own order; hidden ones are judged by name alone.
    const QDir dir(folder);
    std::vector<Shown> found;
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted)) {
        if (counts_as_setup(name))
            found.push_back({dir.filePath(name), name, code_points(casefold(name)), 0});
    }
    std::stable_sort(found.begin(), found.end(), [](const Shown& a, const Shown& b) { return a.folded < b.folded; });
    QStringList paths;
    paths.reserve(static_cast<qsizetype>(found.size()));
    for (const Shown& s : found)
        paths.append(s.path);
    return paths;
}

void Rigbay::refresh_setups()
{
    files = setup_files();
    _setup_values.keep_only(files);
    render_setups();
}

int Rigbay::library_columns_for_width(int width)
{
    if (width >= 1330)
        return 3;
    return width >= 760 ? 2 : 1;
}

int Rigbay::library_columns(int width)
{
    if (_library_card_min_width <= 0) {
        // A card as the library shows it, styled by the window's sheet, measured once.
        std::unique_ptr<QFrame> probe(setup_card(QStringLiteral("probe.txt"), {}, false, false));
        probe->setParent(library_body);
        probe->hide();
        probe->ensurePolished();
        for (QWidget* child : probe->findChildren<QWidget*>())
            child->ensurePolished();
        _library_card_min_width = probe->minimumSizeHint().width();
    }
    const QMargins m = library_rows->contentsMargins();
    const int spacing = library_rows->horizontalSpacing();
    const int room = width - m.left() - m.right();
    int columns = library_columns_for_width(width);
    while (columns > 1 && columns * _library_card_min_width + (columns - 1) * spacing > room)
        --columns;
    return columns;
}

void Rigbay::render_setups()
{
    // The scroll area sizes the grid's widget on its own layout requests only; a grid of another
    // height must tell it, or its scroll bar keeps the old range.
    QCoreApplication::postEvent(library_scroll, new QEvent(QEvent::LayoutRequest));
    const LayoutPause pause(library_rows, false);
    empty_grid(library_rows, cached_cards(*this));
    const int columns = library_columns(library_scroll->viewport()->width());
    _library_columns = columns;
    for (int c = 0; c < 3; ++c)
        library_rows->setColumnStretch(c, c < columns ? 1 : 0);

    const std::vector<Shown> shown = shown_setups(*this);
    const QStringList favourite_names = pref_string_list("favorites");
    const QSet<QString> favourites(favourite_names.cbegin(), favourite_names.cend());
    const auto favourite_count =
        std::count_if(shown.cbegin(), shown.cend(), [&](const Shown& s) { return favourites.contains(s.name); });
    count->setText(QStringLiteral("%1 SETUPS  •  %2 FAVORITES").arg(shown.size()).arg(favourite_count));

    _library_shown.clear();
    _library_shown.reserve(shown.size());
    for (const Shown& s : shown)
        _library_shown.push_back({s.path, s.name, current && *current == s.path, favourites.contains(s.name)});
    // Rows without cards hold their place, so the grid is as tall as with every card in it.
    const int rows = (static_cast<int>(shown.size()) + columns - 1) / columns;
    for (int r = 0; r < std::max(rows, library_rows->rowCount()); ++r)
        library_rows->setRowMinimumHeight(r, r < rows ? row_pitch(*this) : 0);
    _library_placed_rows = {0, -1};

    forget_unlisted_cards(*this);
    if (shown.empty()) {
        auto* empty = new QLabel(QStringLiteral("No setups found. Create a setup or try another search."));
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(110);
        library_rows->addWidget(empty, 0, 0, 1, columns);
        put_away_cards(*this, {}, _library_cards.size());
        return;
    }
    if (!_library_follows_view) {
        // Cards follow the view: scrolling or a change of its height places the rows now in reach.
        connect(library_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
                [this] { place_library_cards(); });
        on_resize(library_scroll->viewport(), [this] { place_library_cards(); });
        _library_follows_view = true;
    }
    place_library_cards();
}

void Rigbay::place_library_cards()
{
    // Hiding and placing cards changes the grid's height, which can move the scroll bar and call
    // this again while the cards are being changed: that turn waits until this one is done.
    if (_library_placing) {
        QMetaObject::invokeMethod(this, &Rigbay::place_library_cards, Qt::QueuedConnection);
        return;
    }
    const QScopedValueRollback placing(_library_placing, true);
    const int n = static_cast<int>(_library_shown.size());
    if (n == 0 || !_library_columns)
        return;
    const int columns = *_library_columns;
    const int rows = (n + columns - 1) / columns;
    const int pitch = row_pitch(*this);
    const int top = std::max(0, library_scroll->verticalScrollBar()->value() - library_rows->contentsMargins().top());
    const int height = std::max(1, library_scroll->viewport()->height());
    // The rows in view and one screen below them.
    const int first = std::min(top / pitch, rows - 1);
    const int last = std::clamp((top + 2 * height) / pitch, first, rows - 1);
    if (std::pair(first, last) == _library_placed_rows && library_rows->count() > 0)
        return;

    // Off the live grid while it changes; laid out at once when the view moved, so that no card
    // is painted before it has its place.
    const bool rendering = _library_placed_rows.second < 0;
    const LayoutPause pause(library_rows, !rendering);
    empty_grid(library_rows, cached_cards(*this));
    for (int r = _library_placed_rows.first; r <= _library_placed_rows.second && r < rows; ++r)
        library_rows->setRowMinimumHeight(r, pitch);
    for (int r = first; r <= last; ++r)
        library_rows->setRowMinimumHeight(r, 0);
    QSet<QString> placed;
    for (int index = first * columns; index < std::min(n, (last + 1) * columns); ++index) {
        const ShownSetup& setup = _library_shown[static_cast<size_t>(index)];
        QFrame* card = library_card(*this, setup);
        library_rows->addWidget(card, index / columns, index % columns);
        card->show();
        _library_cards[setup.path].used = ++_library_placings;
        placed.insert(setup.path);
    }
    _library_placed_rows = {first, last};
    // As many cards again stay built, so scrolling back and a search typed and taken back find
    // them again.
    put_away_cards(*this, placed, (last - first + 1) * columns);
}
