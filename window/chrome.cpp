/*
 * Draws and wires the window's own title bar controls and makes the general push buttons for the
 * window's pages. Buttons from the factory pass through dress_button, which sets their kind and
 * cursor and connects the callback; the three window buttons then add an icon, a fixed size and a
 * sheet of their own. Dragging is handed to the window system instead of being tracked here. The
 * eliding button works out its shortened text again at each paint, so it follows the present
 * width, font and text without stored state.
 */
#include "window/chrome.h"

#include "window/plain_text.h"
#include "window/rigbay.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QWindow>
#include <algorithm>
#include <functional>

namespace {

struct WindowButton {
    QString caption; // selects the icon
    std::function<void()> action;
    QString tool_tip;
    bool is_close;
};

// The icon of a window button, drawn for its caption.
QPixmap window_button_icon(const QString& caption)
{
    // The strokes stay inside a 20 by 20 canvas that matches the icon size set in
    // add_window_buttons, so the icon needs no scaling up. The square runs from 6 to 14 on both
    // axes, leaving 6 on each side.
    QPixmap icon(20, 20);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(QColor(QStringLiteral("#EAF2FC")));
    pen.setWidthF(1.6);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    if (caption == QStringLiteral("−")) {
        painter.drawLine(QPointF(5, 10), QPointF(15, 10));
    } else if (caption == QStringLiteral("□")) {
        painter.drawRect(QRectF(6, 6, 8, 8));
    } else {
        // Any caption other than the two above ends up as the cross, so a new kind of button needs
        // its own branch.
        painter.drawLine(QPointF(6, 6), QPointF(14, 14));
        painter.drawLine(QPointF(14, 6), QPointF(6, 14));
    }
    // Painting has to end before the pixmap is handed back, since the painter would otherwise
    // still be active on it.
    painter.end();
    return icon;
}

// The button's own sheet; it wins over the theme's button rules.
QString window_button_sheet(bool is_close)
{
    const QString hover_background = is_close ? QStringLiteral("#B93443") : QStringLiteral("#30465F");
    const QString hover_border = is_close ? QStringLiteral("#D65060") : QStringLiteral("#6E91B6");
    const QString pressed_background = is_close ? QStringLiteral("#902635") : QStringLiteral("#20344B");
    return QStringLiteral("QPushButton { background-color: rgba(15, 24, 37, 190); color: #EAF2FC; "
                          "border: 1px solid rgba(115, 141, 171, 110); border-radius: 7px; "
                          "font-family: Segoe UI; font-size: 20px; font-weight: 400; padding: 0px; }"
                          "QPushButton:hover { background-color: ")
        + hover_background + QStringLiteral("; border-color: ") + hover_border
        + QStringLiteral("; }QPushButton:pressed { background-color: ") + pressed_background
        + QStringLiteral("; }");
}

} // namespace

void DraggableTitleArea::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // The native handle is null until the window has been created on the platform, and
        // startSystemMove returns false where the platform can't do it. In both cases the press
        // falls through to the default handling.
        QWindow* handle = window()->windowHandle();
        if (handle && handle->startSystemMove()) {
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

ElidingButton::ElidingButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    // A push button's usual horizontal policy treats the size hint as its minimum. Preferred lets
    // a layout go below it, down to minimumSizeHint.
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
}

QSize ElidingButton::minimumSizeHint() const
{
    const QSize whole = sizeHint();
    const QFontMetrics metrics = fontMetrics();
    // Only the text may shrink, and only down to the ellipsis. With a full width of 110, a text of
    // 80 and an ellipsis of 12, cut is 68 and the minimum is 42. A text narrower than the ellipsis
    // gives a negative cut, which is clamped so that the minimum never exceeds the full width.
    const int cut = metrics.horizontalAdvance(text()) - metrics.horizontalAdvance(QString(QChar(0x2026)));
    return {whole.width() - std::max(0, cut), whole.height()};
}

QString ElidingButton::shown_text() const
{
    // What the button needs beside its text (padding, border) is what its full size adds.
    const int advance = fontMetrics().horizontalAdvance(text());
    // For example, a size hint of 110 with a text of 80 means 30 for padding and border; at a
    // width of 100 that leaves 70, so the text is cut.
    const int available = width() - (sizeHint().width() - advance);
    if (available >= advance)
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, available));
}

void ElidingButton::paintEvent(QPaintEvent*)
{
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text = shown_text();
    // The gamertag comes from the backend: shown literally, never as markup.
    const QString tip = option.text == text() ? QString() : plain_tool_tip(text());
    // Set only on a change, because this runs at every paint. A tool tip given from outside is
    // replaced here too.
    if (toolTip() != tip)
        setToolTip(tip);
    QStylePainter painter(this);
    painter.drawControl(QStyle::CE_PushButton, option);
}

QPushButton* Rigbay::button(const QString& title, std::function<void()> callback, const QString& kind)
{
    return dress_button(new QPushButton(title), std::move(callback), kind);
}

QPushButton* Rigbay::dress_button(QPushButton* b, std::function<void()> callback, const QString& kind)
{
    b->setProperty("kind", kind);
    b->setCursor(Qt::PointingHandCursor);
    // The click's checked flag is always false here: no factory button is checkable.
    connect(b, &QPushButton::clicked, this, [cb = std::move(callback)](bool) {
        if (cb)
            cb();
    });
    return b;
}

void Rigbay::add_window_buttons(QHBoxLayout* row)
{
    const WindowButton table[] = {
        {QStringLiteral("−"), [this] { showMinimized(); }, QStringLiteral("Minimize"), false},
        {QStringLiteral("□"), [this] { toggle_window_maximized(); }, QStringLiteral("Full screen / Windowed"), false},
        {QStringLiteral("×"), [this] { close(); }, QStringLiteral("Close"), true},
    };
    for (const WindowButton& entry : table) {
        // The action is copied into the button's connection, so it outlives this local table.
        QPushButton* b = button(QString(), entry.action);
        b->setIcon(QIcon(window_button_icon(entry.caption)));
        b->setIconSize(QSize(20, 20));
        b->setObjectName(entry.is_close ? QStringLiteral("closeWindowButton") : QStringLiteral("windowControlButton"));
        b->setFixedSize(38, 34);
        b->setToolTip(entry.tool_tip);
        // Without focus, a click here doesn't take the keyboard from a field being edited.
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(window_button_sheet(entry.is_close));
        row->addWidget(b);
    }
}

void Rigbay::toggle_window_maximized()
{
    // Switches between full screen and normal; a maximized window isn't full screen, so it goes to
    // full screen first.
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
}
