/*
 * Runs the community window against a local server whose routes can be slowed, delayed, stalled,
 * dropped or stopped, and checks what the player sees, what the server stores and what is left on
 * disk. A typical test signs in, injects a fault on a route and then calls a window action that
 * blocks in its own event loop until the request ends. Whatever has to happen during that call,
 * such as pressing Cancel or typing, is therefore armed beforehand on a timer. The outcome is read
 * from the recorded messages in the seam, from the backend's tables, buckets and request log, and
 * from the window's widgets. Two tests start helper programs instead, because they need a process
 * exit or real window-system input.
 */
#include "account/connection.h"
#include "account/saved_login.h"
#include "account/transfer_progress.h"
#include "backend_fixture.h"
#include "community/photo_rules.h"
#include "testkit.h"
#include "window/rigbay.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QProgressBar>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>
#include <memory>

using Json = nlohmann::ordered_json;

namespace {

const QString EMAIL = QStringLiteral("rider@example.com");
const QString PASSWORD = QStringLiteral("secret pw");
// The object's name is lower case while the installed file and the dialog read "Skin.saf", after
// the row's title, so a mix-up of the two names shows in the dialog text.
const QString MOD_OBJECT = QStringLiteral("u/skin.saf");
// What a stall at the limit these tests set tells the player.
const QString STALLED_HALF_A_SECOND = QStringLiteral(
    "The connection to the community server stalled: nothing came or went for 0.5 seconds. Check your connection "
    "and try again.");

// A PNG of noise: it does not shrink, so its size follows its side.
QByteArray noise_png(int side)
{
    // RGB32 stores no alpha, so each pixel adds three random bytes: side 200 gives about 120,000
    // bytes, side 300 about 270,000 and side 100 about 30,000. The transfer times in the tests
    // below rest on these sizes.
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, QRandomGenerator::global()->generate());
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return bytes;
}

// Watches for the transfer's progress dialog while a blocking call runs: records what it showed
// and, when asked to, presses its Cancel.
class ProgressDialogWatcher {
public:
    // Must be built before the blocking call and live until it returns. The timer fires inside the
    // event loop that the call runs, so a call that ran no loop would leave every record empty.
    // The connection ends with poll_, so the lambda does not outlive the watcher it captures.
    explicit ProgressDialogWatcher(bool press_cancel)
    {
        QObject::connect(&poll_, &QTimer::timeout, [this, press_cancel] {
            // The dialog is made inside the call under test, which hands out no pointer to it, so
            // it is looked up by object name. One that exists but is still hidden does not count
            // as seen.
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top->objectName() != QLatin1String("transferProgress") || !top->isVisible())
                    continue;
                seen = true;
                // Stays true once any sample was modal; it does not prove that all of them were.
                modal = modal || top->isModal();
                texts.append(top->findChild<QLabel*>()->text());
                // A progress bar whose maximum is 0 shows a busy animation instead of a share. One
                // entry is added here for each text, so both lists keep the same indexes.
                busy.append(top->findChild<QProgressBar*>()->maximum() == 0);
                if (press_cancel && !pressed) {
                    // Set before the click, because the click is delivered at once and may run
                    // further events; a timer tick during it must not press the button a second
                    // time.
                    pressed = true;
                    QTest::mouseClick(top->findChild<QPushButton*>(QStringLiteral("transferCancel")), Qt::LeftButton);
                }
            }
        });
        // The dialog is sampled every 50 ms, so the last text can be that much older than the
        // dialog's final state, and a dialog shown for less may be missed.
        poll_.start(50);
    }

    // These fields are read after the blocking call has returned. A test checks seen or pressed
    // before, or together with, what the texts say, since the lists are empty if no dialog came
    // up.
    bool seen = false;
    bool modal = false;
    bool pressed = false;
    QStringList texts;
    QList<bool> busy; // whether the bar had no end to show, at each text

private:
    QTimer poll_;
};

} // namespace

// The community on a slow, broken or refusing connection: long transfers with their progress
// dialog, stalls, searches typed while the server is slow, an outage and a sign-in the server
// no longer accepts.
class TestCommunityConnection : public QObject, BackendFixture<> {
    Q_OBJECT

    QString user_id;
    // Owns the mods and the searchable setups, so the tests work on another player's content
    // rather than the signed-in user's. Both ids are new for each data row, as init() adds the
    // accounts again.
    QString other_id;

    // The window, signed in through the account panel, with short limits for slow links.
    Rigbay& signed_in(bool keep = false)
    {
        open_window();
        window->switch_tab(3);
        // Set before the form is submitted so that the choice belongs to this sign-in; the tests
        // that pass true then find a saved login to check.
        window->keep_login->setChecked(keep);
        submit_sign_in(EMAIL, PASSWORD);
        // QVERIFY returns without a value and so can't be used in a function that returns a
        // reference. qFatal ends the whole run instead, as no test here means anything without a
        // session.
        if (!window->signed_in())
            qFatal("the stand-in sign-in failed");
        // Shortened after the sign-in, which thus runs under the window's own limits. The 500 ms
        // must agree with STALLED_HALF_A_SECOND, and the 200 ms delay is what a transfer has to
        // outlast before its dialog can be seen.
        window->sb->set_stall_limit_ms(500);
        window->sb->set_progress_delay_ms(200);
        return *window;
    }

    // Adds an approved mod of the other player and returns the row as the backend gives it back,
    // ready to pass to download_mod(). The storage path may be empty where a test merely searches
    // for the title.
    Json seed_mod(const QString& title, const QString& storage_path)
    {
        return backend->seed(QStringLiteral("community_mods"), Json{{"user_id", other_id.toStdString()},
                                                                    {"title", title.toStdString()},
                                                                    {"category", "Bike Skin"},
                                                                    {"storage_path", storage_path.toStdString()},
                                                                    {"status", "approved"}});
    }

