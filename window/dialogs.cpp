#include "window/dialogs.h"

#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QWindow>
#include <memory>

namespace {
// Returned by reference so that set_ui_seam can assign to it. Null means that no replacement is
// installed.
UiSeam*& installed()
{
    static UiSeam* seam = nullptr;
    return seam;
}

// Qt's own file and colour dialogs take the window's light text from its parent's sheet but
// keep light lists, fields and backgrounds; these rules, set on the dialog, give it the window's
// dark look. A platform dialog ignores them.
const char* const DIALOG_SHEET =
    R"(QDialog { background: #151a21; }
QWidget { color: #eef0f3; font-size: 14px; }
QLabel { background: transparent; color: #b1bbca; }
QAbstractItemView { background: #0f1318; color: #eef0f3; border: 1px solid #303845; selection-background-color: #2f4c6b; selection-color: #ffffff; }
QHeaderView::section { background: #1b2028; color: #c9d1dc; border: 0; border-right: 1px solid #303845; padding: 5px 8px; }
QLineEdit, QComboBox, QAbstractSpinBox { background: #171c23; color: #eef0f3; border: 1px solid #343d4a; border-radius: 6px; padding: 6px 8px; }
QComboBox QAbstractItemView { background: #202630; color: #ffffff; }
QToolButton { background: #1b2028; border: 1px solid #303845; border-radius: 6px; padding: 4px; }
QToolButton:hover { border-color: #5a6677; }
QPushButton { padding: 8px 18px; font-size: 14px; }
QProgressBar { background: #0f1318; border: 1px solid #303845; border-radius: 5px; }
QProgressBar::chunk { background: #078BFF; border-radius: 4px; }
QScrollBar:horizontal { background: #10141a; height: 9px; }
QScrollBar::handle:horizontal { background: #404a58; border-radius: 4px; }
)";
} // namespace

void give_dialog_look(QDialog* dialog)
{
    // This replaces any sheet set on the dialog itself. Sheets of its parents still apply, but
    // where rules conflict the dialog's own wins.
    dialog->setStyleSheet(QString::fromUtf8(DIALOG_SHEET));
}

QFileDialog* make_open_file_dialog(QWidget* parent, const QString& title, const QString& folder, const QString& filter)
{
    auto* dialog = new QFileDialog(parent, title, folder, filter);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // ExistingFile limits the choice to a single file that is already there, which is why
    // open_file can take just the first selected path.
    dialog->setFileMode(QFileDialog::ExistingFile);
    give_dialog_look(dialog);
    return dialog;
}

QColorDialog* make_color_dialog(QWidget* parent, const QColor& initial, const QString& title)
{
    auto* dialog = new QColorDialog(initial, parent);
    dialog->setWindowTitle(title);
    give_dialog_look(dialog);
    return dialog;
}

QInputDialog* make_text_dialog(QWidget* parent, const QString& title, const QString& label, const QString& text)
{
    auto* dialog = new QInputDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setInputMode(QInputDialog::TextInput);
    // The starting text also becomes the result if the user accepts without editing.
    dialog->setTextValue(text);
    give_dialog_look(dialog);
    return dialog;
}

QInputDialog* make_item_dialog(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                               int current)
{
    auto* dialog = new QInputDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setLabelText(label);
    dialog->setComboBoxItems(items);
    dialog->setComboBoxEditable(false);
    // The items must be set before this, as the preselection looks for the text among them. An
    // index outside the list, such as -1 or any index into an empty list, leaves the dialog's own
    // starting choice. Since the choice goes by text, equal items can't be told apart in the
    // result.
    if (current >= 0 && current < items.size())
        dialog->setTextValue(items.at(current));
    give_dialog_look(dialog);
    return dialog;
}

QMessageBox* make_message_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                              QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button)
{
    // The box starts with an empty text and gets the real one only after the format is set. Passed
    // to the constructor, the text would first meet Qt's automatic format detection, which may
    // take it for markup.
    auto* box = new QMessageBox(icon, title, QString(), buttons, parent);
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    // With NoButton, Qt picks the default button itself.
    if (default_button != QMessageBox::NoButton)
        box->setDefaultButton(default_button);
    return box;
}

QMessageBox::StandardButton UiSeam::message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                            const QString& text, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton default_button)
{
    const std::unique_ptr<QMessageBox> box(make_message_box(parent, icon, title, text, buttons, default_button));
    // The cast holds because the box has standard buttons only, for which exec returns the
    // button's own value. Closing a box that has a single button counts as pressing that button.
    return static_cast<QMessageBox::StandardButton>(box->exec());
}

QString UiSeam::open_file(QWidget* parent, const QString& title, const QString& folder, const QString& filter)
{
    // The dialog also has a parent, but deleting it here first removes it from the parent's
    // children, so it isn't deleted twice. Without this, each call would leave a dialog behind
    // until the parent goes.
    const std::unique_ptr<QFileDialog> dialog(make_open_file_dialog(parent, title, folder, filter));
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return {};
    // The list is a temporary, but the path is copied into the return value before the list is
    // destroyed.
    return dialog->selectedFiles().constFirst();
}

QString UiSeam::save_file(QWidget* parent, const QString& title, const QString& suggested, const QString& filter)
{
    // Qt's function already returns an empty text on cancel, so no check of the result is needed.
    return QFileDialog::getSaveFileName(parent, title, suggested, filter);
}

QColor UiSeam::pick_color(QWidget* parent, const QColor& initial, const QString& title)
{
    const std::unique_ptr<QColorDialog> dialog(make_color_dialog(parent, initial, title));
    if (dialog->exec() != QDialog::Accepted)
        return {};
    return dialog->selectedColor();
}

bool UiSeam::input_text(QWidget* parent, const QString& title, const QString& label, QString& text)
{
    const std::unique_ptr<QInputDialog> dialog(make_text_dialog(parent, title, label, text));
    if (dialog->exec() != QDialog::Accepted)
        return false;
    // The parameter carries the starting text in and the answer out. It is written only on
    // acceptance, so after a cancel the caller still has its old text.
    text = dialog->textValue();
    return true;
}

bool UiSeam::choose_item(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                         int current, QString& chosen)
{
    const std::unique_ptr<QInputDialog> dialog(make_item_dialog(parent, title, label, items, current));
    if (dialog->exec() != QDialog::Accepted)
        return false;
    // On a cancel, chosen keeps whatever the caller had in it.
    chosen = dialog->textValue();
    return true;
}

int UiSeam::exec(QDialog* dialog)
{
    // The dialog stays the caller's, to read from and to delete afterwards.
    return dialog->exec();
}

bool UiSeam::open_url(const QUrl& url)
{
    // True means that the address was handed to the desktop, not that the page has loaded.
    return QDesktopServices::openUrl(url);
}

bool UiSeam::start_system_move(QWindow* window)
{
    return window->startSystemMove();
}

bool UiSeam::start_system_resize(QWindow* window, Qt::Edges edges)
{
    return window->startSystemResize(edges);
}

UiSeam& ui_seam()
{
    // Made on first use and kept until the program ends, so a reference to it stays valid while
    // the window runs.
    static UiSeam real;
    return installed() ? *installed() : real;
}

void set_ui_seam(UiSeam* seam)
{
    // Only the pointer is stored. The owner of a seam must install nullptr or another seam before
    // destroying it, or the next dialog would go through a dangling pointer.
    installed() = seam;
}

void show_warning(QWidget* parent, const QString& title, const QString& text)
{
    // The call goes through a UiSeam reference, so the defaults declared there, an Ok button and
    // no chosen default, also reach an installed replacement. The button pressed is ignored, as
    // there is just one.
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
