#include "window/rigbay.h"
#include "window/plain_text.h"

#include "window/fit.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// No image is given for the indicator, so its fill and border colours are what tell a checked box
// from an unchecked one.
const char* const KEEP_LOGIN_STYLE =
    "QCheckBox { color: #EAF2FC; spacing: 10px; font-weight: 700; }"
    "QCheckBox::indicator { width: 19px; height: 19px; border: 2px solid #8EB5D9; border-radius: 4px; "
    "background-color: #1A2738; }"
    "QCheckBox::indicator:checked { background-color: #078BFF; border: 2px solid #B8E0FF; }";

const char* const VERIFICATION_STYLE =
    "color: #77c5ff; font-size: 21px; font-weight: 900; letter-spacing: 0.6px; padding: 12px 0;";

// The field is made without a parent; adding it to the panel's layout gives it one, and with it an
// owner.
QLineEdit* account_field(const QString& placeholder, bool masked)
{
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setMaximumWidth(470);
    if (masked)
        field->setEchoMode(QLineEdit::Password);
    return field;
}

// The e-mail sign-in and create-account form, in sign-in mode.
QWidget* build_auth_panel(Rigbay& w)
{
    auto* panel = new QWidget;
    auto* auth_layout = new QVBoxLayout(panel);
    auth_layout->setSpacing(12);

    w.auth_heading = Rigbay::community_heading(QStringLiteral("SIGN IN TO YOUR ACCOUNT"), 23);
    auth_layout->addWidget(w.auth_heading);
    w.auth_subheading = new QLabel(QStringLiteral("Welcome back. Sign in to access the community."));
    auth_layout->addWidget(w.auth_subheading);

    w.community_email = account_field(QStringLiteral("Email address"), false);
    auth_layout->addWidget(w.community_email);
    w.community_password = account_field(QStringLiteral("Password (at least 8 characters)"), true);
    auth_layout->addWidget(w.community_password);
    w.community_confirm = account_field(QStringLiteral("Confirm password"), true);
    w.community_confirm->hide();
    auth_layout->addWidget(w.community_confirm);

    w.keep_login = new QCheckBox(QStringLiteral("KEEP ME SIGNED IN FOR 30 DAYS"));
    w.keep_login->setStyleSheet(QString::fromUtf8(KEEP_LOGIN_STYLE));
    auth_layout->addWidget(w.keep_login);

    auto* email_row = new QHBoxLayout;
    w.auth_submit = w.button(QStringLiteral("SIGN IN WITH EMAIL"), [&w] { w.sign_in_email(); }, QStringLiteral("primary"));
    w.auth_switch = w.button(QStringLiteral("CREATE ACCOUNT"), [&w] { w.set_auth_mode(true); });
    email_row->addWidget(w.auth_submit);
    email_row->addWidget(w.auth_switch);
    email_row->addStretch();
    auth_layout->addLayout(email_row);
    // Enter in any field submits the form in whichever mode it is.
    for (QLineEdit* field : {w.community_email, w.community_password, w.community_confirm})
        QObject::connect(field, &QLineEdit::returnPressed, w.auth_submit, &QPushButton::click);

    w.verification_notice = plain_label();
    w.verification_notice->setWordWrap(true);
    keep_wrapped_text_whole(w.verification_notice);
    w.verification_notice->setMaximumWidth(550);
    w.verification_notice->setStyleSheet(QString::fromUtf8(VERIFICATION_STYLE));
    w.verification_notice->hide();
    auth_layout->addWidget(w.verification_notice);
    return panel;
}

} // namespace

QLabel* Rigbay::community_heading(const QString& text, int size)
{
    QLabel* label = plain_label(text);
    // The size is in pixels and fills the %1 placeholder: 23 gives "font-size: 23px".
    label->setStyleSheet(QStringLiteral("color: #f1f6fd; font-size: %1px; font-weight: 900; letter-spacing: 1px; "
                                        "background: transparent;")
                             .arg(size));
    return label;
}

QWidget* Rigbay::build_community_page()
{
    const auto [community_page, community_body] = editor_page(
        QStringLiteral("COMMUNITY RIGBAY"), QStringLiteral("YOUR ACCOUNT • PLAYER PROFILES • SHARED SETUPS"));
    // Title and subtitle are found by position, so editor_page must keep them as the first two
    // items of the page's layout. Another kind of widget there would make the cast give null, and
    // an item that is no widget would do the same.
    community_page_title = qobject_cast<QLabel*>(community_page->layout()->itemAt(0)->widget());
    community_page_subtitle = qobject_cast<QLabel*>(community_page->layout()->itemAt(1)->widget());

    community_auth_panel = build_auth_panel(*this);
    // The choice between the workspace and the panel follows the sign-in (choose_community_panel).
    build_community_workspace();
    // The workspace has to be built before this line, which already uses it. Hiding it here leaves
    // the account form as the part on view at first.
    community_workspace->hide();
    community_body->addWidget(community_auth_panel);
    community_body->addWidget(community_workspace);

    auth_message = plain_label(QStringLiteral("Connect to Supabase to use the Community Rigbay."));
    auth_message->setWordWrap(true);
    auth_message->hide();
    // Placed after both the form and the workspace, the message appears below whichever of them is
    // visible. The stretch that follows keeps the content at the top of the page.
    community_body->addWidget(auth_message);
    community_body->addStretch();
    return community_page;
}
