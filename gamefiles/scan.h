#pragma once
// The read-only scan of the SAF archives' filename tables, and the bike catalogue.

#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>
#include <map>

// Each KIT key to the installed names found for it.
using ContentCatalog = std::map<QString, QSet<QString>>;

// The bikes that come with the game.
extern const QSet<QString> STOCK_BIKES;

// The form of a bike id, case-insensitive, matched against a whole text.
const QRegularExpression& BIKE_ID();

// The archive files to scan: "*.saf" (any case) directly in GAME, then USER.
QStringList archives();

// STOCK_BIKES plus the valid lines of the bike catalogue file.
QSet<QString> local_bike_catalog();

// The content catalogue from the bike catalogue and every archive's filename table.
// A bike catalogue file that can't be read counts as absent here.
ContentCatalog scan_content();

// The bytes that scans have read from archives in this process so far (for measurement).
quint64 archive_bytes_read();
