#include "community/community_rules.h"
#include "window/fields.h"
#include "window/rigbay.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

QWidget* Rigbay::build_community_profile_editor()
{
    community_profile_editor = new QWidget;
    auto* edit_layout = new QVBoxLayout(community_profile_editor);
    edit_layout->addWidget(community_heading(QStringLiteral("EDIT PLAYER PROFILE"), 23));

    // The gamertag's rule is checked when saving, so anything may be typed here.
    profile_gamertag = new QLineEdit;
    profile_gamertag->setPlaceholderText(QString::fromUtf8("Unique gamertag (2–24 characters)"));
    edit_layout->addWidget(profile_gamertag);
    profile_bio = new QLineEdit;
    profile_bio->setPlaceholderText(QStringLiteral("Bio (up to 300 characters)"));
    // 300 characters, counted as code points: the field's own limit counts UTF-16 units, so it
    // only stops what could never fit and the code-point bound does the rest.
    profile_bio->setMaxLength(2 * PROFILE_BIO_LIMIT);
    limit_code_points(profile_bio, PROFILE_BIO_LIMIT);
    edit_layout->addWidget(profile_bio);
    profile_public = new QCheckBox(QStringLiteral("Public profile (allow others to view photos)"));
    profile_public->setChecked(true);
    profile_public->setStyleSheet(QStringLiteral("QCheckBox { color: #f2f6ff; font-weight: 800; padding: 12px; }"));
    edit_layout->addWidget(profile_public);

    edit_layout->addWidget(
        button(QStringLiteral("SAVE PROFILE"), [this] { save_online_profile(); }, QStringLiteral("primary")));
    edit_layout->addWidget(button(QStringLiteral("BACK TO PROFILE"), [this] { open_my_profile(); }));
    sign_out_button = button(QStringLiteral("SIGN OUT"), [this] { sign_out_account(); });
    edit_layout->addWidget(sign_out_button);
    return community_profile_editor;
}
