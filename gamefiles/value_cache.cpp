/*
 * Answers from a stored record while the file's size and times match it, and otherwise reads the
 * file and stores the result.
 */
#include "gamefiles/value_cache.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSet>

namespace {

// Times closer than this to the moment of reading may still move without showing it.
constexpr qint64 TIME_GRANULARITY_MS = 2000;

} // namespace

SetupValueCache::SetupValueCache(QStringList keys) : keys_(std::move(keys)) {}

SetupRecord SetupValueCache::values(const QString& path)
{
    const QFileInfo info(path);
    // A path that isn't a regular file gets -1, which keeps it from being answered from the cache
    // or stored in it.
    const qint64 size = info.isFile() ? info.size() : -1;
    const qint64 modified = info.lastModified().toMSecsSinceEpoch();
    const qint64 changed = info.metadataChangeTime().toMSecsSinceEpoch();
    const auto known = entries_.constFind(path);
    // With a read at 11500, a file modified at 10000 is read again next time, since 10000 isn't
    // below 9500.
    if (size >= 0 && known != entries_.constEnd() && known->size == size && known->modified == modified &&
        known->changed == changed && modified < known->read_at - TIME_GRANULARITY_MS)
        return known->values;
    // Dropped before the read, so a read that raises leaves no old entry behind.
    entries_.remove(path);
    const qint64 read_at = QDateTime::currentMSecsSinceEpoch();
    ++reads_;
    SetupRecord values = setup_values(path, keys_); // raises for a file that can't be read
    if (size >= 0)
        entries_.insert(path, {size, modified, changed, read_at, values});
    return values;
}

void SetupValueCache::keep_only(const QStringList& paths)
{
    const QSet<QString> kept(paths.cbegin(), paths.cend());
    for (auto it = entries_.begin(); it != entries_.end();)
        it = kept.contains(it.key()) ? std::next(it) : entries_.erase(it);
}
