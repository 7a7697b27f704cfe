/*
 * Shows a fixed table of commands as a searchable page and copies a chosen one to the clipboard.
 * Changing the search text makes render_command_reference throw away the rows and rebuild them
 * from COMMAND_REFERENCE, so no row outlives a query. That method reads the search line and writes
 * to the results layout, and the page builder creates both before the first render. A COPY button
 * passes its command to copy_reference_command, which sets the clipboard and then shows an overlay
 * whose label and timer are made once and reused.
 */
#include "window/rigbay.h"

#include "gamefiles/text.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// QLabel derives from QFrame, so the first rule alone would also draw the box around the texts
// inside a row; the second rule takes it off them again.
const char* const ROW_STYLE = "QFrame { background: rgba(18, 33, 51, 215); border: 1px solid #30465F; "
                              "border-radius: 9px; } QLabel { background: transparent; border: none; }";

// The query must already be case-folded; only the entry is folded here. The query is looked for as
// one piece, not word by word, in the four parts joined by spaces, so it may span two of them: "1
// request" finds "server,gate 1" through the start of its description, while "gate server" finds
// nothing.
bool matches(const Rigbay::CommandEntry& entry, const QString& folded_query)
{
    if (folded_query.isEmpty())
        return true;
    const QString joined = entry.category + QLatin1Char(' ') + entry.command + QLatin1Char(' ') +
                           entry.description + QLatin1Char(' ') + entry.kind;
    return casefold(joined).contains(folded_query);
}

// Halves rounding down, negative values too.
int half_down(int value)
{
    // Plain division rounds towards zero and would turn -7 into -3. Here -7 gives -((1 + 7) / 2) =
    // -4, -6 gives -3 and 7 gives 3.
    return value >= 0 ? value / 2 : -((1 - value) / 2);
}

// Handles widgets placed directly in the layout. An item that is itself a layout would be deleted
// without the widgets it arranges, so rows have to be added as one widget.
void empty_layout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Deleting a layout item leaves its widget alive, so the widget needs its own deletion. It
        // is put off until control is back in the event loop, as the widget may still be handling
        // an event.
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        // takeAt hands the item over to the caller, so it must be deleted here.
        delete item;
    }
}

} // namespace

