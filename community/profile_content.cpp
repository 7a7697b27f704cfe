#include "community/community_rules.h"
#include "community/photo_rules.h"
#include "gamefiles/errors.h"
#include "gamefiles/text.h"
#include "window/dialogs.h"
#include "window/rigbay.h"

#include <QDialog>
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>

namespace {

constexpr int CONTENT_LIMIT = 100;
const QString UNAVAILABLE = QStringLiteral("Image unavailable");

Json item_row(const QListWidgetItem* item)
{
    const QVariant data = item->data(Qt::UserRole);
    return data.canConvert<Json>() ? data.value<Json>() : Json();
}

// The rows of a list answer; an answer without data counts as none. Never more than the
// request's limit, whatever the backend sends.
Json rows_of(const Json& answer)
{
    Json rows = Json::array();
    if (answer.is_array())
        for (const Json& row : answer) {
            if (rows.size() == CONTENT_LIMIT)
                break;
            rows.push_back(row);
        }
    return rows;
}

QString stored_path(const Json& row)
{
    const auto it = row.is_object() ? row.find("storage_path") : row.end();
    return it != row.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QString photo_id(const Json& row)
{
    return row.is_object() ? row_id(row) : QString();
}

} // namespace

bool Rigbay::own_profile_shown() const
{
    return signed_in() && viewed_profile_id && *viewed_profile_id == *online_user_id;
}

void Rigbay::refresh_profile_content()
{
    if (!viewed_profile_id || viewed_profile_id->isEmpty())
        return;
    profile_photo_list->clear();
    profile_setup_list->clear();
    _photo_bytes = {};
    try {
        if (!sb)
            throw BackendError(QStringLiteral("Not connected to the backend."));
        const QString user_id = *viewed_profile_id;
        Json photos = Json::array();
        if (own_profile_shown() || viewed_profile_public) {
            photos = rows_of(sb->table(QStringLiteral("profile_photos"))
                                 .select(QStringLiteral("id,storage_path,caption"))
                                 .eq(QStringLiteral("user_id"), user_id)
                                 .order(QStringLiteral("created_at"), true)
                                 .limit(CONTENT_LIMIT)
                                 .execute());
            for (const Json& row : photos)
                add_profile_photo_item(row);
        }
        const Json setups = rows_of(sb->table(QStringLiteral("community_setups"))
                                        .select(QStringLiteral("id,title,bike_model,status"))
                                        .eq(QStringLiteral("user_id"), user_id)
                                        .order(QStringLiteral("created_at"), true)
                                        .limit(CONTENT_LIMIT)
                                        .execute());
        profile_counts->setText(profile_counts_text(qsizetype(photos.size()), qsizetype(setups.size())));
        for (const Json& row : setups) {
            auto* item = new QListWidgetItem(profile_setup_text(row));
            item->setData(Qt::UserRole, QVariant::fromValue(row));
            profile_setup_list->addItem(item);
        }
    } catch (const std::exception& e) {
        auth_message->setText(QStringLiteral("Could not load profile content: ") + code_point_left(error_text(e), 220));
    }
}

void Rigbay::add_profile_photo_item(const Json& row)
{
    auto* item = new QListWidgetItem;
    const QString id = photo_id(row);
    const QString path = stored_path(row);
    bool shown = false;
    // A name that could leave the bucket or bend the request is never sent.
    if (!id.isEmpty() && usable_object_path(path)) {
        try {
            const QByteArray bytes = sb->storage().from_(PHOTO_BUCKET).download(path, PHOTO_MAX_BYTES);
            const QImage icon = photo_thumbnail(bytes);
            if (!icon.isNull()) {
                _photo_bytes.insert(id, bytes);
                item->setIcon(QIcon(QPixmap::fromImage(icon)));
                shown = true;
            }
        } catch (const std::exception&) {
            // One photo that can't be fetched is only that photo's loss.
        }
    }
    if (!shown)
        item->setText(UNAVAILABLE);
    item->setData(Qt::UserRole, QVariant::fromValue(row));
    profile_photo_list->addItem(item);
}

void Rigbay::view_profile_photo(QListWidgetItem* item)
{
    if (!item)
        return;
    const auto found = _photo_bytes.constFind(photo_id(item_row(item)));
    if (found == _photo_bytes.cend()) {
        show_information(this, QStringLiteral("Photo"), QStringLiteral("Image could not be loaded from storage."));
        return;
    }
    const QImage picture = decode_photo(*found);
    if (picture.isNull())
        return;
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("RIGBAY — PHOTO"));
    give_dialog_look(&dialog);
    dialog.resize(950, 680);
    auto* layout = new QVBoxLayout(&dialog);
    auto* shown = new QLabel;
    shown->setAlignment(Qt::AlignCenter);
    shown->setPixmap(QPixmap::fromImage(picture.scaled(PHOTO_VIEW_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    layout->addWidget(shown, 1);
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
        const PhotoFile photo = read_photo_file(path);
        const QString object = new_photo_object_path(*online_user_id, photo.extension);
        StorageBucket bucket = sb->storage().from_(PHOTO_BUCKET);
        bucket.upload(object, photo.bytes, photo.content_type);
        try {
            sb->table(QStringLiteral("profile_photos"))
                .insert(Json{{"user_id", online_user_id->toStdString()}, {"storage_path", object.toStdString()}})
                .execute();
        } catch (const std::exception&) {
            // No row, so no object either; a failed removal is the error then reported.
            bucket.remove({object});
            throw;
        }
        refresh_profile_content();
        auth_message->setText(
            QStringLiteral("Photo uploaded. Image moderation is not enabled yet; do not publish this build."));
    } catch (const std::exception& e) {
        show_warning(this, QStringLiteral("Photo Upload Failed"), photo_upload_failure_text(error_text(e)));
    }
}

void Rigbay::delete_profile_photo()
{
    const QListWidgetItem* item = profile_photo_list->currentItem();
    if (!item || !own_profile_shown() || !sb)
        return;
    const Json row = item_row(item);
    const QMessageBox::StandardButton answer =
        ui_seam().message(this, QMessageBox::Question, QStringLiteral("Delete Photo"),
                          QStringLiteral("Delete this photo?"), QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    try {
        sb->table(QStringLiteral("profile_photos")).delete_().eq(QStringLiteral("id"), photo_id(row)).execute();
        // A stored name that is not a plain path inside the bucket is never sent.
        const QString path = stored_path(row);
        if (usable_object_path(path))
            sb->storage().from_(PHOTO_BUCKET).remove({path});
        refresh_profile_content();
    } catch (const std::exception& e) {
        show_warning(this, QStringLiteral("Delete Failed"), code_point_left(error_text(e), 350));
    }
}