    // Downloads the stored mod through its card's action, answering the install question.
    void download_mod(const Json& row)
    {
        // The answer is queued first because the question comes up inside the blocking download
        // call.
        seam->buttons.push_back(QMessageBox::Yes);
        window->download_community_mod(row);
    }

    // Uploads a photo file through the profile panel's action.
    void upload_photo(const QByteArray& bytes)
    {
        const QString path = home->home + QStringLiteral("/ride.png");
        write_file(path, bytes);
        // The profile is opened before the upload and reads from the server itself. Faults meant
        // for the upload are therefore limited to POST, or they would slow this loading too.
        window->open_my_profile();
        // Queued for the file dialog that the upload opens. The name ride.png is also what the
        // progress dialog quotes, so the expected texts depend on it.
        seam->files.push_back(path);
        window->upload_profile_photo();
    }

    int rows(const char* table) const { return int(backend->tables[QString::fromLatin1(table)].size()); }
    int photo_objects() const { return int(backend->buckets[PHOTO_BUCKET].objects.size()); }
    QString mod_target() const { return home->where().USER + QStringLiteral("/Skin.saf"); }

    // Counts the GET requests to one route and leaves out writes to the same path. The log covers
    // the whole test, so callers compare with a count taken earlier.
    int reads_of(const QString& path) const
    {
        int n = 0;
        for (const auto& r : backend->requests_to(path))
            n += r.method == QLatin1String("GET");
        return n;
    }

private slots:
    // Qt Test runs this before each data row and cleanup() after it, even when the row fails, so
    // no account, table row or fault carries over.
    void init()
    {
        start();
        // The clock is fixed before any saved login is touched, so the age of a saved login does
        // not depend on when the test runs.
        set_saved_login_clock_for_test([] { return qint64(1800000000); });
        delete_saved_login();
        user_id = backend->add_user(EMAIL, PASSWORD);
        other_id = backend->add_user(QStringLiteral("other@example.com"), QStringLiteral("other pw 1"));
        backend->seed(QStringLiteral("profiles"), Json{{"id", user_id.toStdString()}, {"gamertag", "Rider_1"}});
        // This gamertag contains "abcde" and the other one does not, which gives the directory
        // search exactly one hit.
        backend->seed(QStringLiteral("profiles"), Json{{"id", other_id.toStdString()}, {"gamertag", "abcde_rider"}});
    }

    void cleanup()
    {
        set_short_wait_for_test(std::nullopt);
        // The window goes before the saved login is deleted and before the backend is shut down by
        // finish(), so nothing in it can still use either.
        window.reset();
        delete_saved_login();
        // Restored after the deletion, so the saved login is handled under one and the same clock
        // throughout.
        set_saved_login_clock_for_test(nullptr);
        finish();
    }

    // ---- long transfers ----

    // A mod download at 1 MB/s and a photo upload at 100 KB/s, each lasting several stall limits
    // (the limit is scaled down here with the sizes; bench/ runs the full sizes).
    void slow_transfers_finish_and_show_their_progress_data()
    {
        QTest::addColumn<bool>("upload");
        QTest::newRow("mod download at 1 MB/s") << false;
        QTest::newRow("photo upload at 100 KB/s") << true;
    }

    // Both transfers take longer than two stall limits in total but keep moving, so they must
    // succeed: the limit is on silence, not on the length of a transfer.
    void slow_transfers_finish_and_show_their_progress()
    {
        QFETCH(bool, upload);
        signed_in();
        BackendStandIn::Fault slow;
        if (upload) {
            const QByteArray photo = noise_png(200); // about 120 KB
            // Guards the timing. More than 100 KB at 100 KB/s takes over one second, against a
            // stall limit of 500 ms; a smaller image could finish without testing the limit.
            QVERIFY(photo.size() > 100 * 1024);
            slow.method = QStringLiteral("POST");
            slow.bytes_per_second = 100 * 1024;
            // Every object name is new: the route takes any name under the user's folder.
            backend->inject(QStringLiteral("/storage/v1/object/profile-photos/") + user_id + QStringLiteral("/*"), slow);
            ProgressDialogWatcher dialog(false);
            upload_photo(photo);
            QVERIFY2(seam->message_titles().isEmpty(), qPrintable(seam->message_titles().join(QLatin1Char(' '))));
            QCOMPARE(rows("profile_photos"), 1);
            // The stored object must equal the file byte for byte, so a slow body may be neither
            // cut short nor encoded again.
            QCOMPARE(backend->buckets[PHOTO_BUCKET].objects.first().bytes, photo);
            QVERIFY(dialog.seen && dialog.modal);
            QVERIFY2(dialog.texts.first().startsWith(QStringLiteral("Uploading \u201cride.png\u201d\n")),
                     qPrintable(dialog.texts.first()));
            return;
        }
        // 1250 * 1024 is 1,280,000 bytes: about 1.2 seconds at 1 MB/s, and 1.22 MB when divided by
        // 1,048,576, hence the "of 1.2 MB" expected below.
        const QByteArray bytes(1250 * 1024, 'S');
        backend->put_object(QStringLiteral("community-mods"), MOD_OBJECT, bytes, "application/octet-stream", other_id);
        slow.bytes_per_second = 1024 * 1024;
        backend->inject(QStringLiteral("/storage/v1/object/community-mods/") + MOD_OBJECT, slow);
        const Json row = seed_mod(QStringLiteral("Skin"), MOD_OBJECT);
        // Declared after the seeding and right before the download, so its samples cover just this
        // transfer.
        ProgressDialogWatcher dialog(false);
        download_mod(row);
        QCOMPARE(seam->last_message().title, QStringLiteral("Mod Saved"));
        QCOMPARE(read_file(mod_target()), bytes);
        QVERIFY(dialog.seen && dialog.modal);
        QVERIFY2(dialog.texts.last().startsWith(QStringLiteral("Downloading \u201cSkin.saf\u201d\n")),
                 qPrintable(dialog.texts.last()));
        QVERIFY2(dialog.texts.last().endsWith(QStringLiteral(" of 1.2 MB")), qPrintable(dialog.texts.last()));
    }

