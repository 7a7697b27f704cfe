/*
 * Publishes, lists, deletes and downloads the community's skin and gear posts, which are rows of
 * the community_mods table. A successful publish or delete reloads the list through
 * refresh_community_mods, which fetches the approved rows, looks up the posters' names and builds
 * one card for each row. A card's buttons pass its own row back to the delete and download
 * methods. A download reads the post afresh, then either opens its external link or saves its
 * stored file. Helpers throw on failure, and the method the user started turns the exception into
 * one warning, unless told_already says it needs none.
 */
#include "community/community_rules.h"
#include "community/mod_rules.h"
#include "community/records_rules.h"
#include "gamefiles/errors.h"
#include "library/cards.h"
#include "gamefiles/filewrite.h"
#include "gamefiles/locations.h"
#include "gamefiles/text.h"
#include "window/dialogs.h"
#include "window/plain_text.h"
#include "window/rigbay.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// QLabel derives from QFrame, so without the second rule each label on the card would get the
// card's own background and border.
const char* const MOD_CARD_STYLE =
    "QFrame { background: #172536; border: 1px solid #334B64; border-radius: 11px; }"
    "QLabel { background: transparent; border: none; }"
    "QPushButton { background: #087FE5; color: white; border: 1px solid #4BB1FF; border-radius: 7px; "
    "font-weight: 900; padding: 10px 16px; }"
    "QPushButton:hover { background: #199AFF; }";

// Set on the button itself, so it wins over the QPushButton rules it would otherwise take from the
// card.
const char* const MOD_DELETE_STYLE =
    "QPushButton { background: #3B2028; color: #FFD5DB; border: 1px solid #995063; border-radius: 7px; "
    "font-weight: 900; padding: 10px 16px; }"
    "QPushButton:hover { background: #702D40; }";

// Added as a plain item without row data, so a download started while it is the current item ends
// silently at the is_object check.
const QString NO_MODS = QStringLiteral("No published skins or gear found yet.");

// The error text for a warning, held to 350 so that a long server answer cannot fill the dialog.
QString cut(const std::exception& e)
{
    return code_point_left(error_text(e), 350);
}

// A row member as text: empty when absent or null.
QString member(const Json& row, const char* key)
{
    return record_field(row, key, QString());
}

// True only for Yes. No is the default button, so pressing Enter straight away declines.
bool asks_yes(QWidget* parent, const QString& title, const QString& text)
{
    return ui_seam().message(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) == QMessageBox::Yes;
}

} // namespace

// The checks run from cheapest to last before anything is sent, and each failure leaves the fields
// as typed so that the user can correct them. The title that is checked for blocked words and
// stored is the trimmed one.
void Rigbay::upload_community_mod()
{
    if (!sb || !signed_in()) {
        show_warning(this, QStringLiteral("Sign in required"), QStringLiteral("Sign in to share a mod."));
        return;
    }
    const std::optional<QString> title = mod_title_in_bounds(mod_title->text());
    if (!title) {
        show_warning(this, QStringLiteral("Mod title"), QStringLiteral("Enter a title between 3 and 80 characters."));
        return;
    }
    if (has_blocked_word(*title)) {
        show_warning(this, QStringLiteral("Title blocked"),
                     QStringLiteral("Please choose a title without blocked language."));
        return;
    }
    const QString link = utrim(mod_download_url->text());
    if (!is_publishable_link(link)) {
        show_warning(this, QStringLiteral("Invalid link"),
                     QStringLiteral("Enter a valid HTTPS download URL (up to 2048 characters)."));
        return;
    }
    try {
        Json row = Json::object();
        row["user_id"] = online_user_id->toStdString();
        row["title"] = title->toStdString();
        row["category"] = mod_category->currentText().toStdString();
        row["download_url"] = link.toStdString();
        // The list and the download both ask only for "approved" rows, so with any other status
        // the new post would be invisible at once.
        row["status"] = "approved";
        sb->table(QStringLiteral("community_mods")).insert(row).execute();
        // The fields are emptied only after the insert went through; a failed publish keeps the
        // input for another try.
        mod_title->clear();
        mod_download_url->clear();
        // The reload handles its own backend errors, so a failure there shows "Mods unavailable"
        // and is not reported as a failed publish.
        refresh_community_mods();
        show_information(this, QStringLiteral("Mod Published"), QStringLiteral("Your download link is now live in Skins & Gear!"));
    } catch (const std::exception& e) {
        if (told_already(e))
            return;
        show_warning(this, QStringLiteral("Publish Failed"),
                     QStringLiteral("Check that the external-links SQL migration was run in Supabase.\n") + cut(e));
    }
}

