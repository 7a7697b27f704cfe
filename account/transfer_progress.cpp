/*
 * Shows how far an upload or download has come, in a modal dialog that lives exactly as long as
 * one watcher object. progress_dialogs hands out a factory; each call of it builds a DialogWatch,
 * which shows its dialog on construction and takes it down on destruction. Byte counts come in
 * through progress and awaiting_answer, while a rejected dialog sends the cancel callback the
 * other way. No event loop is run here, so clicks and repaints depend on the caller processing
 * events.
 */
#include "account/transfer_progress.h"

#include "window/dialogs.h"

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <memory>

namespace {

QString bytes_text(qint64 bytes)
{
    constexpr double MB = 1024.0 * 1024.0;
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(QString::number(bytes / 1024.0, 'f', 0));
    return QStringLiteral("%1 MB").arg(QString::number(bytes / MB, 'f', 1));
}

// Its own small dialog rather than QProgressDialog, whose setValue runs the event loop.
class DialogWatch : public TransferWatch {
public:
    DialogWatch(QWidget* parent, const QString& what, std::function<void()> cancel)
        : what_(what), dialog_(new QDialog(parent))
    {
        dialog_->setObjectName(QStringLiteral("transferProgress"));
        dialog_->setWindowTitle(QStringLiteral("RIGBAY"));
        dialog_->setWindowModality(Qt::ApplicationModal);
        dialog_->setMinimumWidth(420);
        give_dialog_look(dialog_);
        auto* layout = new QVBoxLayout(dialog_);
        label_ = new QLabel;
        // what_ is shown literally, so markup in it isn't interpreted.
        label_->setTextFormat(Qt::PlainText);
        layout->addWidget(label_);
        bar_ = new QProgressBar;
        bar_->setTextVisible(false);
        layout->addWidget(bar_);
        auto* stop = new QPushButton(QStringLiteral("Cancel"));
        stop->setObjectName(QStringLiteral("transferCancel"));
        layout->addWidget(stop, 0, Qt::AlignRight);
        // Cancel, Escape and closing the dialog all end the transfer.
        QObject::connect(dialog_, &QDialog::rejected, dialog_, [cancel = std::move(cancel)] { cancel(); });
        QObject::connect(stop, &QPushButton::clicked, dialog_, &QDialog::reject);
        // A negative total starts the bar busy; label_ and bar_ must exist by now.
        progress(0, -1);
        dialog_->show();
    }
    ~DialogWatch() override
    {
        // The parent may have deleted the dialog already; the QPointer is then null.
        if (dialog_) {
            // Cut first, so taking the dialog down can't call cancel.
            dialog_->disconnect();
            dialog_->hide();
            dialog_->deleteLater();
        }
    }
    DialogWatch(const DialogWatch&) = delete;
    DialogWatch& operator=(const DialogWatch&) = delete;

    void progress(qint64 done, qint64 total) override
    {
        if (!dialog_)
            return;
        label_->setText(what_ + QLatin1Char('\n') + transfer_amount_text(done, total));
        // The bar counts in kilobytes: a byte count can pass what an int holds.
        if (total > 0) {
            // The added 1 keeps a known total under 1024 bytes from giving maximum 0, which Qt
            // draws as busy: 500 bytes give 0 + 1 = 1.
            bar_->setMaximum(int(std::min<qint64>(total / 1024 + 1, INT_MAX)));
            bar_->setValue(int(std::min<qint64>(done / 1024, bar_->maximum())));
        } else {
            bar_->setMaximum(0); // busy, without an end to show
        }
    }

    void awaiting_answer(qint64 sent) override
    {
        if (!dialog_)
            return;
        label_->setText(what_ + QLatin1Char('\n') + bytes_text(sent) + QStringLiteral(" sent. Waiting for the server\u2026"));
        bar_->setMaximum(0); // busy until the answer comes
    }

private:
    QString what_;
    QPointer<QDialog> dialog_;
    QLabel* label_ = nullptr;
    QProgressBar* bar_ = nullptr;
};

} // namespace

QString transfer_amount_text(qint64 done, qint64 total)
{
    if (total <= 0)
        return bytes_text(done);
    return bytes_text(done) + QStringLiteral(" of ") + bytes_text(total);
}

TransferWatcher progress_dialogs(QWidget* parent)
{
    // The factory may outlive the parent; a later dialog then simply has none.
    QPointer<QWidget> owner(parent);
    return [owner](const QString& what, std::function<void()> cancel) -> std::unique_ptr<TransferWatch> {
        return std::make_unique<DialogWatch>(owner, what, std::move(cancel));
    };
}
