/*
 * Fills the viewed profile's photo and setup lists, opens a photo in a viewer, and lets the owner
 * upload and delete photos. refresh_profile_content empties both lists, then
 * add_profile_photo_items blocks in load_photos while icons arrive one by one, and the setups
 * follow. Two members keyed by photo id link the list to the viewer: _photo_bytes holds bytes that
 * were kept, _photo_refetch the ids to download again. Since load_photos runs an event loop,
 * _photo_generation tells its callback whether the list is still the one it was started for.
 * Upload and delete change the backend first, then refresh.
 */
#include "community/community_rules.h"
#include "community/photo_loading.h"
#include "community/photo_rules.h"
#include "gamefiles/errors.h"
#include "gamefiles/text.h"
#include "window/dialogs.h"
#include "window/rigbay.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>

namespace {

// Sent with both list requests and applied again to their answers by rows_of.
constexpr int CONTENT_LIMIT = 100;
const QString UNAVAILABLE = QStringLiteral("Image unavailable");

// An item that carries no row gives a null Json, for which photo_id and stored_path return empty
// strings. The item itself must not be null.
Json item_row(const QListWidgetItem* item)
{
    const QVariant data = item->data(Qt::UserRole);
    return data.canConvert<Json>() ? data.value<Json>() : Json();
}

// The rows of a list answer; an answer without data counts as none. Never more than the
// request's limit, whatever the backend sends.
Json rows_of(const Json& answer)
{
    return rows_within(answer, CONTENT_LIMIT);
}

QString stored_path(const Json& row)
{
    // For a row that isn't an object the iterator is end(), so it is never dereferenced.
    const auto it = row.is_object() ? row.find("storage_path") : row.end();
    return it != row.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QString photo_id(const Json& row)
{
    return row.is_object() ? row_id(row) : QString();
}

// Deletes the row an unanswered insert may have made; what fails here leaves the row, which then
// lists as an unavailable photo.
void forget_photo_row(BackendClient& client, const QString& user_id, const QString& object)
{
    // Nothing may escape: the caller is already handling the upload's error and still has to
    // remove the object and rethrow.
    try {
        // The row is found by owner and object name because the insert's answer, which could have
        // told its id, never came.
        client.table(QStringLiteral("profile_photos"))
            .delete_()
            .eq(QStringLiteral("user_id"), user_id)
            .eq(QStringLiteral("storage_path"), object)
            .execute();
    } catch (const std::exception&) {
    }
}

} // namespace

bool Rigbay::own_profile_shown() const
{
    // The order matters: online_user_id is dereferenced only after signed_in() is true and
    // viewed_profile_id is known to be set.
    return signed_in() && viewed_profile_id && *viewed_profile_id == *online_user_id;
}

void Rigbay::refresh_profile_content()
{
    if (!viewed_profile_id || viewed_profile_id->isEmpty())
        return;
    profile_photo_list->clear();
    profile_setup_list->clear();
    _photo_bytes = {};
    _photo_refetch = {};
    // clear() has deleted the old items, while an earlier load_photos may still be running with
    // pointers to them. The new number makes its callback return before it touches one.
    ++_photo_generation;
    try {
        // Thrown inside the try so that a missing connection is reported in the same places as a
        // failed request.
        if (!sb)
            throw BackendError(QStringLiteral("Not connected to the backend."));
        const QString user_id = *viewed_profile_id;
        Json photos = Json::array();
        // For someone else's private profile the photos aren't requested at all, and the counts
        // line then says 0.
        if (own_profile_shown() || viewed_profile_public) {
            photos = rows_of(sb->table(QStringLiteral("profile_photos"))
                                 .select(QStringLiteral("id,storage_path,caption"))
                                 .eq(QStringLiteral("user_id"), user_id)
                                 .order(QStringLiteral("created_at"), true)
                                 .limit(CONTENT_LIMIT)
                                 .execute());
            // Returns only when every photo has ended, so the setups are requested after that. A
            // photo that fails to load doesn't throw and doesn't stop them.
            add_profile_photo_items(photos);
        }
        const Json setups = rows_of(sb->table(QStringLiteral("community_setups"))
                                        .select(QStringLiteral("id,title,bike_model,status"))
                                        .eq(QStringLiteral("user_id"), user_id)
                                        .order(QStringLiteral("created_at"), true)
                                        .limit(CONTENT_LIMIT)
                                        .execute());
        // Counts the rows received, so unavailable photos are included and neither number passes
        // CONTENT_LIMIT.
        profile_counts->setText(profile_counts_text(qsizetype(photos.size()), qsizetype(setups.size())));
        for (const Json& row : setups) {
            // A row whose title or status isn't text throws here, which ends the loop and reports
            // the whole content as failed.
            auto* item = new QListWidgetItem(profile_setup_text(row));
            item->setData(Qt::UserRole, QVariant::fromValue(row));
            profile_setup_list->addItem(item);
        }
    } catch (const std::exception& e) {
        if (told_already(e))
            return;
        auth_message->setText(QStringLiteral("Could not load profile content: ") + code_point_left(error_text(e), 220));
        // Both lists get the message, whichever of the two requests failed.
        show_list_failure(profile_photo_list, auth_message->text());
        show_list_failure(profile_setup_list, auth_message->text());
    }
}

void Rigbay::add_profile_photo_items(const Json& rows)
{
    // The three lists run parallel to rows: load_photos reports a photo by its index in paths, and
    // the same index finds its item and id.
    QList<QListWidgetItem*> items;
    QStringList ids;
    QStringList paths;
    for (const Json& row : rows) {
        auto* item = new QListWidgetItem;
        item->setData(Qt::UserRole, QVariant::fromValue(row));
        // Items join the list before any download starts, so they keep the rows' order although
        // the icons arrive in another.
        profile_photo_list->addItem(item);
        items.append(item);
        ids.append(photo_id(row));
        // A name that could leave the bucket or bend the request is never sent.
        const QString path = stored_path(row);
        // An unusable name, or a row without an id to keep its bytes under, becomes an empty path.
        // That keeps the indices aligned, and load_photos reports it as unavailable without a
        // request.
        paths.append(!ids.last().isEmpty() && usable_object_path(path) ? path : QString());
    }
    StorageBucket bucket = sb->storage().from_(PHOTO_BUCKET);
    const quint64 generation = _photo_generation;
    PhotoLoading how;
    how.hold_bytes = PHOTO_HOLD_BYTES;
    how.watcher = sb->transfer_watcher();
    how.watch_delay_ms = sb->progress_delay_ms();
    how.what = QStringLiteral("Downloading the profile's photos");
    // The callback may capture locals by reference because load_photos makes its last call to it
    // before returning.
    load_photos(bucket, paths, how, [&](qsizetype i, LoadedPhoto photo) {
        // A refresh started meanwhile owns the list now.
        if (generation != _photo_generation)
            return;
        if (photo.icon.isNull()) {
            items[i]->setText(UNAVAILABLE);
            return;
        }
        // The pixmap is made here, on the user-interface thread, since the workers hand over only
        // a QImage.
        items[i]->setIcon(QIcon(QPixmap::fromImage(photo.icon)));
        // An icon without bytes means the hold limit was reached. With photos of 10 MiB, twelve
        // fit in 128 MiB and the thirteenth comes without; a later, smaller one may still fit.
        if (photo.bytes.isEmpty())
            _photo_refetch.insert(ids[i]);
        else
            _photo_bytes.insert(ids[i], photo.bytes);
    });
}

void Rigbay::view_profile_photo(QListWidgetItem* item)
{
    if (!item)
        return;
    const Json row = item_row(item);
    const QString id = photo_id(row);
    QByteArray bytes = _photo_bytes.value(id);
    // A photo shown without its bytes kept comes again from storage.
    if (bytes.isEmpty() && _photo_refetch.contains(id) && sb) {
        try {
            // The name needs no second check: an id enters _photo_refetch only after its path
            // passed usable_object_path and was downloaded.
            bytes = sb->storage().from_(PHOTO_BUCKET).download(stored_path(row), PHOTO_MAX_BYTES,
                                                                QStringLiteral("Downloading the photo"));
        } catch (const std::exception& e) {
            if (told_already(e))
                return; // cancelled, or the sign-in ended and the player was told
            bytes.clear();
        }
    }
    // Reached by a photo that never loaded as well as by a failed second download.
    if (bytes.isEmpty()) {
        show_information(this, QStringLiteral("Photo"), QStringLiteral("Image could not be loaded from storage."));
        return;
    }
    const QImage picture = photo_view_image(bytes);
    if (picture.isNull())
        return;
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("RIGBAY — PHOTO"));
    give_dialog_look(&dialog);
    dialog.resize(950, 680);
    auto* layout = new QVBoxLayout(&dialog);
    auto* shown = new QLabel;
    shown->setAlignment(Qt::AlignCenter);
    shown->setPixmap(QPixmap::fromImage(picture));
    layout->addWidget(shown, 1);
    // The button only records the choice and closes the dialog; the flag is read after exec
    // returns.
    bool delete_chosen = false;
    if (own_profile_shown())
        layout->addWidget(button(QStringLiteral("DELETE PHOTO"), [&] {
            delete_chosen = true;
            dialog.accept();
        }));
    layout->addWidget(button(QStringLiteral("CLOSE"), [&] { dialog.accept(); }));
    // A delete from the viewer acts on the photo being viewed.
    profile_photo_list->setCurrentItem(item);
    ui_seam().exec(&dialog);
    // The delete runs once the viewer is closed, outside its event loop.
    if (delete_chosen)
        delete_profile_photo();
}

