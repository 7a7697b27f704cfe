#include "window/rigbay.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

// A first frame: the page stack with every page in its place, the selection bar and the footer.

QPushButton* Rigbay::button(const QString& title, std::function<void()> callback, const QString& kind)
{
    auto* b = new QPushButton(title);
    b->setProperty("kind", kind);
    b->setCursor(Qt::PointingHandCursor);
    connect(b, &QPushButton::clicked, this, [cb = std::move(callback)](bool) {
        if (cb)
            cb();
    });
    return b;
}

void Rigbay::build_ui()
{
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("rigbayRoot"));
    setCentralWidget(root);
    background_label = new QLabel(root);
    background_label->setObjectName(QStringLiteral("rigbayBackground"));
    background_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    background_label->lower();

    auto* outer = new QVBoxLayout(root);
    auto* header = new QHBoxLayout;
    rigbay_logo = new QLabel(QStringLiteral("RIGBAY"));
    rigbay_logo->setObjectName(QStringLiteral("logo"));
    home_button = button(QStringLiteral("⌂  HOME"), [this] { show_main_menu(false); }, QStringLiteral("primary"));
    account_button = button(QStringLiteral("SIGN IN"), nullptr);
    header->addWidget(rigbay_logo);
    header->addWidget(home_button);
    header->addStretch(1);
    header->addWidget(account_button);
    outer->addLayout(header);

    auto* bar = new QHBoxLayout;
    selected_label = new QLabel(QStringLiteral("SELECT A SETUP FROM MY SETUPS"));
    selected_label->setObjectName(QStringLiteral("selectedSetup"));
    auto* name_label = new QLabel(QStringLiteral("NAME"));
    name_edit = new QLineEdit;
    name_edit->setPlaceholderText(QStringLiteral("Rider name"));
    auto* number_label = new QLabel(QStringLiteral("NUMBER"));
    number_edit = new QLineEdit;
    number_edit->setPlaceholderText(QStringLiteral("Number"));
    connect(name_edit, &QLineEdit::textEdited, this, [this] { remember_identity(); });
    connect(number_edit, &QLineEdit::textEdited, this, [this] { remember_identity(); });
    for (QWidget* w : {static_cast<QWidget*>(selected_label), static_cast<QWidget*>(name_label),
                       static_cast<QWidget*>(name_edit), static_cast<QWidget*>(number_label),
                       static_cast<QWidget*>(number_edit)}) {
        bar->addWidget(w);
        selection_widgets.append(w);
    }
    outer->addLayout(bar);

    stack = new QStackedWidget;
    outer->addWidget(stack, 1);
    stack->addWidget(build_library_page());
    stack->addWidget(build_bike_page());
    stack->addWidget(build_rider_page());
    stack->addWidget(build_community_page());
    stack->addWidget(build_commands_page());
    stack->addWidget(build_settings_page());

    footer_frame = new QFrame;
    footer_frame->setObjectName(QStringLiteral("actionBar"));
    auto* footer = new QHBoxLayout(footer_frame);
    status = new QLabel(QStringLiteral("Ready"));
    status->setObjectName(QStringLiteral("subtitle"));
    status->hide();
    footer->addWidget(status);
    footer->addStretch(1);
    footer->addWidget(button(QStringLiteral("LAUNCH MX SIMULATOR"), [this] { launch_game(); }));
    footer->addWidget(button(QStringLiteral("SAVE CHANGES"), [this] { save_changes(); }, QStringLiteral("primary")));
    outer->addWidget(footer_frame);
    back_button = button(QStringLiteral("←  BACK"), [this] { go_back(); });
    outer->addWidget(back_button, 0, Qt::AlignLeft);

    build_main_menu();
    show_main_menu();
    highlight_preset();
}

void Rigbay::build_main_menu()
{
    main_menu = new QWidget;
    main_menu->setObjectName(QStringLiteral("mainMenuPage"));
    stack->addWidget(main_menu);
}

void Rigbay::switch_tab(int index, bool record_history)
{
    if (record_history && stack->currentIndex() != index)
        _navigation_history.append(stack->currentWidget() == main_menu ? -1 : stack->currentIndex());
    stack->setCurrentIndex(index);
    home_button->show();
    for (QWidget* w : selection_widgets)
        w->show();
    footer_frame->show();
    back_button->show();
    update_background();
    if (index == 0)
        QTimer::singleShot(0, this, [this] { render_setups(); });
}

void Rigbay::show_main_menu(bool record_history)
{
    if (record_history && stack->currentWidget() != main_menu)
        _navigation_history.append(stack->currentIndex());
    stack->setCurrentWidget(main_menu);
    home_button->hide();
    for (QWidget* w : selection_widgets)
        w->hide();
    footer_frame->hide();
    back_button->hide();
    update_background();
}

void Rigbay::go_back()
{
    if (_navigation_history.isEmpty()) {
        show_main_menu(false);
        return;
    }
    const int index = _navigation_history.takeLast();
    if (index == -1)
        show_main_menu(false);
    else
        switch_tab(index, false);
}