// Entries of one category must stay next to each other: a heading is written whenever the category
// changes, so a split category would get its heading twice. The second text is both shown and
// copied exactly as it stands, placeholders such as NAME included.
const std::vector<Rigbay::CommandEntry> Rigbay::COMMAND_REFERENCE = {
    {"SETUP MANAGEMENT", "/writesetup NAME", "Save your current bike setup under NAME.", "Chat"},
    {"SETUP MANAGEMENT", "/readsetup NAME", "Load a saved setup named NAME.", "Chat"},
    {"SETUP MANAGEMENT", "/listfiles setups/", "List setup files available in your personal folder.", "Chat"},
    {"CAMERA & DEMOS", "/addkey", "Add a keyframe while editing a demo camera path.", "Chat"},
    {"CAMERA & DEMOS", "/togglekeycam", "Toggle the keyframe camera while working with demos.", "Chat"},
    {"CAMERA & DEMOS", "/togglespy",
     "Toggle spy camera mode while racing online; use Next Bike / Previous Bike to watch other riders or return "
     "to yourself.",
     "Chat"},
    {"CAMERA & DEMOS", "/savetrackinfo", "Save information about the currently loaded track.", "Chat"},
    {"MULTIPLAYER — PLAYER", "server,help", "Show commands supported by this server (where available).", "Chat"},
    {"MULTIPLAYER — PLAYER", "server,listplayers", "List players connected to the server.", "Chat"},
    {"MULTIPLAYER — PLAYER", "server,listtracks", "List tracks available on the server.", "Chat"},
    {"MULTIPLAYER — PLAYER", "server,gate 1", "Request gate 1; replace 1 with your preferred gate.", "Chat"},
    {"MULTIPLAYER — PLAYER", "server,play", "Join future races as a rider.", "Chat"},
    {"MULTIPLAYER — PLAYER", "server,spec", "Enter spectator mode for future races.", "Chat"},
    {"MULTIPLAYER — PLAYER", "server,restart", "Vote to restart the race.", "Chat"},
    {"MULTIPLAYER — PLAYER", "server,norestart", "Withdraw your restart vote.", "Chat"},
    {"MULTIPLAYER — PLAYER", "server,ignore specs", "Ignore spectator chat; also supports none or all.", "Chat"},
    {"MULTIPLAYER — ADMIN", "server,nexttrack", "Advance to the next track (authorized staff only).", "Chat"},
    {"MULTIPLAYER — ADMIN", "server,settrack 1", "Select a track by its list number (authorized staff only).",
     "Chat"},
    {"MULTIPLAYER — ADMIN", "server,lock", "Lock the server (authorized staff only).", "Chat"},
    {"MULTIPLAYER — ADMIN", "server,unlock", "Unlock the server (authorized staff only).", "Chat"},
    {"MULTIPLAYER — ADMIN", "server,kick 1", "Kick player slot 1 (authorized staff only).", "Chat"},
    {"MULTIPLAYER — ADMIN", "server,ban UID", "Ban a player by UID (authorized staff only).", "Chat"},
    {"MULTIPLAYER — ADMIN", "server,broadcast MESSAGE", "Broadcast a server message (authorized staff only).",
     "Chat"},
    {"LAUNCH OPTIONS", "--editor", "Enable the track editor.", "Shortcut"},
    {"LAUNCH OPTIONS", "--hidden-hud", "Hide the in-game HUD.", "Shortcut"},
    {"LAUNCH OPTIONS", "--hidden-pause", "Hide the pause display.", "Shortcut"},
    {"LAUNCH OPTIONS", "--draw-fps 1", "Show the FPS counter; use 0 to disable.", "Shortcut"},
    {"LAUNCH OPTIONS", "--draw-time 1", "Show race time display; use 0 to disable.", "Shortcut"},
    {"LAUNCH OPTIONS", "--draw-ping 1", "Show ping information; use 0 to disable.", "Shortcut"},
    {"LAUNCH OPTIONS", "--lock-fps 125", "Cap the frame rate; replace 125 with your preferred cap.", "Shortcut"},
    {"LAUNCH OPTIONS", "--erode 0.5", "Set terrain deformation amount; example value 0.5.", "Shortcut"},
    {"LAUNCH OPTIONS", "--roostfrequency 128", "Adjust roost frequency; example value 128.", "Shortcut"},
    {"LAUNCH OPTIONS", "--track TRACKNAME", "Start with the specified track.", "Shortcut"},
    {"LAUNCH OPTIONS", "--connect SERVER", "Connect to a specified multiplayer server.", "Shortcut"},
};

QWidget* Rigbay::build_commands_page()
{
    auto [page, body] = editor_page(QStringLiteral("COMMANDS"), QStringLiteral("IN-GAME COMMANDS & LAUNCH OPTIONS"));
    auto* intro = new QLabel(QStringLiteral(
        "Copy a command and enter it in the appropriate place. Chat commands go in the MX Simulator chat; launch "
        "options are added to the game shortcut target. Some server commands require administrator access or "
        "server support."));
    intro->setWordWrap(true);
    body->addWidget(intro);

    command_search = new QLineEdit;
    command_search->setPlaceholderText(QStringLiteral("Search commands, categories or descriptions..."));
    // Connected before the first render, which is safe to do because the line is still empty and
    // setting the placeholder is not a text change.
    connect(command_search, &QLineEdit::textChanged, this, [this] { render_command_reference(); });
    body->addWidget(command_search);

    command_results = new QWidget;
    command_results_layout = new QVBoxLayout(command_results);
    command_results_layout->setSpacing(9);
    body->addWidget(command_results);
    render_command_reference();
    body->addStretch(1);
    return page;
}