// Maps user ids to gamertags with one query for all posters instead of one per card. An id that
// has no entry yields an empty string at the caller, which the card shows as "Unknown rider".
// Needs sb to be set.
QHash<QString, QString> Rigbay::mod_uploader_names(const std::vector<Json>& rows)
{
    QStringList ids;
    for (const Json& row : rows)
        if (const QString id = member(row, "user_id"); !id.isEmpty())
            ids << id;
    ids.sort();
    // A player with five posts is asked for once.
    ids.removeDuplicates();
    QHash<QString, QString> names;
    if (!ids.isEmpty()) {
        try {
            const Json found = sb->table(QStringLiteral("profiles"))
                                   .select(QStringLiteral("id,gamertag"))
                                   .in_(QStringLiteral("id"), ids)
                                   .execute();
            for (const Json& p : found)
                if (p.is_object())
                    names.insert(member(p, "id"), utrim(member(p, "gamertag")));
        } catch (const std::exception& e) {
            // An expired session must reach the handler in refresh_community_mods; swallowed here,
            // it would pass for a list of nameless posters.
            if (dynamic_cast<const SessionExpired*>(&e))
                throw;
            // Names are a nicety: without them every poster is an unknown rider.
            names.clear();
        }
    }
    // The user's own name comes from the loaded profile and replaces the fetched one, so it is
    // there even when the query above failed.
    if (signed_in() && profile && profile->is_object()) {
        const QString own = member(*profile, "gamertag");
        if (!own.isEmpty())
            names.insert(*online_user_id, own);
    }
    return names;
}

