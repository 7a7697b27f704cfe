#include "window/rigbay.h"

#include "community/records_rules.h"
#include "gamefiles/locations.h"
#include "window/dialogs.h"
#include "window/plain_text.h"
#include "window/fit.h"

#include <QStackedWidget>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The category buttons, left to right.
const QStringList RECORD_CATEGORIES = {QStringLiteral("Supercross"), QStringLiteral("Motocross"),
                                       QStringLiteral("Enduro"), MOST_DOWNLOADED};

QFrame* record_card(const Json& record)
{
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("setupCard"));
    auto* row = new QHBoxLayout(card);
    row->addWidget(plain_label(record_card_text(record)), 1);
    row->addWidget(plain_label(record_card_downloads(record)));
    return card;
}

} // namespace

Json Rigbay::load_community_records() const
{
    return read_community_records(locations().DATA + QStringLiteral("/community_preview.json"));
}

QWidget* Rigbay::build_community_records()
{
    auto* section = new QWidget;
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(community_heading(QStringLiteral("LOCAL COMMUNITY RECORDS"), 23));

    auto* categories = new QHBoxLayout;
    categories->setSpacing(10);
    for (const QString& name : RECORD_CATEGORIES) {
        QPushButton* b = button(name.toUpper(), [this, name] { set_community_category(name); },
                                QStringLiteral("nav"));
        b->setProperty("active", name == community_category);
        category_buttons.insert(name, b);
        categories->addWidget(b);
    }
    categories->addStretch();
    layout->addLayout(categories);
    stack_when_narrow(community_workspace, categories);

    community_search = new QLineEdit;
    community_search->setPlaceholderText(QStringLiteral("Search records by title, bike or rider..."));
    connect(community_search, &QLineEdit::textChanged, this, [this] { render_community(); });
    layout->addWidget(community_search);

    auto* list_holder = new QWidget;
    community_list = new QVBoxLayout(list_holder);
    community_list->setContentsMargins(0, 0, 0, 0);
    community_list->setSpacing(9);
    layout->addWidget(list_holder);

    auto* actions = new QHBoxLayout;
    actions->addWidget(button(QStringLiteral("SHARE A RECORD ONLINE"), [this] { community_upload(); }));
    actions->addStretch();
    layout->addLayout(actions);

    render_community();
    return section;
}

void Rigbay::set_community_category(const QString& category)
{
    community_category = category;
    for (auto it = category_buttons.cbegin(); it != category_buttons.cend(); ++it) {
        QPushButton* b = it.value();
        b->setProperty("active", it.key() == category);
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
    render_community();
}

void Rigbay::render_community()
{
    if (!community_list)
        return;
    // A widget shown inside a visible one lays out its parent at once: each card added to the
    // shown list would lay out all before it. Hidden, the list is laid out once, when it is
    // shown again at the end.
    QWidget* holder = community_list->parentWidget();
    const bool was_hidden = holder->isHidden();
    holder->hide();
    fill_community_list();
    holder->setHidden(was_hidden);
}

void Rigbay::fill_community_list()
{
    // A widget leaving its parent makes the parent's layout look through all its items, and a
    // widget moved elsewhere walks the window's focus chain: the old cards (labels only, never
    // the sender of what redraws) are deleted here, once the layout is empty.
    QList<QWidget*> old_cards;
    while (community_list->count() > 0) {
        QLayoutItem* item = community_list->takeAt(community_list->count() - 1);
        if (QWidget* w = item->widget())
            old_cards.append(w);
        delete item;
    }
    qDeleteAll(old_cards);
    const QString text = community_search ? community_search->text() : QString();
    const std::vector<Json> shown = records_to_show(community_records, community_category, text);
    if (shown.empty()) {
        auto* empty = new QLabel(
            QStringLiteral("No community setups yet. Online uploads will appear here once the service is connected."));
        empty->setWordWrap(true);
        empty->setAlignment(Qt::AlignCenter);
        community_list->addWidget(empty);
        return;
    }
    for (const Json& record : shown)
        community_list->addWidget(record_card(record));
}

void Rigbay::community_upload()
{
    show_information(this, QStringLiteral("Community Rigbay — Coming Soon"),
                     QStringLiteral("Online uploads require a Supabase project, secure sign-in, and server-side "
                                    "validation.\n\n"
                                    "Planned sign-in methods: Google, Discord, and SMS phone verification.\n"
                                    "Your local setups are unchanged. No files have been uploaded."));
}