    // Once an upload's whole body is with the system, its bar waits for the server's answer
    // instead of reading "120 KB of 120 KB".
    void an_upload_waits_for_the_server_once_sent()
    {
        signed_in();
        BackendStandIn::Fault late;
        late.method = QStringLiteral("POST");
        // Three times the 500 ms stall limit, and the upload must still succeed: once the body is
        // sent, the quiet wait for the answer may not be reported as a stall.
        late.delay_ms = 1500; // the body is read at once, the answer comes late
        backend->inject(QStringLiteral("/storage/v1/object/profile-photos/") + user_id + QStringLiteral("/*"), late);
        ProgressDialogWatcher dialog(false);
        upload_photo(noise_png(200));
        QVERIFY2(seam->message_titles().isEmpty(), qPrintable(seam->message_titles().join(QLatin1Char(' '))));
        QCOMPARE(rows("profile_photos"), 1);
        QVERIFY(dialog.seen);
        // The last sample falls into the late answer, when the amount sent no longer changes.
        // Earlier samples may still show the ordinary "of" text.
        const QString waiting = dialog.texts.last();
        QVERIFY2(waiting.startsWith(QStringLiteral("Uploading \u201cride.png\u201d\n")) &&
                     waiting.endsWith(QStringLiteral(" KB sent. Waiting for the server\u2026")),
                 qPrintable(waiting));
        // With the body gone there is no share left to show, so the bar must have switched to its
        // busy form.
        QVERIFY(dialog.busy.last());
    }

    // A profile whose photos take seconds each over a slow link: after the delay the loading
    // shows the progress dialog with the bytes of the photos in flight, and Cancel ends it at
    // once; the photo that arrived is shown, the others are unavailable, and the window takes
    // input again.
    void a_slow_profile_shows_its_progress_and_cancel_keeps_what_arrived()
    {
        signed_in();
        const QString small = user_id + QStringLiteral("/small.png");
        // About 1,200 bytes and without a fault on its path, so it can arrive well before Cancel
        // is pressed.
        backend->put_object(PHOTO_BUCKET, small, noise_png(20), "image/png", user_id);
        backend->seed(QStringLiteral("profile_photos"), Json{{"user_id", user_id.toStdString()},
                                                             {"storage_path", small.toStdString()}});
        BackendStandIn::Fault slow;
        slow.bytes_per_second = 100 * 1024; // each photo takes about three seconds
        // A times of -1 keeps the fault in place for repeated requests, so a retry would be just
        // as slow.
        slow.times = -1;
        for (int i = 0; i < 3; ++i) {
            const QString path = user_id + QStringLiteral("/large%1.png").arg(i);
            const QByteArray photo = noise_png(300);
            // Guarantees more than two seconds per large photo: 270,000 bytes at 102,400 bytes a
            // second is about 2.6 seconds. The 2000 ms check below can therefore be met only if
            // Cancel really cuts the loading short.
            QVERIFY(photo.size() > 2 * slow.bytes_per_second);
            backend->put_object(PHOTO_BUCKET, path, photo, "image/png", user_id);
            backend->seed(QStringLiteral("profile_photos"), Json{{"user_id", user_id.toStdString()},
                                                                 {"storage_path", path.toStdString()}});
            // The fault is set for each large photo's own path, which leaves the small one at full
            // speed.
            backend->inject(QStringLiteral("/storage/v1/object/profile-photos/") + path, slow);
        }
        backend->seed(QStringLiteral("community_setups"),
                      Json{{"user_id", user_id.toStdString()}, {"title", "Sand"}, {"status", "approved"}});
        ProgressDialogWatcher dialog(true);
        QElapsedTimer clock;
        clock.start();
        window->open_my_profile();
        // The dialog is due after 200 ms and is pressed at the next 50 ms sample, so the loading
        // should end far below this bound.
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(dialog.seen && dialog.modal && dialog.pressed);
        QVERIFY2(dialog.texts.first().startsWith(QStringLiteral("Downloading the profile's photos\n")) &&
                     dialog.texts.first().contains(QStringLiteral(" of ")),
                 qPrintable(dialog.texts.first()));
        QListWidget* list = window->profile_photo_list;
        // One small and three large photos: those cut off by Cancel keep their place in the list.
        QCOMPARE(list->count(), 4);
        for (int i = 0; i < list->count(); ++i) {
            // Each item carries its table row, so photos are matched by storage path and the order
            // of the list does not matter.
            const Json row = list->item(i)->data(Qt::UserRole).value<Json>();
            const bool arrived = row["storage_path"] == small.toStdString();
            // An arrived photo has an icon and no text, the others have the text and no icon.
            // Checking both ways catches an item that shows neither or both.
            QCOMPARE(list->item(i)->text(), arrived ? QString() : QStringLiteral("Image unavailable"));
            QCOMPARE(list->item(i)->icon().isNull(), !arrived);
        }
        // Cancelling the photos must not cost the rest of the profile: the setup is still listed,
        // and the counts cover all four photos, shown or not.
        QCOMPARE(window->profile_setup_list->count(), 1);
        QCOMPARE(window->profile_counts->text(), QStringLiteral("4 PHOTOS     •     1 SETUPS"));
        QVERIFY(seam->shown.isEmpty());
        QVERIFY(!QApplication::activeModalWidget());
        // A real click rather than a direct call, since a block on input left behind by the dialog
        // would keep the click from reaching the button.
        QTest::mouseClick(window->home_button, Qt::LeftButton);
        QCOMPARE(window->stack->currentWidget(), window->main_menu);
    }