// Adds one list item with a card widget on it. The list owns both: the item from addItem on, the
// card from setItemWidget on.
void Rigbay::add_mod_card(const Json& row, const QString& uploader)
{
    auto* item = new QListWidgetItem;
    // The whole row stays with the item, so that download_community_mod can find it when it is
    // called without one.
    item->setData(Qt::UserRole, QVariant::fromValue(row));
    // The list does not size an item by its widget, so the card's height has to be given here.
    item->setSizeHint(QSize(440, 105));
    mod_results->addItem(item);

    auto* card = new QFrame;
    card->setStyleSheet(QString::fromUtf8(MOD_CARD_STYLE));
    auto* row_layout = new QHBoxLayout(card);
    row_layout->setContentsMargins(20, 12, 20, 12);
    auto* badge = new QLabel(QStringLiteral("MX"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(54, 54);
    badge->setStyleSheet(QStringLiteral("color: #5EBBFF; background: #203951; border-radius: 10px; font-size: 18px; "
                                        "font-weight: 900;"));
    row_layout->addWidget(badge);

    auto* text = new QVBoxLayout;
    // Texts of other players: cut with "…" at the card's width, never under its buttons.
    const QString title = member(row, "title");
    text->addWidget(elided_label(title.isEmpty() ? QStringLiteral("Untitled mod") : shown_within(title, TITLE_LIMIT),
                                 "color: white; font-size: 18px; font-weight: 900;"));
    const QString category = member(row, "category");
    text->addWidget(elided_label(
        (category.isEmpty() ? QStringLiteral("MOD") : shown_within(category, SHOWN_WORD_LIMIT).toUpper()) +
            QStringLiteral("  •  UPLOADED BY ") +
            (uploader.isEmpty() ? QStringLiteral("Unknown rider") : shown_within(uploader, GAMERTAG_LIMIT)),
        "color: #AFC4D9; font-size: 12px;"));
    row_layout->addLayout(text, 1);

    auto* download = new QPushButton(QStringLiteral("DOWNLOAD / INSTALL"));
    // The row is captured by copy: the reference points into a vector that is gone once the
    // refresh returns, long before a click.
    connect(download, &QPushButton::clicked, this, [this, row] { download_community_mod(row); });
    row_layout->addWidget(download);
    // Only the user's own posts get the button. delete_community_mod compares the ids again and
    // also puts the user id into its query.
    if (member(row, "user_id") == online_user_id.value_or(QString())) {
        auto* remove = new QPushButton(QStringLiteral("DELETE"));
        remove->setStyleSheet(QString::fromUtf8(MOD_DELETE_STYLE));
        connect(remove, &QPushButton::clicked, this, [this, row] { delete_community_mod(row); });
        row_layout->addWidget(remove);
    }
    // The item must already be in the list, or the call has no effect.
    mod_results->setItemWidget(item, card);
}

// Rebuilds the list from the backend. When signed out it leaves the list as it is; otherwise the
// old cards go first, so after a failed load no outdated posts remain.
void Rigbay::refresh_community_mods()
{
    if (!sb || !signed_in())
        return;
    mod_results->clear();
    mod_results->setFixedHeight(420);
    try {
        TableQuery query = sb->table(QStringLiteral("community_mods"));
        query.select(QStringLiteral("id,title,category,storage_path,download_url,user_id"))
            .eq(QStringLiteral("status"), QStringLiteral("approved"))
            .order(QStringLiteral("created_at"), true)
            .limit(int(LIST_LIMIT));
        // A blank search gives no pattern and so no filter. "red,100%" becomes "%red100%", which
        // matches that text anywhere in a title, in either case.
        if (const std::optional<QString> pattern = mod_search_pattern(mod_search->text()))
            query.ilike(QStringLiteral("title"), *pattern);
        std::vector<Json> rows;
        for (const Json& row : rows_within(query.execute()))
            if (row.is_object())
                rows.push_back(row);
        if (rows.empty()) {
            mod_results->addItem(NO_MODS);
            return;
        }
        const QHash<QString, QString> names = mod_uploader_names(rows);
        for (const Json& row : rows)
            add_mod_card(row, names.value(member(row, "user_id")));
        // The list grows with its rows: three need 114 * 3 + 20 = 362 and stay at the minimum of
        // 420, while ten get 1160.
        mod_results->setFixedHeight(std::max(420, 114 * int(rows.size()) + 20));
        mod_results->updateGeometry();
        community_mods->updateGeometry();
        community_workspace->updateGeometry();
    } catch (const std::exception& e) {
        if (!told_already(e))
            show_warning(this, QStringLiteral("Mods unavailable"), cut(e));
    }
}

// Deletes one of the user's own posts after a question. A row of another user is ignored without a
// message.
void Rigbay::delete_community_mod(const Json& mod)
{
    if (!sb || !signed_in() || member(mod, "user_id") != *online_user_id)
        return;
    const QString title = member(mod, "title");
    if (!asks_yes(this, QStringLiteral("Delete Community Mod"),
                  QStringLiteral("Delete \"") +
                      (title.isEmpty() ? QStringLiteral("this mod") : shown_within(title, TITLE_LIMIT)) +
                      QStringLiteral("\" from Community?\nThis cannot be undone.")))
        return;
    const QString id = row_id(mod);
    try {
        sb->table(QStringLiteral("community_mods"))
            .delete_()
            .eq(QStringLiteral("id"), id)
            .eq(QStringLiteral("user_id"), *online_user_id)
            .execute();
        // A row-level security policy can make a delete match no rows without reporting an error,
        // so the post is looked up again; if it is still there, the deletion counts as failed.
        const Json left = sb->table(QStringLiteral("community_mods"))
                              .select(QStringLiteral("id"))
                              .eq(QStringLiteral("id"), id)
                              .limit(1)
                              .execute();
        if (!left.empty())
            throw ValueError(QStringLiteral("Deletion was blocked. Check Supabase RLS policies."));
        refresh_community_mods();
        show_information(this, QStringLiteral("Mod Deleted"), QStringLiteral("Your mod was removed from Community."));
    } catch (const std::exception& e) {
        if (!told_already(e))
            show_warning(this, QStringLiteral("Delete Failed"), cut(e));
    }
}

// Takes the row of the clicked card or, without one, the list's current item. Whatever
// install_community_mod throws ends here as a warning.
void Rigbay::download_community_mod(const std::optional<Json>& mod)
{
    Json chosen = mod.value_or(Json());
    if (!mod) {
        const QListWidgetItem* item = mod_results->currentItem();
        if (!item) {
            show_information(this, QStringLiteral("Choose a Mod"), QStringLiteral("Select a mod first."));
            return;
        }
        chosen = item->data(Qt::UserRole).value<Json>();
    }
    // An item without row data gives a null Json, which stops here.
    if (!chosen.is_object() || !sb)
        return;
    try {
        install_community_mod(chosen);
    } catch (const std::exception& e) {
        if (!told_already(e))
            show_warning(this, QStringLiteral("Download Failed"), cut(e));
    }
}

// Works from the post as it stands on the server now; only the id and the title come from the
// listed row. Declining a question or cancelling the save dialog returns quietly, while every
// refusal is thrown to download_community_mod.
void Rigbay::install_community_mod(const Json& mod)
{
    const Json found = sb->table(QStringLiteral("community_mods"))
                           .select(QStringLiteral("status,storage_path,download_url"))
                           .eq(QStringLiteral("id"), row_id(mod))
                           .eq(QStringLiteral("status"), QStringLiteral("approved"))
                           .execute();
    // Reached when the post was deleted or lost its approval after the list was loaded.
    if (!found.is_array() || found.empty() || !found.front().is_object())
        throw ValueError(QStringLiteral("This mod is no longer available."));
    const Json& post = found.front();

    const QString link = utrim(member(post, "download_url"));
    // A link takes precedence: a post with both a link and a stored file only opens the link, and
    // nothing is downloaded.
    if (!link.isEmpty()) {
        // Checked again because the row comes from the server and need not have passed the upload
        // form here.
        const QUrl url = external_mod_link(link);
        if (asks_yes(this, QStringLiteral("Open External Download"),
                     QStringLiteral("This download is hosted by a third party, not RIGBAY.\n\n") + link_host_text(url) +
                         QStringLiteral("\n\nOnly download files from creators you trust. Open link?")))
            ui_seam().open_url(url);
        return;
    }

    const QString storage_path = member(post, "storage_path");
    if (storage_path.isEmpty())
        throw ValueError(QStringLiteral("This mod has no download link."));
    // Suffix, path and name are settled before the question, so the user is not asked about a file
    // that would then be refused. The title "Red/Blue #7" with ".saf" gives "Red_Blue _7.saf", and
    // "CON" gives "community_mod.saf".
    const QString suffix = stored_mod_suffix(storage_path);
    check_storage_path(storage_path);
    const QString name = mod_file_name(member(mod, "title"), suffix);
    if (!asks_yes(this, QStringLiteral("Install Community Mod"),
                  QStringLiteral("Install this mod into your MX Simulator personal folder?\n\nOnly install files from "
                                 "creators you trust. ZIP files must be saved and inspected manually.")))
        return;

    // A ZIP is never unpacked: it goes where the user chooses. Other formats go straight into the
    // personal folder under the name made above.
    const bool zip = suffix == QLatin1String(".zip");
    QString target;
    if (zip) {
        target = ui_seam().save_file(this, QStringLiteral("Save ZIP Mod (manual installation)"), name,
                                     QStringLiteral("ZIP archives (*.zip)"));
        if (target.isEmpty())
            return;
    } else {
        make_folders(locations().USER);
        target = file_in_folder(locations().USER, name);
    }
    const QFileInfo existing(target);
    // exists() follows links and is false for one whose target is missing, hence the second test.
    // Checking before the download spares a transfer of up to 100 MB that could not be saved, and
    // it also refuses a file picked in the save dialog that already exists.
    if (existing.exists() || existing.isSymLink())
        throw ValueError(QStringLiteral("File already exists: ") + QDir::toNativeSeparators(target) +
                         QStringLiteral(". Rename or move it before installing."));

    QByteArray bytes;
    try {
        bytes = sb->storage()
                    .from_(QStringLiteral("community-mods"))
                    .download(storage_path, MAX_MOD_BYTES,
                              QStringLiteral("Downloading \u201c%1\u201d").arg(mod_file_name(member(mod, "title"), suffix)));
    } catch (const BackendError& e) {
        // An answer that came but ran past the bound; the client stopped reading it there.
        if (!told_already(e) && e.status() >= 200 && e.status() < 300)
            throw ValueError(QStringLiteral("Download exceeds 100 MB."));
        // Other failures, such as a 404, keep their own text.
        throw;
    }
    // Exactly 104857600 bytes still pass; one more is refused before anything is written.
    if (bytes.size() > MAX_MOD_BYTES)
        throw ValueError(QStringLiteral("Download exceeds 100 MB."));
    // Written only once all the bytes are in memory, so a download that breaks off leaves nothing
    // at the target.
    create_new_file_atomically(target, bytes, QStringLiteral(".rigbay_download_tmp"));
    show_information(this, QStringLiteral("Mod Saved"),
                     (zip ? QStringLiteral("ZIP downloaded for manual inspection: ")
                          : QStringLiteral("Mod installed in MX Simulator personal folder: ")) +
                         QDir::toNativeSeparators(target));
}
