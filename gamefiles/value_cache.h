#pragma once
// The values of a few keys of each setup file, read once and kept while the file stays as it was.

#include "gamefiles/setupfile.h"

#include <QHash>
#include <QString>
#include <QStringList>

class SetupValueCache {
public:
    explicit SetupValueCache(QStringList keys);

    // The file's values of the keys; raises as setup_data does. A file is read again only when
    // its size or its modification or change time differs, or while it was modified so
    // recently that a change within the file system's time granularity could hide behind
    // equal times.
    SetupRecord values(const QString& path);

    // Forgets every file but these.
    void keep_only(const QStringList& paths);

    // The files read from disk so far (for tests and measurement).
    quint64 reads() const { return reads_; }

private:
    struct Entry {
        qint64 size = -1;
        qint64 modified = 0; // milliseconds since the epoch
        qint64 changed = 0;
        qint64 read_at = 0;
        SetupRecord values;
    };
    QStringList keys_;
    QHash<QString, Entry> entries_;
    quint64 reads_ = 0;
};