    void a_download_that_stalls_leaves_no_file()
    {
        signed_in();
        backend->put_object(QStringLiteral("community-mods"), MOD_OBJECT, QByteArray(1 << 20, 'S'),
                            "application/octet-stream", other_id);
        BackendStandIn::Fault half;
        half.stall = true; // half the bytes, then nothing, the connection open
        backend->inject(QStringLiteral("/storage/v1/object/community-mods/") + MOD_OBJECT, half);
        // Taken after the sign-in, which may write files of its own, and over the whole root, so a
        // partial or temporary file in any folder under it shows up as a difference.
        const auto before = tree_of(home->root);
        download_mod(seed_mod(QStringLiteral("Skin"), MOD_OBJECT));
        QCOMPARE(seam->last_message().title, QStringLiteral("Download Failed"));
        // The message names the limit set in signed_in(), which proves that the stall ended the
        // download and not some other error.
        QCOMPARE(seam->last_message().text, STALLED_HALF_A_SECOND);
        QCOMPARE(tree_of(home->root), before);
    }

    // Cancel in the progress dialog ends the transfer and leaves nothing half-done.
    void cancel_leaves_nothing_half_done_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("mod download") << "download";
        QTest::newRow("photo upload") << "upload";
        QTest::newRow("photo row insert") << "insert";
    }

    // For each step the dialog is cancelled in mid-request. The download must leave the file tree
    // as it was; the two upload steps must leave neither a table row nor a stored object.
    void cancel_leaves_nothing_half_done()
    {
        QFETCH(QString, step);
        signed_in();
        const auto before = tree_of(home->root);
        BackendStandIn::Fault slow;
        slow.times = -1;
        if (step == QLatin1String("download")) {
            backend->put_object(QStringLiteral("community-mods"), MOD_OBJECT, QByteArray(1 << 20, 'S'),
                                "application/octet-stream", other_id);
            // 1 MB at 100 KB/s would take about ten seconds, which leaves ample time for the
            // dialog to appear and be cancelled.
            slow.bytes_per_second = 100 * 1024;
            backend->inject(QStringLiteral("/storage/v1/object/community-mods/") + MOD_OBJECT, slow);
            ProgressDialogWatcher dialog(true);
            download_mod(seed_mod(QStringLiteral("Skin"), MOD_OBJECT));
            QVERIFY(dialog.pressed);
            // The install question only: a cancel needs no box of its own.
            QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Install Community Mod")});
            QCOMPARE(tree_of(home->root), before);
            return;
        }
        if (step == QLatin1String("upload")) {
            // The photo of about 30,000 bytes needs some 1.5 seconds at 20 KB/s, so Cancel, due
            // after about 250 ms, falls while the body is still being sent.
            slow.bytes_per_second = 20 * 1024;
            slow.method = QStringLiteral("POST");
            backend->inject(QStringLiteral("/storage/v1/object/profile-photos/") + user_id + QStringLiteral("/*"), slow);
        } else {
            slow.method = QStringLiteral("POST");
            // By the time Cancel is pressed the object and the row both exist on the server, so an
            // abort alone is not enough: the client has to take both back.
            slow.delay_ms = 5000; // the row is stored at once, its answer comes late
            backend->inject(QStringLiteral("/rest/v1/profile_photos"), slow);
        }
        ProgressDialogWatcher dialog(true);
        upload_photo(noise_png(100));
        QVERIFY(dialog.pressed);
        QVERIFY2(seam->message_titles().isEmpty(), qPrintable(seam->message_titles().join(QLatin1Char(' '))));
        QCOMPARE(rows("profile_photos"), 0);
        QCOMPARE(photo_objects(), 0);
        // Nor later: what of the upload was still on its way is not stored after all.
        QTest::qWait(3000);
        QCOMPARE(rows("profile_photos"), 0);
        QCOMPARE(photo_objects(), 0);
    }

    // The server carries out a step of the photo upload and drops the connection before its
    // answer: the step is not sent again, the player hears that the server could not be reached,
    // and nothing of the photo stays.
    void a_photo_upload_step_done_but_unanswered_is_sent_once_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("the upload") << "upload";
        QTest::newRow("the row insert") << "insert";
    }

    // A repeat could store the photo or its row twice, so a POST that may have been carried out
    // must not be retried. Since the server did act, the client also has to clear up what it got
    // no confirmation for.
    void a_photo_upload_step_done_but_unanswered_is_sent_once()
    {
        QFETCH(QString, step);
        signed_in();
        const QString route = step == QLatin1String("upload")
                                  ? QStringLiteral("/storage/v1/object/profile-photos/") + user_id + QStringLiteral("/*")
                                  : QStringLiteral("/rest/v1/profile_photos");
        BackendStandIn::Fault cut;
        cut.method = QStringLiteral("POST");
        // The request takes full effect before the connection closes, unlike a plain drop.
        cut.done_then_drop = true;
        backend->inject(route, cut);
        upload_photo(noise_png(40));
        QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Photo Upload Failed")});
        QCOMPARE(seam->last_message().text, QStringLiteral("Can't reach the community server (the connection closed "
                                                           "before the answer came). Check your connection and try "
                                                           "again."));
        // In the upload case any POST under /storage/ counts, so a repeat under a new object name
        // is found as well. In the insert case only the exact table route counts, as the upload
        // before it is a POST too.
        int posts = 0;
        for (const auto& r : backend->requests)
            posts += r.method == QLatin1String("POST") &&
                     (step == QLatin1String("upload") ? r.path.startsWith(QLatin1String("/storage/"))
                                                      : r.path == QLatin1String("/rest/v1/profile_photos"));
        QCOMPARE(posts, 1);
        QCOMPARE(rows("profile_photos"), 0);
        // In the insert case the upload had already succeeded, so a count of zero means that the
        // stored object was removed after the insert failed.
        QCOMPARE(photo_objects(), 0);
    }

    void transfer_amounts_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<QString>("text");
        QTest::newRow("bytes") << qint64(0) << qint64(52) << "0 bytes of 52 bytes";
        QTest::newRow("kilobytes") << qint64(10240) << qint64(102400) << "10 KB of 100 KB";
        // 3 * 1,048,576 + 300,000 is 3,445,728 bytes, or 3.286 MB, which rounds to 3.3. The row
        // checks one decimal for megabytes, where kilobytes have none.
        QTest::newRow("megabytes") << qint64(3 * 1024 * 1024 + 300000) << qint64(40 * 1024 * 1024)
                                   << "3.3 MB of 40.0 MB";
        // A total of -1 stands for an unknown size, and the text then drops the "of" part
        // altogether.
        QTest::newRow("total unknown") << qint64(2 * 1024 * 1024) << qint64(-1) << "2.0 MB";
    }

    void transfer_amounts()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(QString, text);
        QCOMPARE(transfer_amount_text(done, total), text);
    }

    // ---- searching while the server is slow ----

    // Closing the window while a search waits for a server that never answers ends the program:
    // the wait can't go on once no event loop runs.
    void closing_the_window_during_a_wait_ends_the_program_data()
    {
        QTest::addColumn<QString>("wait");
        QTest::newRow("a search") << QString();
        QTest::newRow("a profile's photos") << QStringLiteral("photos");
    }

    // The helper prints a line starting with "closed" and later one starting with "left", each
    // with a number. The test checks the gap between the two numbers and, separately, the time
    // until the process is gone.
    void closing_the_window_during_a_wait_ends_the_program()
    {
        QFETCH(QString, wait);
        QProcess helper;
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.start(QCoreApplication::applicationDirPath() + QStringLiteral("/helper_close_during_wait"),
                     wait.isEmpty() ? QStringList() : QStringList{wait});
        QVERIFY(helper.waitForStarted(10000));
        // Waits for the first line or for an early exit. The long limit covers starting the
        // program and is not part of what is measured.
        QTRY_VERIFY_WITH_TIMEOUT(helper.canReadLine() || helper.state() == QProcess::NotRunning, 60000);
        QElapsedTimer since_close;
        // Started once the first line can be read, so start-up does not count towards the time
        // taken.
        since_close.start();
        const QString closed = QString::fromUtf8(helper.readLine()).trimmed();
        // The state is asked first because waitForFinished() returns false for a process that has
        // already ended, which would look like a hang.
        const bool ended = helper.state() == QProcess::NotRunning || helper.waitForFinished(10000);
        const qint64 took = since_close.elapsed();
        // The helper is ended before the checks, as a failed QVERIFY2 returns from the test and
        // would leave it running.
        if (!ended) {
            helper.kill();
            helper.waitForFinished(10000);
        }
        QVERIFY2(ended, "the program still runs 10 s after its window closed");
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        const QString left = QString::fromUtf8(helper.readLine()).trimmed();
        QVERIFY2(closed.startsWith(QLatin1String("closed ")) && left.startsWith(QLatin1String("left ")),
                 qPrintable(closed + QLatin1Char('|') + left));
        // Skips "left " (5 characters) and "closed " (7): "closed 1000" and "left 1250" give 250.
        // Both numbers come from the helper, so delays in reading its output do not affect the
        // difference.
        const qint64 waited = left.mid(5).toLongLong() - closed.mid(7).toLongLong();
        QVERIFY2(waited < 1000, qPrintable(QString::number(waited)));
        // The wait may end in time while the shutdown after it hangs; this bound covers the way to
        // the end of the process.
        QVERIFY2(took < 2000, qPrintable(QString::number(took)));
    }

    void typing_waits_for_the_search_under_way_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("route");
        QTest::newRow("published setups") << "setups" << "/rest/v1/community_setups";
        QTest::newRow("skins and gear") << "mods" << "/rest/v1/community_mods";
        QTest::newRow("player directory") << "profiles" << "/rest/v1/profiles";
    }

    void typing_waits_for_the_search_under_way()
    {
        QFETCH(QString, view);
        QFETCH(QString, route);
        // One title contains the whole word "abcde" and the other just "abc", so results left over
        // from a shorter search would show two entries instead of one.
        backend->seed(QStringLiteral("community_setups"),
                      Json{{"user_id", other_id.toStdString()}, {"title", "abcde sand"}, {"status", "approved"}});
        backend->seed(QStringLiteral("community_setups"),
                      Json{{"user_id", other_id.toStdString()}, {"title", "abc mud"}, {"status", "approved"}});
        seed_mod(QStringLiteral("abcde skin"), QString());
        seed_mod(QStringLiteral("abc gear"), QString());
        signed_in();
        QLineEdit* field = nullptr;
        QListWidget* list = nullptr;
        if (view == QLatin1String("mods")) {
            window->show_community_mods();
            field = window->mod_search;
            list = window->mod_results;
        } else {
            window->show_community_view(view);
            field = view == QLatin1String("setups") ? window->community_setup_search : window->profile_search;
            list = view == QLatin1String("setups") ? window->community_setup_list : window->profile_results;
        }
        // The answers below take a full second, so the 500 ms limit from signed_in() would turn
        // each search into a stall.
        window->sb->set_stall_limit_ms(5000);
        BackendStandIn::Fault slow;
        slow.method = QStringLiteral("GET");
        slow.delay_ms = 1000;
        slow.times = -1;
        // Injected after the view has loaded, so the loading stays quick and the count taken next
        // covers just the searches caused by typing.
        backend->inject(route, slow);
        const int before = reads_of(route);

        // The first key starts a search; the other four come while it waits for its answer, and
        // so does a click elsewhere, which starts nothing.
        QWidget* view_shown = window->community_workspace->currentWidget();
        QPushButton* back = nullptr;
        for (QPushButton* b : view_shown->findChildren<QPushButton*>())
            if (b->text() == QLatin1String("BACK TO COMMUNITY"))
                back = b;
        // Without this check a renamed button would leave a null pointer for the click in the
        // timer below.
        QVERIFY(back);
        const QString word = QStringLiteral("abcde");
        int typed = 1;
        QTimer typing;
        // Runs inside the search's wait. With typed starting at 1, the ticks send b, then the BACK
        // click and c, then d, then e, all within about 400 ms of the one-second answer. The index
        // moves on before its key is delivered, so a nested tick can't repeat a letter.
        connect(&typing, &QTimer::timeout, field, [&] {
            if (typed == 2)
                QTest::mouseClick(back, Qt::LeftButton);
            if (typed < word.size())
                QTest::keyClick(field, word.at(typed++).toLatin1());
        });
        typing.start(100);
        // Blocks until the searching is over, because the search runs within the key's own
        // delivery. The other letters are typed by the timer during this call.
        QTest::keyClick(field, 'a');
        typing.stop();

        QCOMPARE(field->text(), word);
        // The BACK click during the wait must have been dropped, not kept and carried out
        // afterwards.
        QCOMPARE(window->community_workspace->currentWidget(), view_shown);
        // One read for "a" and at most one for all that was typed meanwhile; a search per letter
        // would make five.
        QVERIFY2(reads_of(route) - before <= 2, qPrintable(QString::number(reads_of(route) - before)));
        const QString filter = view == QLatin1String("profiles") ? QStringLiteral("gamertag") : QStringLiteral("title");
        // The last request has to carry the finished word, or the list would show the results of
        // an earlier state of the field.
        QCOMPARE(backend->requests_to(route).constLast().query_value(filter), QStringLiteral("ilike.%abcde%"));
        QCOMPARE(list->count(), 1);
        // A card's title is its second label, after the badge; a directory line is its text.
        const QWidget* card = list->itemWidget(list->item(0));
        // Items without a widget of their own, as in the directory, give a null card, and their
        // plain text is used.
        const QString shown = card ? card->findChildren<QLabel*>().value(1)->text() : list->item(0)->text();
        QVERIFY2(shown.startsWith(QLatin1String("abcde")), qPrintable(shown));
        QVERIFY(seam->shown.isEmpty());
    }

    // Real key presses, typed by xdotool into the window on an X server while the searches wait
    // for the server (and, as a control, with searches answered at once): the letters come as
    // a window system delivers them, to the top-level window first, one every 100 ms. Every
    // letter stays, the last search sent is the whole text and the list shows what it finds.
    void typing_through_the_window_system_keeps_every_letter_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<int>("delay");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QStringList>("found");
        const QStringList setups{QStringLiteral("sandy loam")};
        const QStringList mods{QStringLiteral("fox racing gear")};
        const QStringList riders{QStringLiteral("tommy_lee")};
        // At 300 ms per answer and 100 ms per letter, about three letters arrive while one search
        // waits. The rows answered at once show whether a lost letter is due to the waiting or to
        // the typing set-up.
        QTest::newRow("published setups, 300 ms answers") << "setups" << 300 << "sandy" << setups;
        QTest::newRow("skins and gear, 300 ms answers") << "mods" << 300 << "fox" << mods;
        QTest::newRow("player directory, 300 ms answers") << "profiles" << 300 << "tommy" << riders;
        QTest::newRow("published setups, at once") << "setups" << 0 << "sandy" << setups;
        QTest::newRow("skins and gear, at once") << "mods" << 0 << "fox" << mods;
        QTest::newRow("player directory, at once") << "profiles" << 0 << "tommy" << riders;
    }

    void typing_through_the_window_system_keeps_every_letter()
    {
#ifdef Q_OS_WIN
        QSKIP("typing through a window system needs an X server (Xvfb) and xdotool");
#else
        QFETCH(QString, view);
        QFETCH(int, delay);
        QFETCH(QString, word);
        QFETCH(QStringList, found);
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xvfb.isEmpty() || xdotool.isEmpty())
            QSKIP("typing through a window system needs Xvfb and xdotool (scripts/deps.sh installs both)");
        // An X server of its own on a free display, which it names on its first line.
        QProcess server;
        // With -displayfd 1 the server picks a free display itself and writes its number to
        // standard output, so parallel runs do not compete for a fixed one.
        server.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("1400x900x24")});
        QVERIFY2(server.waitForStarted(10000), qPrintable(server.errorString()));
        // The checks below return from the function when they fail; the guard ends the server on
        // those paths too.
        const auto end_server = qScopeGuard([&] {
            server.terminate();
            server.waitForFinished(5000);
        });
        QByteArray number;
        QElapsedTimer starting;
        starting.start();
        // The number may arrive in pieces, so reading goes on until the line break. An exit of the
        // server or ten seconds without a full line ends the loop as well.
        while (!number.contains('\n') && server.state() == QProcess::Running && starting.elapsed() < 10000) {
            if (server.waitForReadyRead(200))
                number += server.readAllStandardOutput();
        }
        QVERIFY2(!number.trimmed().isEmpty(), server.readAllStandardError().constData());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A number of 99 becomes the display ":99". The variable is set in this copy alone, so the
        // test program's own display is unchanged.
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(number.trimmed()));
        // Set explicitly because the copied environment may name another Qt platform, on which no
        // key from the X server would arrive.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

        QProcess window_program;
        window_program.setProcessEnvironment(env);
        window_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        window_program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/helper_typing_window") +
                             QString::fromLatin1(executable_suffix()));
        QVERIFY2(window_program.waitForStarted(10000), qPrintable(window_program.errorString()));
        // Guards run in reverse order of declaration, so the window program ends before the X
        // server it draws on. Its input is closed first to let it end by itself, and it is killed
        // if that takes longer than five seconds.
        const auto end_window = qScopeGuard([&] {
            window_program.closeWriteChannel();
            if (!window_program.waitForFinished(5000))
                window_program.kill();
            window_program.waitForFinished(5000);
        });
        // Waits for a complete line, since readLine() would also return half of one. On a timeout
        // or an early exit it returns whatever is there, usually an empty string, which then fails
        // the caller's check.
        const auto answer = [&](int limit_ms) {
            QElapsedTimer clock;
            clock.start();
            while (!window_program.canReadLine() && clock.elapsed() < limit_ms &&
                   window_program.state() == QProcess::Running)
                window_program.waitForReadyRead(100);
            return QString::fromUtf8(window_program.readLine()).trimmed();
        };
        window_program.write(QStringLiteral("open %1 %2\n").arg(view).arg(delay).toUtf8());
        // Typing starts only after this reply; keys sent to a window that is not up yet would be
        // lost and look like a fault in the search.
        QCOMPARE(answer(30000), QStringLiteral("ready"));

        QProcess typing;
        typing.setProcessEnvironment(env);
        typing.start(xdotool, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("100"), word});
        // Blocking here does not hold up the searches, as the window lives in another process with
        // its own event loop.
        QVERIFY(typing.waitForFinished(30000));
        QCOMPARE(typing.exitCode(), 0);
        window_program.write("report\n");
        const QByteArray line = answer(30000).toUtf8();
        // With exceptions turned off, a broken or empty line gives a discarded value instead of a
        // throw, and the next check reports the line itself.
        const Json report = Json::parse(line.constData(), line.constData() + line.size(), nullptr, false);
        QVERIFY2(report.is_object(), line.constData());
        QCOMPARE(QString::fromStdString(report["text"].get<std::string>()), word);
        QCOMPARE(QString::fromStdString(report["last_search"].get<std::string>()), QStringLiteral("ilike.%") + word + QLatin1Char('%'));
        QStringList shown;
        for (const Json& text : report["shown"])
            shown.append(QString::fromStdString(text.get<std::string>()));
        QCOMPARE(shown, found);
        // Never more searches than letters: typed while one waits, they merge into the next.
        const int searches = report["searches"].get<int>();
        QVERIFY2(searches >= 1 && searches <= word.size(), qPrintable(QString::number(searches)));