void Rigbay::render_command_reference()
{
    // Folded once here rather than once per entry, in the form that matches expects.
    const QString query = casefold(utrim(command_search->text()));
    empty_layout(command_results_layout);

    // Starts with no value, which differs from every category, so the first match gets a heading.
    std::optional<QString> heading;
    bool any = false;
    for (const CommandEntry& entry : COMMAND_REFERENCE) {
        if (!matches(entry, query))
            continue;
        any = true;
        // Reached only for matching entries, so a category without a match leaves no empty
        // heading. The query "fps" gives one LAUNCH OPTIONS heading and two rows.
        if (heading != entry.category) {
            auto* label = new QLabel(entry.category);
            label->setObjectName(QStringLiteral("section"));
            command_results_layout->addWidget(label);
            heading = entry.category;
        }
        auto* row = new QFrame;
        row->setStyleSheet(QString::fromLatin1(ROW_STYLE));
        auto* row_layout = new QHBoxLayout(row);
        auto* texts = new QVBoxLayout;
        auto* command = new QLabel(entry.command);
        command->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 900; color: #F5F9FF;"));
        command->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto* description = new QLabel(entry.description + QStringLiteral("  •  ") + entry.kind);
        description->setWordWrap(true);
        texts->addWidget(command);
        texts->addWidget(description);
        row_layout->addLayout(texts, 1);
        // The click comes long after this loop has ended, so the lambda captures the command
        // itself and not the loop's reference.
        QPushButton* copy = button(
            QStringLiteral("COPY"), [this, text = entry.command] { copy_reference_command(text); },
            QStringLiteral("primary"));
        copy->setFixedWidth(85);
        row_layout->addWidget(copy);
        command_results_layout->addWidget(row);
    }
    // The message goes into the same layout as the rows, so the next render clears it like them.
    if (!any)
        command_results_layout->addWidget(new QLabel(QStringLiteral("No matching commands found.")));
}

void Rigbay::copy_reference_command(const QString& command)
{
    QGuiApplication::clipboard()->setText(command);
    show_copy_confirmation();
}

void Rigbay::show_copy_confirmation()
{
    // The label is a child of the central widget but sits in no layout, so its size and place are
    // set by hand on each call.
    QWidget* root = centralWidget();
    if (!_copy_confirmation) {
        _copy_confirmation = new QLabel(QStringLiteral("✓  COPIED!"), root);
        _copy_confirmation->setObjectName(QStringLiteral("copyConfirmation"));
        _copy_confirmation->setAlignment(Qt::AlignCenter);
        // Clicks go through to whatever lies beneath, so the overlay blocks nothing while it
        // shows.
        _copy_confirmation->setAttribute(Qt::WA_TransparentForMouseEvents);
        _copy_confirmation->setStyleSheet(QStringLiteral(
            "QLabel#copyConfirmation { background-color: #172B40; color: #FFFFFF; border: 2px solid #48A8FF; "
            "border-radius: 14px; font-size: 23px; font-weight: 900; padding: 22px 45px; }"));
        _copy_confirmation_timer = new QTimer(this);
        _copy_confirmation_timer->setSingleShot(true);
        connect(_copy_confirmation_timer, &QTimer::timeout, _copy_confirmation, &QWidget::hide);
    }
    // The size must be settled first, because the centring below uses it.
    _copy_confirmation->adjustSize();
    // With a root 1000 wide and a label 300 wide, x is 350. In a root 200 wide it is -50, so the
    // label sticks out equally on both sides.
    _copy_confirmation->move(half_down(root->width() - _copy_confirmation->width()),
                             half_down(root->height() - _copy_confirmation->height()));
    // Siblings created after the label would otherwise be painted over it.
    _copy_confirmation->raise();
    _copy_confirmation->show();
    // Starting a running timer restarts it, so a second copy gets the full 1400 ms again.
    _copy_confirmation_timer->start(1400);
}
