#pragma once
// The window's own dark, rounded dialog that asks for a setup name or confirms an action.

#include <QDialog>
#include <QString>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

class SetupActionDialog : public QDialog {
    Q_OBJECT
public:
    // Builds the whole dialog; a name field only when initial_name is given (an empty text too).
    SetupActionDialog(QWidget* parent, const QString& title, const QString& message, const QString& action,
                      const std::optional<QString>& initial_name, bool destructive);

    QLabel* heading = nullptr;
    QLabel* description = nullptr;
    QLineEdit* name_field = nullptr; // nullptr when there is none
    QPushButton* cancel_button = nullptr;
    QPushButton* confirm_button = nullptr;
};