#endif
    }

    // ---- an outage ----

    void sign_out_with_the_server_down_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("server stopped") << "stopped";
        QTest::newRow("silent server") << "silent";
    }

    // Signing out must work locally even if the server can't confirm it: the player is told of the
    // failure, and the session, the saved login and the signed-in view go all the same.
    void sign_out_with_the_server_down()
    {
        QFETCH(QString, server);
        signed_in(true);
        QVERIFY(read_saved_login().text);
        // A stopped server fails the connection, while a silent one lets the client wait until a
        // limit ends the request. The two therefore give different messages.
        if (server == QLatin1String("stopped"))
            backend->stop();
        else
            backend->silent = true;
        // The own profile can't be read: the editor, with SIGN OUT, is still reached.
        window->open_account();
        QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Profile Error")});
        // The reason in the brackets depends on how the connection failed, so just the fixed
        // beginning is compared.
        if (server == QLatin1String("stopped"))
            QVERIFY2(seam->last_message().text.startsWith(QLatin1String("Can't reach the community server (")),
                     qPrintable(seam->last_message().text));
        else
            QCOMPARE(seam->last_message().text, STALLED_HALF_A_SECOND);
        QVERIFY(window->sign_out_button->isVisible());
        // The program's own limits: only the sign-out's short wait ends it before the stall limit.
        window->sb->set_stall_limit_ms(30000);
        QElapsedTimer clock;
        clock.start();
        // The click returns when the sign-out is through, so the elapsed time is that of the whole
        // wait.
        QTest::mouseClick(window->sign_out_button, Qt::LeftButton);
        const qint64 took = clock.elapsed();
        QCOMPARE(seam->message_titles(), (QStringList{QStringLiteral("Profile Error"), QStringLiteral("Sign Out Failed")}));
        if (server == QLatin1String("silent")) {
            QCOMPARE(seam->last_message().text, QStringLiteral("The community server did not answer within 5 seconds. "
                                                               "Check your connection and try again."));
            // The lower bound allows some slack below the five seconds named in the message. The
            // upper one lies well under the 30 second stall limit, so the short wait must be what
            // ended it.
            QVERIFY2(took >= 4500 && took < 20000, qPrintable(QString::number(took)));
        }
        QVERIFY(!window->signed_in());
        QVERIFY(!window->sb->get_session());
        QVERIFY(window->community_auth_panel->isVisible());
        QVERIFY(!window->community_workspace->isVisible());
        QCOMPARE(window->account_button->text(), QStringLiteral("SIGN IN"));
        // Left in place, the saved login could sign the player in again after they had asked to
        // leave.
        QCOMPARE(read_saved_login().text, std::nullopt);
    }

    // A failed refresh reports itself as a single line within the list and opens no message box.
    // It also replaces the entries shown before, as the count of one proves.
    void a_failed_list_says_why_in_plain_words()
    {
        signed_in();
        window->show_community_view(QStringLiteral("setups"));
        backend->stop();
        window->refresh_public_setups();
        QVERIFY(seam->shown.isEmpty());
        QCOMPARE(window->community_setup_list->count(), 1);
        const QString line = window->community_setup_list->item(0)->text();
        QVERIFY2(line.startsWith(QLatin1String("Could not load community setups: Can't reach the community server (")) &&
                     line.endsWith(QLatin1String("). Check your connection and try again.")),
                 qPrintable(line));
        QVERIFY(window->community_setup_list->isVisible());
    }

    // ---- the end of a sign-in ----

    void a_refused_renewal_signs_out_once()
    {
        backend->expires_in = 20; // inside the renewal margin: the next call renews first
        signed_in(true);
        QVERIFY(read_saved_login().text);
        // Both tokens are copied now, because the session they belong to is gone after the
        // refusal.
        const QString spent = window->sb->get_session()->refresh_token;
        const QString old_access = window->sb->get_session()->access_token;
        backend->spent_tokens.insert(spent); // revoked on the server
        // Any call that needs the session would do: the renewal comes first, is refused, and ends
        // the sign-in in the middle of loading the list.
        window->show_community_mods();
        QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Signed Out")});
        QCOMPARE(seam->last_message().text, QStringLiteral("Your sign-in has expired. Sign in again."));
        QVERIFY(!window->signed_in());
        // The window's session and profile and the client's session are separate, and one left
        // behind would have the program act half signed in.
        QVERIFY(!window->session && !window->profile && !window->sb->get_session());
        QCOMPARE(read_saved_login().text, std::nullopt);
        QCOMPARE(window->stack->currentIndex(), Rigbay::COMMUNITY_PAGE);
        QVERIFY(window->community_auth_panel->isVisible());
        QVERIFY(!window->community_workspace->isVisible());
        QCOMPARE(window->account_button->text(), QStringLiteral("SIGN IN"));

        // Later calls go without the dead session, and nothing more is said.
        const qsizetype seen = backend->requests.size();
        window->open_player_profile(other_id);
        window->show_community_view(QStringLiteral("setups"));
        window->open_account();
        // Makes sure the three calls did send something, or the header check in the loop would
        // pass with nothing to look at.
        QVERIFY(backend->requests.size() > seen);
        int renewals_with_it = 0;
        // Covers the whole log, as the one permitted renewal came before the later calls; the
        // header check is limited to requests from index seen on.
        for (qsizetype i = 0; i < backend->requests.size(); ++i) {
            const auto& r = backend->requests[i];
            // The body is tested first because value() throws on JSON that is not an object. The
            // comparison adds 1 for each request that carried the spent token.
            renewals_with_it += r.body.is_object() && r.body.value("refresh_token", std::string()) == spent.toStdString();
            if (i >= seen)
                QVERIFY(r.headers.value("authorization") != "Bearer " + old_access.toUtf8());
        }
        QCOMPARE(renewals_with_it, 1);
        QCOMPARE(seam->message_titles().size(), 1);
    }

    void a_renewal_without_an_answer_keeps_the_sign_in_data()
    {
        QTest::addColumn<int>("token_life"); // seconds the access token holds at sign-in
        QTest::addColumn<bool>("call_goes_through");
        QTest::newRow("token still holds") << 20 << true;
        QTest::newRow("token ran out") << 2 << false;
    }

    // A dropped renewal says nothing about whether the sign-in is still good, unlike a refusal, so
    // the session must survive it. Whether the call itself goes out depends on whether the old
    // access token still holds.
    void a_renewal_without_an_answer_keeps_the_sign_in()
    {
        QFETCH(int, token_life);
        QFETCH(bool, call_goes_through);
        // Set before the sign-in, which is when the token gets its lifetime. 20 seconds falls
        // inside the renewal margin yet is still valid; 2 seconds soon runs out.
        backend->expires_in = token_life;
        signed_in();
        // Until the client's copy of the token has run out.
        if (!call_goes_through)
            QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentSecsSinceEpoch() >= window->sb->get_session()->expires_at,
                                     20000);
        // A copy, not a reference, so that it still holds the old tokens if the client changes its
        // session.
        const BackendSession before = *window->sb->get_session();
        BackendStandIn::Fault dropped;
        dropped.drop = true;
        dropped.times = -1;
        // Injected after the sign-in and kept for repeated requests, so each attempt to renew
        // fails until the fault is cleared.
        backend->inject(QStringLiteral("/auth/v1/token"), dropped);
        seed_mod(QStringLiteral("Skin"), MOD_OBJECT);
        window->show_community_mods();
        QVERIFY(window->signed_in());
        QCOMPARE(window->sb->get_session()->refresh_token, before.refresh_token);
        const auto read = backend->requests_to(QStringLiteral("/rest/v1/community_mods"));
        if (call_goes_through) {
            // Sent with the token that still held.
            QVERIFY(seam->shown.isEmpty());
            QCOMPARE(read.constLast().headers.value("authorization"), "Bearer " + before.access_token.toUtf8());
            QCOMPARE(window->mod_results->count(), 1);
            return;
        }
        // With a token that has run out and no new one, the list request must not be sent at all.
        QVERIFY(read.isEmpty());
        QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Mods unavailable")});
        QVERIFY2(seam->last_message().text.startsWith(QLatin1String("Can't reach the community server (")),
                 qPrintable(seam->last_message().text));
        // The renewal answers again: the same session goes on.
        backend->clear_faults(QStringLiteral("/auth/v1/token"));
        // A full hour lies outside the renewal margin, so the refresh below renews once and its
        // token is good for the list request.
        backend->expires_in = 3600;
        window->refresh_community_mods();
        QCOMPARE(window->mod_results->count(), 1);
        // Still the one message from the failed attempt: the recovery is silent and asks for no
        // new sign-in.
        QCOMPARE(seam->message_titles().size(), 1);
    }
};

// The macro supplies main() with the QApplication the widgets need. The class with Q_OBJECT is
// defined in this .cpp, so the file that moc makes from it has to be included after the class.
QTEST_MAIN(TestCommunityConnection)
#include "tst_community_connection.moc"
