#pragma once
// The progress dialog of a long upload or download: modal, shown from within the backend
// client's wait (never run in a loop of its own), with Cancel.

#include "account/backend.h"

#include <QString>

class QWidget;

// The dialogs' watcher for the backend client; dialogs get parent as their parent.
TransferWatcher progress_dialogs(QWidget* parent);

// "3.2 MB of 40.0 MB", or the bytes so far alone while the total is unknown.
QString transfer_amount_text(qint64 done, qint64 total);
