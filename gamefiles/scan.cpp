#include "gamefiles/scan.h"

#include "gamefiles/tables.h"

// Placeholder until the scan lands.
const QSet<QString> STOCK_BIKES;

const QRegularExpression& BIKE_ID()
{
    static const QRegularExpression re(QStringLiteral("^$"));
    return re;
}

QStringList archives()
{
    return {};
}

QSet<QString> local_bike_catalog()
{
    return STOCK_BIKES;
}

ContentCatalog scan_content()
{
    ContentCatalog catalog;
    for (const Field& f : KIT)
        catalog[f.key];
    return catalog;
}
