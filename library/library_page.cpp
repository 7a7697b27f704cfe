#include "window/rigbay.h"

#include "gamefiles/locations.h"
#include "gamefiles/temporaries.h"
#include "gamefiles/text.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>
#include <algorithm>

namespace {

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

// Holds a layout off while it is refilled, then has it laid out once on the next turn of the
// event loop: showing each card in a live grid would lay out the whole grid again every time.
class LayoutPause {
public:
    explicit LayoutPause(QLayout* layout) : layout_(layout) { layout_->setEnabled(false); }
    ~LayoutPause()
    {
        layout_->setEnabled(true);
        layout_->invalidate();
    }
    LayoutPause(const LayoutPause&) = delete;
    LayoutPause& operator=(const LayoutPause&) = delete;

private:
    QLayout* layout_;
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

SetupRecord record_or_empty(const QString& path)
{
    try {
        return setup_data(path);
    } catch (const std::exception&) {
        return {}; // the card still shows, with the texts of an empty record
    }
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
QFrame* library_card(Rigbay& window, const QString& path, bool selected, bool favourite)
{
    const SetupRecord record = record_or_empty(path);
    const std::string key = QFileInfo(path).fileName().toStdString();
    const auto photo = window.photo_paths.find(key);
    const auto zoom = window.photo_zoom.find(key);
    const QByteArray shows =
        card_shows(record, selected, favourite,
                   photo != window.photo_paths.end() && photo->is_string() ? QString::fromStdString(*photo) : QString(),
                   zoom != window.photo_zoom.end() ? zoom->dump() : std::string());
    Rigbay::LibraryCard& cached = window._library_cards[path];
    if (cached.card && cached.shows == shows)
        return cached.card;
    if (cached.card)
        retire(cached.card);
    cached = {shows, window.setup_card(path, record, selected, favourite)};
    return cached.card;
}

// Hides the cached cards that this render did not place; those of setups no longer listed go.
void put_away_cards(Rigbay& window, const QSet<QString>& placed)
{
    const QSet<QString> listed(window.files.cbegin(), window.files.cend());
    for (auto it = window._library_cards.begin(); it != window._library_cards.end();) {
        if (placed.contains(it.key()) && it->card) {
            ++it;
            continue;
        }
        if (it->card && listed.contains(it.key())) {
            it->card->hide();
            ++it;
            continue;
        }
        if (it->card)
            retire(it->card);
        it = window._library_cards.erase(it);
    }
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
    render_setups();
}

int Rigbay::library_columns_for_width(int width)
{
    if (width >= 1330)
        return 3;
    return width >= 760 ? 2 : 1;
}

void Rigbay::render_setups()
{
    const LayoutPause pause(library_rows);
    QSet<QWidget*> cached;
    for (const LibraryCard& c : std::as_const(_library_cards))
        if (c.card)
            cached.insert(c.card);
    empty_grid(library_rows, cached);
    const int columns = library_columns_for_width(library_scroll->viewport()->width());
    _library_columns = columns;
    for (int c = 0; c < 3; ++c)
        library_rows->setColumnStretch(c, c < columns ? 1 : 0);

    const std::vector<Shown> shown = shown_setups(*this);
    const QStringList favourite_names = pref_string_list("favorites");
    const QSet<QString> favourites(favourite_names.cbegin(), favourite_names.cend());
    const auto favourite_count =
        std::count_if(shown.cbegin(), shown.cend(), [&](const Shown& s) { return favourites.contains(s.name); });
    count->setText(QStringLiteral("%1 SETUPS  •  %2 FAVORITES").arg(shown.size()).arg(favourite_count));

    QSet<QString> placed;
    if (shown.empty()) {
        auto* empty = new QLabel(QStringLiteral("No setups found. Create a setup or try another search."));
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(110);
        library_rows->addWidget(empty, 0, 0, 1, columns);
    }
    for (size_t index = 0; index < shown.size(); ++index) {
        const Shown& s = shown[index];
        QFrame* card = library_card(*this, s.path, current && *current == s.path, favourites.contains(s.name));
        const int i = static_cast<int>(index);
        library_rows->addWidget(card, i / columns, i % columns);
        card->show();
        placed.insert(s.path);
    }
    put_away_cards(*this, placed);
}