void Rigbay::upload_profile_photo()
{
    if (!own_profile_shown() || !sb)
        return;
    const QString path = ui_seam().open_file(this, QStringLiteral("Choose MX Simulator Screenshot"), QDir::homePath(),
                                             QStringLiteral("Images (*.jpg *.jpeg *.png *.webp)"));
    if (path.isEmpty())
        return;
    try {
        // A refused file throws here, before anything is sent, and the outer catch shows the
        // reason.
        const PhotoFile photo = read_photo_file(path);
        const QString object = new_photo_object_path(*online_user_id, photo.extension);
        StorageBucket bucket = sb->storage().from_(PHOTO_BUCKET);
        const QString what = QStringLiteral("Uploading \u201c%1\u201d").arg(QFileInfo(path).fileName());
        bool uploaded = false;
        try {
            // The object goes up before its row, so a row isn't made for a picture that never
            // arrived.
            bucket.upload(object, photo.bytes, photo.content_type, what);
            uploaded = true;
            sb->table(QStringLiteral("profile_photos"))
                .insert(Json{{"user_id", online_user_id->toStdString()}, {"storage_path", object.toStdString()}})
                .watched_as(what)
                .execute();
        } catch (const std::exception& e) {
            // No row, so no object either; a failed removal is the error then reported. A step that
            // ended without an answer (cancelled, stalled, cut) may have been done all the same.
            // Without the sign-in nothing can be undone.
            const auto* backend_error = dynamic_cast<const BackendError*>(&e);
            const bool unanswered = backend_error && backend_error->status() == 0;
            // An upload that was answered with a refusal left nothing behind and is just rethrown.
            // An unanswered upload gets remove_unfinished_upload. A refused insert has the object
            // removed; an unanswered insert has the possible row deleted first, then the object.
            if (dynamic_cast<const SessionExpired*>(&e) || !(uploaded || unanswered))
                throw;
            if (uploaded && unanswered)
                forget_photo_row(*sb, *online_user_id, object);
            if (uploaded)
                bucket.remove({object});
            else
                bucket.remove_unfinished_upload(object, photo.bytes.size());
            // Passes the original error to the outer catch, which tells the player.
            throw;
        }
        refresh_profile_content();
        auth_message->setText(
            QStringLiteral("Photo uploaded. Image moderation is not enabled yet; do not publish this build."));
    } catch (const std::exception& e) {
        if (!told_already(e))
            show_warning(this, QStringLiteral("Photo Upload Failed"), photo_upload_failure_text(error_text(e)));
    }
}

void Rigbay::delete_profile_photo()
{
    const QListWidgetItem* item = profile_photo_list->currentItem();
    if (!item || !own_profile_shown() || !sb)
        return;
    // The row is copied before the question is asked, so what follows doesn't depend on the item
    // outliving the message box.
    const Json row = item_row(item);
    const QMessageBox::StandardButton answer =
        ui_seam().message(this, QMessageBox::Question, QStringLiteral("Delete Photo"),
                          QStringLiteral("Delete this photo?"), QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    try {
        // The row goes first: if removing the object then fails, the profile no longer lists a
        // photo whose picture is gone.
        sb->table(QStringLiteral("profile_photos")).delete_().eq(QStringLiteral("id"), photo_id(row)).execute();
        // A stored name that is not a plain path inside the bucket is never sent.
        const QString path = stored_path(row);
        if (usable_object_path(path))
            sb->storage().from_(PHOTO_BUCKET).remove({path});
        refresh_profile_content();
    } catch (const std::exception& e) {
        if (!told_already(e))
            show_warning(this, QStringLiteral("Delete Failed"), code_point_left(error_text(e), 350));
    }
}
