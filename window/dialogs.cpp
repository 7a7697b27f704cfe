#include "window/dialogs.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>

namespace {
UiSeam*& installed()
{
    static UiSeam* seam = nullptr;
    return seam;
}
} // namespace

QMessageBox::StandardButton UiSeam::message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                            const QString& text, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton default_button)
{
    QMessageBox box(icon, title, text, buttons, parent);
    if (default_button != QMessageBox::NoButton)
        box.setDefaultButton(default_button);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString UiSeam::open_file(QWidget* parent, const QString& title, const QString& folder, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

QString UiSeam::save_file(QWidget* parent, const QString& title, const QString& suggested, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, title, suggested, filter);
}

QColor UiSeam::pick_color(QWidget* parent, const QColor& initial, const QString& title)
{
    return QColorDialog::getColor(initial, parent, title);
}

bool UiSeam::input_text(QWidget* parent, const QString& title, const QString& label, QString& text)
{
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
    if (ok)
        text = answer;
    return ok;
}

int UiSeam::exec(QDialog* dialog)
{
    return dialog->exec();
}

bool UiSeam::open_url(const QUrl& url)
{
    return QDesktopServices::openUrl(url);
}

UiSeam& ui_seam()
{
    static UiSeam real;
    return installed() ? *installed() : real;
}

void set_ui_seam(UiSeam* seam)
{
    installed() = seam;
}

void show_warning(QWidget* parent, const QString& title, const QString& text)
{
    ui_seam().message(parent, QMessageBox::Warning, title, text);
}

void show_critical(QWidget* parent, const QString& title, const QString& text)
{
    ui_seam().message(parent, QMessageBox::Critical, title, text);
}

void show_information(QWidget* parent, const QString& title, const QString& text)
{
    ui_seam().message(parent, QMessageBox::Information, title, text);
}
