#pragma once
// Keeping a page inside the width it gets, down to the smallest window.

#include <QMargins>
#include <QString>
#include <QWidgetList>
#include <functional>

class QBoxLayout;
class QGridLayout;
class QLabel;
class QListView;
class QScrollArea;
class QWidget;

// Calls back whenever the watched widget changes its size (for as long as it lives).
void on_resize(QWidget* watched, std::function<void()> callback);

// Places the widgets in the grid row by row, in as many columns (at most max_columns) as the
// host's width holds at their minimum widths, again whenever the host is resized.
void flow_in_grid(QWidget* host, QGridLayout* grid, const QWidgetList& widgets, int max_columns);

// A list whose rows are cut with "…" at the list's width instead of scrolling sideways, and
// which is always high enough to show at least `rows` of them.
void fit_rows_to_width(QListView* list, int rows);

// The text with a zero-width break chance inside every run of more than `run` characters
// without white space, so that a word-wrapped label can break a long word (a link, a row of
// letters) at its width instead of growing wider than its page.
QString with_break_chances(const QString& text, int run = 24);

// Keeps a word-wrapped label as tall as its text needs at the width it has. A layout that
// places it at its size hint (an aligned layout does) would otherwise cut its lines at top and
// bottom where the hint was worked out for another width.
void keep_wrapped_text_whole(QLabel* label);

// Shows the page's own scroll area (named "pageScroll") from its top.
void scroll_page_to_top(QWidget* page);

// Lays the row's items side by side while the host is wide enough for all of them at their
// minimum widths, and one above the other otherwise, so that the row never needs more width
// than its widest item. The host is the widget whose width the row's widget has, also while
// that widget is hidden (a stacked page is resized only while it is shown).
void stack_when_narrow(QWidget* host, QBoxLayout* row);

// Gives the layout the tight margins and spacing while the host is less than `below` pixels
// high, and the ones it has now otherwise: on a short screen the room goes to the content.
void tighten_when_short(QWidget* host, QBoxLayout* layout, int below, const QMargins& tight_margins, int tight_spacing);

// Makes a page's scroll area scroll only up and down: its content always gets the view's width
// and is laid out inside it (it must fit; nothing scrolls sideways).
void scroll_vertically_only(QScrollArea* area);
