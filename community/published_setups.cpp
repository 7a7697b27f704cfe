/*
 * Shows the approved community setups as cards in a list, and lets the player publish, delete and
 * install setups. Each card's buttons carry their row's id back into the delete and install
 * methods, which query the backend again through sb instead of relying on what the list showed.
 * Publishing and deleting need a signed-in player, and the list stays as it was without one;
 * installing asks only for the backend client. An install ends as a text file in the setups
 * folder, activated at once unless the game is running. Exceptions from the backend and file work
 * end in each method's own catch block, which shows them unless told_already says the player
 * knows.
 */
#include "window/rigbay.h"

#include "community/community_rules.h"
#include "community/setup_rows.h"
#include "gamefiles/config.h"
#include "gamefiles/errors.h"
#include "library/cards.h"
#include "gamefiles/filewrite.h"
#include "gamefiles/locations.h"
#include "gamefiles/probe.h"
#include "gamefiles/text.h"
#include "window/dialogs.h"
#include "window/plain_text.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <functional>

namespace {

const QString TABLE = QStringLiteral("community_setups");
// The default bound on error text in a dialog. Two callers pass a smaller one: 220 for a failed
// list load and 250 for a failed activation, where more text surrounds the error.
constexpr qsizetype FAILURE_CUT = 350;

// Set on the card's frame, from which it reaches the children. QLabel derives from QFrame, so the
// first rule would match the labels as well; the second takes the background and border off them
// again.
const char* const CARD_STYLE =
    "QFrame { background: #172536; border: 1px solid #334B64; border-radius: 11px; }"
    "QLabel { background: transparent; border: none; }"
    "QPushButton { background: #087FE5; color: white; border: 1px solid #4BB1FF; border-radius: 7px;"
    " font-weight: 900; padding: 10px 16px; }"
    "QPushButton:hover { background: #199AFF; }";
// Set on the delete button itself, where it takes precedence over the button rules inherited from
// the card.
const char* const DELETE_STYLE =
    "QPushButton { background: #3B2028; color: #FFD5DB; border: 1px solid #995063; border-radius: 7px;"
    " font-weight: 900; padding: 10px 16px; }"
    "QPushButton:hover { background: #702D40; color: white; }";

QString cut(const QString& text, qsizetype n = FAILURE_CUT)
{
    return code_point_left(text, n);
}

// The style holds bare declarations without a selector, which Qt applies to the label itself,
// ahead of the card's own label rule.
QLabel* styled_label(const QString& text, const char* style)
{
    QLabel* label = plain_label(text);
    label->setStyleSheet(QString::fromUtf8(style));
    return label;
}

QPushButton* card_button(const QString& text, const std::function<void()>& action)
{
    auto* push = new QPushButton(text);
    push->setCursor(Qt::PointingHandCursor);
    // The lambda keeps its own copy of the action, because the caller's function object is gone
    // long before a click. The button is also the connection's context, so the connection ends
    // with it.
    QObject::connect(push, &QPushButton::clicked, push, [action] { action(); });
    return push;
}

// One row's card: badge, title, bike and state, INSTALL SETUP and, on one's own rows, DELETE.
QFrame* published_card(const Json& row, const std::function<void()>& install, const std::function<void()>& remove)
{
    // Created without a parent: the list takes ownership when the card is set as an item's widget.
    // The labels and buttons become the card's children through its layout.
    auto* card = new QFrame;
    card->setStyleSheet(QString::fromUtf8(CARD_STYLE));
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(20, 12, 20, 12);

    QLabel* badge = styled_label(QStringLiteral("MX"),
                                 "color: #5EBBFF; background: #203951; border-radius: 10px; font-size: 18px; "
                                 "font-weight: 900;");
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(54, 54);
    layout->addWidget(badge);

    auto* column = new QVBoxLayout;
    // Texts of other players: cut with "…" at the card's width, never under its buttons.
    column->addWidget(
        elided_label(shown_within(member_text_or(row, "title", QStringLiteral("Untitled setup")), TITLE_LIMIT),
                     "color: white; font-size: 18px; font-weight: 900;"));
    column->addWidget(elided_label(
        QStringLiteral("BIKE  /  ") +
            shown_within(member_text_or(row, "bike_model", QStringLiteral("Unknown model")), SHOWN_BIKE_LIMIT),
        "color: #AFC4D9; font-size: 12px;"));
    column->addWidget(elided_label(QStringLiteral("COMMUNITY SETUP  •  PUBLISHED"),
                                   "color: #66C4FF; font-size: 11px; font-weight: 800;"));
    // The stretch of 1 gives the spare width to the text column, while the badge and the buttons
    // get no share of it.
    layout->addLayout(column, 1);

    layout->addWidget(card_button(QStringLiteral("INSTALL SETUP"), install));
    // An empty function converts to false, so a row of another player gets no DELETE button.
    if (remove) {
        QPushButton* del = card_button(QStringLiteral("DELETE"), remove);
        del->setToolTip(QStringLiteral("Remove your upload from Community"));
        del->setStyleSheet(QString::fromUtf8(DELETE_STYLE));
        layout->addWidget(del);
    }
    return card;
}

// Anything of that name in the folder: file, folder, or a link that points nowhere.
bool entry_exists(const QString& path)
{
    // exists() follows a link to its target and answers false when the target is missing, so the
    // link itself needs the second test.
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The name goes into the path unchanged, so it must have passed usable_install_name first. "Sand"
// gives "Sand.txt" in the setups folder.
QString installed_path(const QString& name)
{
    return locations().SETUPS + QLatin1Char('/') + name + QStringLiteral(".txt");
}

// The name of an installed setup: the candidate from the title while it is usable and free,
// else what the player types, asked again until a usable free name or cancel (none).
std::optional<QString> free_install_name(QWidget* parent, const QString& base, const QSet<QString>& taken)
{
    QString candidate = install_candidate(base);
    for (;;) {
        const bool usable = usable_install_name(candidate);
        // Usability is tested first, so no path is built from an unusable name. The taken names
        // are a snapshot compared in case-folded form: with "sand" among them, "Sand" is refused.
        // The disk is asked anew in each round, which also catches a folder or a file added while
        // the dialog was open.
        if (usable && !taken.contains(casefold(candidate)) && !entry_exists(installed_path(candidate)))
            return candidate;
        // The proposal builds on the last usable name: "Sand" leads to "Sand (2)", and if that is
        // typed and taken too, to "Sand (2) (2)". After an unusable name it starts from the base
        // again.
        QString entered = (usable ? candidate : base) + QStringLiteral(" (2)");
        if (!ui_seam().input_text(parent, QStringLiteral("Rename Community Setup"),
                                  QStringLiteral("A setup with this name already exists in MY SETUPS.\n"
                                                 "Enter a unique name for the new setup:"),
                                  entered))
            return std::nullopt;
        candidate = typed_install_name(entered);
        if (!usable_install_name(candidate)) {
            const auto problem = windows_name_problem(candidate);
            show_warning(parent, QStringLiteral("Invalid Name"),
                         problem ? *problem + QStringLiteral(" Choose another name.")
                                 : QStringLiteral("Choose a valid setup name (1\u201390 characters)."));
            // The rejected text is dropped here and does not become part of the next proposal.
            candidate.clear();
        }
    }
}

} // namespace

void Rigbay::refresh_public_setups()
{
    if (!sb || !signed_in())
        return;
    // Cleared before the query, so rows of an earlier search don't remain when the new one fails
    // or finds nothing.
    community_setup_list->clear();
    community_setup_list->setFixedHeight(setup_list_height(0));
    try {
        TableQuery query = sb->table(TABLE);
        query.select(QStringLiteral("id,title,bike_model,user_id,created_at"))
            .eq(QStringLiteral("status"), QStringLiteral("approved"))
            .order(QStringLiteral("created_at"), true)
            .limit(int(LIST_LIMIT));
        // Without a pattern the query keeps no title filter and asks for approved setups of any
        // title.
        if (const auto pattern = title_search_pattern(community_setup_search->text()))
            query.ilike(QStringLiteral("title"), *pattern);
        const Json rows = rows_within(query.execute());
        if (rows.empty()) {
            auto* none = new QListWidgetItem(QStringLiteral("No published setups found yet."));
            // Without flags the placeholder can't be selected or clicked like a setup.
            none->setFlags(Qt::NoItemFlags);
            community_setup_list->addItem(none);
            return;
        }
        const QString own_id = *online_user_id;
        int shown = 0;
        for (const Json& row : rows) {
            // One entry of the wrong kind fails the whole load: the catch block below reports it
            // in place of a partial list.
            if (!row.is_object())
                throw ValueError(QStringLiteral("a setup row is not an object"));
            const QString id = row_id(row);
            const QString title =
                shown_within(member_text_or(row, "title", QStringLiteral("this setup")), TITLE_LIMIT);
            // This decides only whether the card offers DELETE; the delete query filters by the
            // player's id again.
            const bool own = member_text_or(row, "user_id", QString()) == own_id;
            auto* item = new QListWidgetItem;
            // Kept on the item for an install started without an id, which reads it from the
            // list's current item.
            item->setData(Qt::UserRole, id);
            item->setSizeHint(QSize(440, 110));
            // The item must belong to the list before a widget can be set on it.
            community_setup_list->addItem(item);
            // The id is captured by value, since the rows are destroyed when this method returns
            // and the buttons live on.
            const auto install = [this, id] { download_public_setup(id); };
            std::function<void()> remove;
            if (own)
                remove = [this, id, title] { delete_own_community_setup(id, title); };
            community_setup_list->setItemWidget(item, published_card(row, install, remove));
            ++shown;
        }
        // The fixed height follows the number of cards, set once after the loop; the widgets
        // around the list are then told to lay out again.
        community_setup_list->setFixedHeight(setup_list_height(shown));
        community_setup_list->updateGeometry();
        community_browser->updateGeometry();
        community_workspace->updateGeometry();
    } catch (const std::exception& e) {
        if (told_already(e))
            return;
        auth_message->setText(QStringLiteral("Could not load community setups: ") + cut(error_text(e), 220));
        show_list_failure(community_setup_list, auth_message->text());
    }
}

void Rigbay::delete_own_community_setup(const QString& setup_id, const QString& title)
{
    if (!sb || !signed_in()) {
        show_warning(this, QStringLiteral("Sign In Required"), QStringLiteral("Sign in to manage your uploads."));
        return;
    }
    const auto answer = ui_seam().message(
        this, QMessageBox::Question, QStringLiteral("Delete Community Setup"),
        QStringLiteral("Delete \"%1\" from Community?\n\nThis cannot be undone. Copies other players already "
                       "installed will not be removed.")
            .arg(title),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // Any answer but Yes keeps the setup, and No is the dialog's default button.
    if (answer != QMessageBox::Yes)
        return;
    try {
        sb->table(TABLE).delete_().eq(QStringLiteral("id"), setup_id).eq(QStringLiteral("user_id"), *online_user_id).execute();
        // The access rules may let a delete pass that removed nothing: only a fresh read tells.
        const Json left =
            sb->table(TABLE).select(QStringLiteral("id")).eq(QStringLiteral("id"), setup_id).limit(1).execute();
        // An empty array or null means the row is gone. An array that still holds the row, or a
        // value of any other kind, counts as a failed delete.
        if (left.is_array() ? !left.empty() : !left.is_null())
            throw ValueError(QStringLiteral("The setup could not be deleted. Check your Supabase DELETE policy."));
        refresh_public_setups();
        show_information(this, QStringLiteral("Setup Deleted"),
                         QStringLiteral("Setup removed from Community successfully."));
    } catch (const std::exception& e) {
        if (!told_already(e))
            show_warning(this, QStringLiteral("Delete Failed"), cut(error_text(e)));
    }
}

void Rigbay::upload_community_setup()
{
    if (!sb || !signed_in()) {
        show_information(this, QStringLiteral("Sign In Required"),
                         QStringLiteral("Sign in to upload a community setup."));
        return;
    }
    const QStringList paths = setup_files();
    if (paths.isEmpty()) {
        show_information(this, QStringLiteral("No Setups"), QStringLiteral("Create a setup in My Setups first."));
        return;
    }
    QStringList names;
    // Names stay in step with paths, so the position of the chosen name also finds its file.
    for (const QString& path : paths)
        names.append(QFileInfo(path).fileName());
    QString chosen;
    if (!ui_seam().choose_item(this, QStringLiteral("Upload Setup"), QStringLiteral("Choose a setup from My Setups:"),
                               names, 0, chosen))
        return;
    const qsizetype index = names.indexOf(chosen);
    if (index < 0)
        return;
    QString entered = proposed_publish_title(chosen);
    if (!ui_seam().input_text(this, QStringLiteral("Setup Title"), QStringLiteral("Public setup title:"), entered))
        return;
    const auto title = checked_publish_title(entered);
    if (!title) {
        show_warning(this, QStringLiteral("Title"), QStringLiteral("Use a title between 3 and 80 characters."));
        return;
    }
    try {
        const SetupRecord record = setup_data(paths.at(index));
        // Both this test and the size test come before the insert, so a refused setup sends
        // nothing to the backend.
        if (record.empty())
            throw ValueError(QStringLiteral("This setup has no readable settings."));
        if (published_data_length(record) > PUBLISHED_DATA_LIMIT)
            throw ValueError(QStringLiteral("Setup data is too large."));
        sb->table(TABLE).insert(published_setup_row(*online_user_id, *title, record)).execute();
        // Only the page in view is reloaded: the browser's list, or else the profile's content.
        if (community_workspace->currentWidget() == community_browser)
            refresh_public_setups();
        else
            refresh_profile_content();
        show_information(this, QStringLiteral("Setup Published"),
                         QStringLiteral("Your setup is now live in Community Setups!"));
    } catch (const std::exception& e) {
        if (!told_already(e))
            show_warning(this, QStringLiteral("Upload Failed"), cut(error_text(e)));
    }
}

// Publishes only while the profile in view is the player's own; on another player's profile it
// does nothing.
void Rigbay::upload_profile_setup()
{
    // Two unset ids count as equal; the upload's own sign-in test answers then.
    if (viewed_profile_id == online_user_id)
        upload_community_setup();
}

// A card's button passes its row's id. Without one, the list's current item supplies it, and the
// player is asked to select a setup if there is none.
void Rigbay::download_public_setup(const std::optional<QString>& setup_id)
{
    QString id;
    if (setup_id) {
        id = *setup_id;
    } else {
        const QListWidgetItem* item = community_setup_list->currentItem();
        if (!item) {
            show_information(this, QStringLiteral("Choose a Setup"), QStringLiteral("Select a community setup first."));
            return;
        }
        id = item->data(Qt::UserRole).toString();
    }
    if (id.isEmpty())
        return; // the placeholder item keeps no id
    try {
        // Thrown inside the try block so that a missing client ends in the same "Install Failed"
        // dialog as other errors.
        if (!sb)
            throw BackendError(QStringLiteral("Not connected to the community backend."));
        const Json row = sb->table(TABLE)
                             .select(QStringLiteral("title,setup_data,status"))
                             .eq(QStringLiteral("id"), id)
                             .single()
                             .execute();
        const InstallableSetup setup = check_published_row(row);
        make_folders(locations().SETUPS);
        const QString base = install_name_base(setup.title);
        const auto name = free_install_name(this, base, taken_setup_names(setup_files()));
        // Cancelling the name dialog ends the install before any setup file is written.
        if (!name)
            return;
        // Exclusive: a file that appeared since the name test is never replaced.
        const QString path = installed_path(*name);
        create_new_file(path, installed_setup_text(setup.settings));
        // Done before activation, so the saved setup is listed whether it is then activated or
        // not.
        refresh_setups();
        if (game_is_running()) {
            show_information(this, QStringLiteral("Saved to My Setups"),
                             *name + QStringLiteral(" is in MY SETUPS.\n\nClose MX Simulator, then select the setup "
                                                    "in MY SETUPS and activate it to apply it in-game."));
            return;
        }
        // Activation has its own try block because the file is already saved: a failure here must
        // not reach the outer one, which would report the whole install as failed.
        try {
            activate_setup_config(path);
        } catch (const std::exception& e) {
            show_warning(this, QStringLiteral("Saved \u2014 Activation Not Completed"),
                         *name + QStringLiteral(" was saved to MY SETUPS, but could not be applied to MX Simulator.") +
                             QStringLiteral("\n\n") + cut(error_text(e), 250) +
                             QStringLiteral("\n\nYou can activate it later from MY SETUPS."));
            return;
        }
        show_information(this, QStringLiteral("Setup Installed"),
                         *name + QStringLiteral(" installed successfully!\n\nYou can find it in MY SETUPS."));
    } catch (const std::exception& e) {
        if (!told_already(e))
            show_warning(this, QStringLiteral("Install Failed"), cut(error_text(e)));
    }
}
