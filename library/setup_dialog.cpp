/*
 * Builds the modal dialog that asks for a setup name or confirms an action, and runs it for the
 * window. Rigbay::setup_action_dialog creates the dialog, executes it through ui_seam and turns
 * the outcome into an optional text. The name is trimmed but not judged here, so callers must
 * check it. The destructive flag decides both the look of the confirm button and which button
 * Enter presses.
 */
#include "library/setup_dialog.h"

#include "gamefiles/text.h"
#include "window/dialogs.h"
#include "window/plain_text.h"
#include "window/rigbay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

namespace {

// The dialog's own sheet; it wins over the window's sheet where both set a property.
const char* const DIALOG_STYLE =
    "QDialog#setupActionDialog { background: #191d24; border: 1px solid #444b57; border-radius: 16px; }"
    "QLabel { color: #f5f7fb; background: transparent; }"
    "QLabel#actionHeading { font-weight: 700; font-size: 21px; font-family: \"Segoe UI\"; }"
    "QLabel#actionDescription { color: #aeb8c7; font-size: 12px; font-family: \"Segoe UI\"; }"
    "QLineEdit { background: #252b34; color: white; border: 1px solid #505968; border-radius: 9px;"
    " padding: 12px; font-size: 13px; font-family: \"Segoe UI\"; }"
    "QLineEdit:focus { border-color: #a6b9d1; }"
    "QPushButton { background: #303743; color: #f5f7fb; border: 1px solid #515a68; border-radius: 9px;"
    " padding: 11px 19px; font-weight: 700; font-size: 12px; font-family: \"Segoe UI\"; }"
    "QPushButton:hover { background: #414a59; }"
    "QPushButton#actionPrimary { background: #f4f6fa; color: #171b21; border: none; }"
    "QPushButton#actionDanger { background: #b63b48; color: white; border: none; }"
    "QPushButton#actionDanger:hover { background: #d14956; }";

} // namespace

SetupActionDialog::SetupActionDialog(QWidget* parent, const QString& title, const QString& message,
                                     const QString& action, const std::optional<QString>& initial_name,
                                     bool destructive)
    : QDialog(parent)
{
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(430);
    // This name and the object names set below must match the # selectors in DIALOG_STYLE; a
    // change on one side alone costs that part its colours and font.
    setObjectName(QStringLiteral("setupActionDialog"));
    setStyleSheet(QString::fromLatin1(DIALOG_STYLE));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 26, 28, 24);
    layout->setSpacing(13);

    heading = plain_label(title);
    heading->setObjectName(QStringLiteral("actionHeading"));
    layout->addWidget(heading);

    description = plain_label(message);
    description->setObjectName(QStringLiteral("actionDescription"));
    description->setWordWrap(true);
    layout->addWidget(description);

    if (initial_name) {
        name_field = new QLineEdit(*initial_name);
        name_field->selectAll();
        layout->addWidget(name_field);
    }
    layout->addSpacing(10);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    cancel_button = new QPushButton(QStringLiteral("CANCEL"));
    // Escape and the window's close button end in reject as well, so they count as cancelling too.
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel_button);
    confirm_button = new QPushButton(action);
    confirm_button->setObjectName(destructive ? QStringLiteral("actionDanger") : QStringLiteral("actionPrimary"));
    connect(confirm_button, &QPushButton::clicked, this, &QDialog::accept);
    if (destructive) {
        // Enter keeps what the action would destroy, wherever the focus is; only a deliberate
        // click or Space presses the action.
        cancel_button->setDefault(true);
        // Buttons in a QDialog are auto-default unless told otherwise, and such a button takes
        // Enter over while it has the focus. Without this line, tabbing to the confirm button
        // would let Enter carry out the action.
        confirm_button->setAutoDefault(false);
    } else {
        confirm_button->setDefault(true);
    }
    row->addWidget(confirm_button);
    layout->addLayout(row);

    // The text stays selected, so typing replaces the proposal.
    if (name_field)
        name_field->setFocus();
}

// No value means cancelled. A confirmed dialog gives the trimmed name, or an empty text when it
// had no name field, so a caller that only wants a yes must test the optional and not the text.
std::optional<QString> Rigbay::setup_action_dialog(const QString& title, const QString& message,
                                                   const QString& action, const std::optional<QString>& initial_name,
                                                   bool destructive)
{
    // The dialog has the window as parent but is deleted here on return; its destructor takes it
    // off the parent's list, so it isn't deleted twice.
    const auto dialog =
        std::make_unique<SetupActionDialog>(this, title, message, action, initial_name, destructive);
    if (ui_seam().exec(dialog.get()) != QDialog::Accepted)
        return std::nullopt;
    return dialog->name_field ? utrim(dialog->name_field->text()) : QString();
}
