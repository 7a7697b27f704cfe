#pragma once
// The one seam through which every message box, file, colour and input dialog, every dialog of
// the window's own and every opened web address goes. Tests install a scripted seam that answers
// without showing anything, so no modal dialog can block a test run.

#include <QColor>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QUrl>

class QColorDialog;
class QDialog;
class QFileDialog;
class QInputDialog;
class QWidget;
class QWindow;

class UiSeam {
public:
    virtual ~UiSeam() = default;

    // A standard message box; returns the button pressed.
    virtual QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                const QString& text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                QMessageBox::StandardButton default_button = QMessageBox::NoButton);
    // An open-file dialog; returns the chosen path, or the empty text when cancelled.
    virtual QString open_file(QWidget* parent, const QString& title, const QString& folder, const QString& filter);
    // A save-file dialog suggesting a path; returns the chosen path, or the empty text when cancelled.
    virtual QString save_file(QWidget* parent, const QString& title, const QString& suggested, const QString& filter);
    // The colour dialog; returns an invalid colour when cancelled.
    virtual QColor pick_color(QWidget* parent, const QColor& initial, const QString& title);
    // A one-line text input; returns false when cancelled.
    virtual bool input_text(QWidget* parent, const QString& title, const QString& label, QString& text);
    // A choice of one item from a list that can't be edited, current preselected; returns false
    // when cancelled, else the chosen item in chosen.
    virtual bool choose_item(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                             int current, QString& chosen);
    // Runs one of the window's own modal dialogs; returns its result code.
    virtual int exec(QDialog* dialog);
    // Opens a web address in the default browser.
    virtual bool open_url(const QUrl& url);
    // Hands the move, or the resize from these edges, of a window to the window system; false
    // where it can't take it.
    virtual bool start_system_move(QWindow* window);
    virtual bool start_system_resize(QWindow* window, Qt::Edges edges);
};

// The message box the real seam runs, made but not yet shown. Its text is plain text: boxes
// carry backend error texts and other players' titles and names.
QMessageBox* make_message_box(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                              QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button);

// The open-file and colour dialogs the real seam runs, made but not yet shown: the platform's
// own dialog where there is one, otherwise Qt's, styled dark to be readable under the window's
// sheet. The caller owns the dialog.
QFileDialog* make_open_file_dialog(QWidget* parent, const QString& title, const QString& folder,
                                   const QString& filter);
QColorDialog* make_color_dialog(QWidget* parent, const QColor& initial, const QString& title);
// The one-line text and the item input dialogs the real seam runs, made but not yet shown,
// with the same dark look.
QInputDialog* make_text_dialog(QWidget* parent, const QString& title, const QString& label, const QString& text);
QInputDialog* make_item_dialog(QWidget* parent, const QString& title, const QString& label, const QStringList& items,
                               int current);

// Gives a dialog of the window's own the dark look of the standard dialogs above, so that its
// labels and fields are readable whatever the platform's palette is.
void give_dialog_look(QDialog* dialog);

// The seam in use (the real dialogs unless a test installed another).
UiSeam& ui_seam();

// Installs a seam (tests); nullptr puts the real dialogs back. The caller keeps ownership.
void set_ui_seam(UiSeam* seam);

// Shorthands for the usual boxes.
void show_warning(QWidget* parent, const QString& title, const QString& text);
void show_critical(QWidget* parent, const QString& title, const QString& text);
void show_information(QWidget* parent, const QString& title, const QString& text);
