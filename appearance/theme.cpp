/*
 * Turns the accent colour into the window's style sheet and applies it, along with a separate
 * sheet for the dropdowns' match lists. A new colour comes in through set_accent, directly or by
 * way of custom_color, which stores it in accent and in prefs and restyles only once the
 * preferences are saved. apply_theme takes no argument and reads accent, so that member has to be
 * set before the call. Building the text is kept apart from applying it: theme_sheet works on
 * strings alone, from the constants below.
 */
#include "window/rigbay.h"

#include "window/dialogs.h"

#include <QAbstractItemView>
#include <QColor>
#include <QCompleter>

namespace {

// The one style sheet of the window, one rule a line. "ACCENT" stands for the accent colour and
// "PRIMARY_TEXT" for the text colour of primary buttons.
const char* const THEME_TEMPLATE = R"(QWidget { color: #eef0f3; font-family: 'Segoe UI'; font-size: 16px; }
QMainWindow, QWidget#rigbayRoot { background: #0c0e12; }
QStackedWidget, QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget { background: transparent; }
QLabel { background: transparent; }
QLabel#logo { font-family: 'Arial Black'; font-size: 29px; font-weight: 900; letter-spacing: 1px; color: #f5f6f8; }
QLabel#headerTag { color: #a2aab7; font-size: 11px; font-weight: 700; letter-spacing: 1px; }
QLabel#pageTitle { font-family: 'Arial Black'; font-size: 43px; font-weight: 900; font-style: italic; letter-spacing: 1px; }
QLabel#subtitle, QLabel#fieldLabel { color: #b1bbca; font-size: 14px; letter-spacing: 1px; }
QLabel#section { color: ACCENT; font-family: 'Arial Black'; font-weight: 900; font-size: 19px; margin-top: 16px; }
QLabel#selectedSetup { color: #e0e6ef; font-weight: 800; font-size: 14px; }
QPushButton { background: #1b2028; border: 1px solid #303845; border-radius: 9px; padding: 11px 16px; font-weight: 800; font-size: 15px; color: #e8edf4; }
QPushButton:hover { border-color: ACCENT; background: #292f39; }
QPushButton:pressed { background: #343b47; }
QPushButton[kind='primary'] { background: ACCENT; color: PRIMARY_TEXT; border: 1px solid ACCENT; }
QPushButton[kind='primary']:hover { background: ACCENT; }
QPushButton[kind='ghost'] { background: transparent; border: 0; }
QPushButton[kind='menu'] { text-align: left; font-family: 'Arial Black'; font-style: italic; font-size: 28px; font-weight: 900; letter-spacing: 1px; background: rgba(12,19,30,242); border: 1px solid rgba(86,113,141,150); border-left: 6px solid ACCENT; border-radius: 8px; padding: 17px 25px; color: #ffffff; }
QPushButton[kind='menu']:hover { background: rgba(20,69,108,235); border-color: ACCENT; }
QLabel#menuKicker { color: #8ecaff; font-size: 13px; font-weight: 900; letter-spacing: 2px; }
QWidget#mainMenuPage { background: transparent; }
QPushButton[kind='nav'] { background: #141920; border: 1px solid #252e39; border-bottom: 3px solid #252e39; border-radius: 9px; padding: 13px 12px; font-size: 17px; font-weight: 900; letter-spacing: 0.5px; }
QPushButton[kind='nav']:hover { background: #1c2530; border-color: #43566b; }
QPushButton[kind='nav'][active='true'] { background: #1a222d; color: #f5f9ff; border: 1px solid #34475a; border-bottom: 3px solid #078BFF; }
QPushButton[kind='nav'][active='true']:hover { background: #202c39; }
QLabel#photoThumb { background: #151b22; color: #7f8a9b; border: 1px solid #323a46; border-radius: 9px; font-size: 12px; font-weight: 800; }
QDoubleSpinBox { background: #171c23; color: #f1f6fc; border: 1px solid #343d4a; border-radius: 8px; padding: 8px; }
QSlider::groove:horizontal { height: 5px; background: #39414d; border-radius: 2px; }
QSlider::handle:horizontal { background: ACCENT; width: 16px; margin: -6px 0; border-radius: 8px; }
QPushButton[kind='preset'] { background: #151a21; border: 1px solid #39414b; padding: 7px; font-size: 13px; }
QPushButton[kind='preset'][active='true'] { border: 2px solid ACCENT; }
QLineEdit, QComboBox { background: #171c23; border: 1px solid #343d4a; border-radius: 9px; padding: 10px 12px; selection-background-color: #48505d; }
QLineEdit:focus, QComboBox:focus, QDoubleSpinBox:focus { border-color: ACCENT; }
QComboBox QAbstractItemView { background: #202630; color: #ffffff; selection-background-color: #424b59; }
QScrollArea { border: 0; }
QTabWidget#profileTabs::pane { background: #101821; border: 1px solid #2a3949; border-radius: 12px; }
QTabWidget#profileTabs QTabBar::tab { background: #141d29; color: #9caec4; border: 1px solid #2a3949; padding: 12px 45px; font-weight: 900; }
QTabWidget#profileTabs QTabBar::tab:selected { background: #20364c; color: #ffffff; border-bottom: 3px solid #078bff; }
QTabWidget#profileTabs QWidget { background: #101821; }
QFrame#profileHeader { background: #151e29; border: 1px solid #2a3949; border-radius: 18px; }
QLabel#profileAvatar { background: #1b4f7c; color: white; border: 3px solid #4da9f2; border-radius: 55px; font-size: 31px; font-weight: 900; }
QLabel#profileName { font-size: 28px; font-weight: 900; color: #ffffff; }
QLabel#profileCounts { color: #91caff; font-size: 14px; font-weight: 800; }
QLabel#profileBio { color: #d1d9e5; font-size: 15px; }
QListWidget { background: #111924; color: #e7eef7; border: 1px solid #293849; border-radius: 10px; padding: 8px; }
QListWidget::item:selected { background: #24557e; }
QScrollBar:vertical { background: #10141a; width: 9px; }
QScrollBar::handle:vertical { background: #404a58; border-radius: 4px; }
QFrame#setupCard { background: #171c23; border: 1px solid #323b47; border-radius: 13px; }
QFrame#setupCard:hover { border-color: ACCENT; background: #1d242d; }
QFrame#actionBar { background: rgba(17,21,27,245); border: 1px solid #303a47; border-radius: 12px; }
QFrame#setupCard[selected='true'] { border: 1px solid ACCENT; background: rgba(22,30,39,245); }
QLabel#activeBadge { color: ACCENT; font-size: 12px; font-weight: 800; background: #26313c; border-radius: 5px; padding: 5px 8px; }
QPushButton[kind='small'] { padding: 10px 12px; font-size: 13px; }
QPushButton[kind='select'] { background: #078BFF; color: white; border: 1px solid #168FFF; font-size: 15px; font-weight: 900; }
QPushButton[kind='select']:hover { background: #1679D5; }
QPushButton[kind='select']:disabled { background: #243e56; color: #a9c8e6; border-color: #375776; }
QPushButton:disabled { background: #273746; color: #8ca5ba; border: 1px solid #3a5062; }
QLabel#cardTitle { background: transparent; font-family: 'Arial Black'; font-size: 22px; font-weight: 900; }
QLabel#cardDetails { background: transparent; color: #b6c2d1; font-size: 15px; }
QCheckBox { background: transparent; spacing: 12px; padding: 7px; }
QCheckBox::indicator { width: 18px; height: 18px; }
QToolTip { background: #252b34; color: #ffffff; border: 1px solid #48515f; }
QMessageBox { background: #202630; }
QMessageBox QLabel { color: #f2f5fa; background: transparent; font-size: 14px; }
QMessageBox QPushButton { color: #f2f5fa; }
)";

// Rules beside the template for what a native style paints itself unless told otherwise: the
// track of a scroll bar (the Windows style fills it with a black and white dither), its arrow
// buttons and horizontal bars.
const char* const NATIVE_PARTS = R"(QScrollBar:horizontal { background: #10141a; height: 9px; }
QScrollBar::handle:horizontal { background: #404a58; border-radius: 4px; }
QScrollBar::add-page, QScrollBar::sub-page { background: #10141a; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: 0px; background: transparent; }
)";

// The searchable dropdowns' lists of matches are windows of their own, which the window's sheet
// doesn't reach: they get the look of the dropdown's own list.
const char* const MATCHES_SHEET = R"(QListView { background: #202630; color: #ffffff; font-family: 'Segoe UI'; font-size: 16px; border: 1px solid #343d4a; selection-background-color: #424b59; selection-color: #ffffff; outline: 0px; }
QScrollBar:vertical { background: #10141a; width: 9px; }
QScrollBar::handle:vertical { background: #404a58; border-radius: 4px; }
)";

// Dark text on the two light accents (white and orange), white text on every other.
QString primary_text_for(const QString& accent_color)
{
    // Lower-casing lets "#F97316" match as well as "#f97316". The match is on the spelling, not on
    // brightness: an accent gets dark text only if it is listed here in its six-digit form, so a
    // further light accent needs its own entry.
    const QString lower = accent_color.toLower();
    if (lower == QLatin1String("#ffffff") || lower == QLatin1String("#f97316"))
        return QStringLiteral("#101216");
    return QStringLiteral("#ffffff");
}

} // namespace

// Both placeholders are still in this text. It has to pass through theme_sheet before use, as Qt
// can't read the word ACCENT as a colour.
QString Rigbay::theme_template()
{
    return QString::fromUtf8(THEME_TEMPLATE);
}

// Used twice: at the end of the window's sheet and at the end of the match lists' sheet, so scroll
// bars look alike in both. Nothing fills placeholders in it, so its colours must be written out.
QString Rigbay::native_parts_sheet()
{
    return QString::fromUtf8(NATIVE_PARTS);
}

// Starts from the untouched template each time, because a filled sheet has no placeholders left to
// put another colour in. With "#f97316" the primary button's rule becomes background #f97316,
// color #101216 and a border of #f97316; with "#078BFF" its text colour is #ffffff instead.
QString Rigbay::theme_sheet(const QString& accent_color)
{
    QString sheet = theme_template();
    // A plain, case-sensitive text replacement over the whole template: capital ACCENT can't be
    // used there for anything else, in a selector or a comment either. The colour goes in as it
    // is, without a check. The two replacements could run in either order, since neither
    // placeholder contains the other.
    sheet.replace(QLatin1String("ACCENT"), accent_color);
    sheet.replace(QLatin1String("PRIMARY_TEXT"), primary_text_for(accent_color));
    // Added after the replacements, so the native parts are left as written. Coming last, they
    // also win over a template rule of equal specificity.
    return sheet + native_parts_sheet();
}

// Safe to repeat: both sheets are built afresh and replace what was set before. It neither saves
// nor changes a preference, so callers such as reset_appearance store their values first.
void Rigbay::apply_theme()
{
    _library_card_min_width = 0; // the sheet sizes the cards: measure them again
    // Replaces the window's whole sheet, so no rule with the former accent stays behind. Qt passes
    // the sheet on to the child widgets, which need no call of their own.
    setStyleSheet(theme_sheet(accent));
    // Holds no accent, so the text is the same on every call.
    const QString matches = QString::fromUtf8(MATCHES_SHEET) + native_parts_sheet();
    // Reaches the completers that belong to the window at this moment; one made later keeps its
    // plain list until the next call. The comparison spares a list that already has the sheet from
    // being styled again, so changing the accent leaves such lists alone.
    for (QCompleter* completer : findChildren<QCompleter*>())
        if (completer->popup()->styleSheet() != matches)
            completer->popup()->setStyleSheet(matches);
}

// Takes the colour as text, in the form the sheet and the preferences use. The member and the
// preference change together, before the save.
void Rigbay::set_accent(const QString& color)
{
    accent = color;
    prefs["accent"] = color.toStdString();
    // A failed write ends the change here: the new colour stays in memory, the sheet stays.
    if (!save_prefs_quietly())
        return;
    // Reads the accent stored above, so it can't move ahead of that assignment.
    apply_theme();
}

// Opens the picker on the accent in use and passes the choice to set_accent, so a custom colour is
// saved and applied just as a listed one is.
void Rigbay::custom_color()
{
    // An invalid result means no colour was chosen; returning then leaves the accent, the
    // preferences and the sheet as they were.
    const QColor picked = ui_seam().pick_color(this, QColor(accent), QStringLiteral("Choose Rigbay Color"));
    if (!picked.isValid())
        return;
    // HexRgb gives lower-case "#rrggbb" and drops any transparency: red at half opacity becomes
    // "#ff0000". This is also the spelling primary_text_for compares with, so white picked here
    // gets dark button text.
    set_accent(picked.name(QColor::HexRgb));
}
