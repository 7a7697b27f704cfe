// Decodes one photo file in a process of its own, as the profile's list icon ("icon"), as the
// viewer's picture ("viewer"), or as four photos of one profile loaded side by side from a
// stand-in backend ("profile"), and prints how far that raised the process's peak resident
// memory in kilobytes, how long it took in milliseconds, and how many pictures came.

#include "account/backend.h"
#include "community/photo_loading.h"
#include "community/photo_rules.h"

#include "backend_standin.h"
#include "picture_kit.h"
#include "testkit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <cstdio>

namespace {

// Four photos of these bytes in a profile, loaded as the window does; how many got an icon.
int load_profile(const QByteArray& bytes, BackendStandIn& backend)
{
    const QString me = backend.add_user(QStringLiteral("rider@example.com"), QStringLiteral("secret pw"));
    BackendClient client(QStringLiteral("https://rigbay.test"), backend.key);
    client.sign_in_with_password(QStringLiteral("rider@example.com"), QStringLiteral("secret pw"));
    QStringList paths;
    for (int i = 0; i < 4; ++i) {
        paths.append(me + QStringLiteral("/%1.png").arg(i));
        backend.put_object(PHOTO_BUCKET, paths.last(), bytes, "image/png", me);
    }
    StorageBucket bucket = client.storage().from_(PHOTO_BUCKET);
    PhotoLoading how;
    how.hold_bytes = PHOTO_HOLD_BYTES;
    int shown = 0;
    load_photos(bucket, paths, how, [&](qsizetype, LoadedPhoto photo) { shown += !photo.icon.isNull(); });
    return shown;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QFile file(args.value(1));
    if (args.size() != 3 || !file.open(QIODevice::ReadOnly)) {
        std::fputs("usage: helper_photo_decode FILE icon|viewer|profile\n", stderr);
        return 2;
    }
    const QByteArray bytes = file.readAll();
    const QString use = args[2];
    // The readers are plugins: loaded before the measure, as in the running program.
    for (const char* format : {"JPG", "PNG", "WEBP"})
        photo_thumbnail(picture_kit::saved(format));
    BackendStandIn backend;
    route_backends_to_loopback_for_test(backend.port());
    const long before = peak_memory_kb();
    QElapsedTimer clock;
    clock.start();
    int shown = 0;
    if (use == QLatin1String("profile"))
        shown = load_profile(bytes, backend);
    else
        shown = !(use == QLatin1String("icon") ? photo_thumbnail(bytes) : photo_view_image(bytes)).isNull();
    const qint64 ms = clock.elapsed();
    std::printf("%ld %lld %d\n", peak_memory_kb() - before, static_cast<long long>(ms), shown);
    return 0;
}
