/*
 * Gives the window the parts a native frame would otherwise supply: minimise, full-screen and
 * close buttons, a title area to drag, borders to resize by, and a fit to the screen it is on.
 * Presses on the border or the title area are turned into edges or a move and handed to the window
 * system through ui_seam(); if that declines, the press goes on as an ordinary one. Fitting runs
 * once when it is set up and again after the window is shown, changes state or changes screen,
 * always through fit_window(). The factory for the program's push buttons and a button that
 * shortens its text are here too.
 */
#include "window/chrome.h"

#include "window/dialogs.h"
#include "window/plain_text.h"
#include "window/rigbay.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>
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
    QPixmap icon(20, 20);
    // A new pixmap has undefined content, so it is cleared before anything is drawn.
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
        // Every caption other than the two above gets the cross.
        painter.drawLine(QPointF(6, 6), QPointF(14, 14));
        painter.drawLine(QPointF(14, 6), QPointF(6, 14));
    }
    // The painter has to let go of the pixmap before it is returned.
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

// Moves a span of `length` starting at `start` inside [low, low + room).
int inside(int start, int length, int low, int room)
{
    // inside(1800, 1320, 0, 1920) clamps to [0, 600] and gives 600. A span longer than the room
    // starts at `low`; the max() keeps the upper limit from falling below the lower one, which
    // std::clamp does not allow.
    return std::clamp(start, low, low + std::max(0, room - length));
}

// A window that the window system shows at the size it chooses: full screen, maximised or
// minimised. Only a windowed window keeps a geometry of its own.
bool windowed(const QWidget* window)
{
    return !(window->windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
}

// Expects at least one edge; with none it would answer with the vertical cursor.
Qt::CursorShape cursor_for(Qt::Edges edges)
{
    const bool diagonal = (edges & (Qt::LeftEdge | Qt::RightEdge)) && (edges & (Qt::TopEdge | Qt::BottomEdge));
    if (diagonal)
        return edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge)
            ? Qt::SizeFDiagCursor
            : Qt::SizeBDiagCursor;
    return edges & (Qt::LeftEdge | Qt::RightEdge) ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

// Fits the window to its screen whenever it is shown, changes its state (full screen back to
// windowed restores the geometry it had) or lands on another screen.
class ScreenKeeper : public QObject {
public:
    // The window is also the parent, so the keeper lives exactly as long as the window it points
    // to.
    explicit ScreenKeeper(Rigbay* window) : QObject(window), window_(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window_ && (event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange)) {
            follow_screen();
            fit_soon();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void follow_screen()
    {
        QWindow* handle = window_->windowHandle();
        // The handle is null until the native window exists, and comparing it keeps repeated shows
        // from connecting the signal twice. A recreated native window is a new handle and gets its
        // own connection.
        if (!handle || handle == followed_)
            return;
        followed_ = handle;
        connect(handle, &QWindow::screenChanged, this, [this] { fit_soon(); });
    }

    // The window system places the window after these events and signals: fit once it has.
    void fit_soon()
    {
        // Several events in one turn lead to a single fit.
        if (pending_)
            return;
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the fit, so an event that the fit itself causes can ask for another.
            pending_ = false;
            window_->fit_to_screen();
        });
    }

    Rigbay* window_;
    // Becomes null when the native window is destroyed, so a later one at the same address is not
    // taken for it.
    QPointer<QWindow> followed_;
    bool pending_ = false;
};

} // namespace

// The minimum is cut to the screen first, so growing the size to it cannot exceed the screen. With
// 1920 x 1040 available, a 1320 x 850 window at (1800, 100) keeps its size and moves to (600,
// 100). One that already lies inside is not moved.
WindowFit fit_window(const QRect& geometry, const QSize& wanted_minimum, const QRect& available)
{
    const QSize minimum = wanted_minimum.boundedTo(available.size());
    const QSize size = geometry.size().boundedTo(available.size()).expandedTo(minimum);
    QRect placed(geometry.topLeft(), size);
    if (!available.contains(placed))
        placed.moveTopLeft({inside(placed.x(), size.width(), available.x(), available.width()),
                            inside(placed.y(), size.height(), available.y(), available.height())});
    return {placed, minimum};
}

// The band decides whether a point is on the border at all, and the corner only adds a second
// edge. In an 800 x 600 window with band 6 and corner 16, (3, 300) gives left, (3, 10) gives left
// and top, and (10, 10) gives nothing.
Qt::Edges resize_edges_at(const QPoint& pos, const QSize& size, int band, int corner)
{
    const int x = pos.x(), y = pos.y(), w = size.width(), h = size.height();
    if (x < 0 || y < 0 || x >= w || y >= h)
        return {};
    const bool left = x < band, right = x >= w - band, top = y < band, bottom = y >= h - band;
    // On an edge near a corner, the corner's other edge too.
    const bool across = left || right, along = top || bottom;
    Qt::Edges edges;
    if (left || (along && x < corner))
        edges |= Qt::LeftEdge;
    if (right || (along && x >= w - corner))
        edges |= Qt::RightEdge;
    if (top || (across && y < corner))
        edges |= Qt::TopEdge;
    if (bottom || (across && y >= h - corner))
        edges |= Qt::BottomEdge;
    return edges;
}

EdgeResizer::EdgeResizer(QWidget* root) : QObject(root), root_(root)
{
    root->setMouseTracking(true); // the cursor follows the pointer over the border
    root->installEventFilter(this);
}

Qt::Edges EdgeResizer::edges_under(const QPoint& pos) const
{
    // The edges are those of the top-level window, so the position is mapped from the root into
    // it. A window that is not windowed has no edges to drag.
    const QWidget* top = root_->window();
    if (!windowed(top))
        return {};
    return resize_edges_at(root_->mapTo(top, pos), top->size());
}

bool EdgeResizer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != root_)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // While a button is held the cursor stays as it is, so it does not change in the middle of
        // a drag.
        if (mouse->buttons() != Qt::NoButton)
            break;
        const Qt::Edges edges = edges_under(mouse->position().toPoint());
        if (edges)
            root_->setCursor(cursor_for(edges));
        else
            root_->unsetCursor();
        break;
    }
    case QEvent::Leave:
        // No further move arrives to take the resize cursor back once the pointer is outside.
        root_->unsetCursor();
        break;
    case QEvent::MouseButtonPress: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const Qt::Edges edges = edges_under(mouse->position().toPoint());
        QWindow* handle = root_->window()->windowHandle();
        // The window system is asked only for a left press on an edge with a native window
        // present. Once it takes over, the press is consumed; otherwise it continues to the root.
        if (mouse->button() == Qt::LeftButton && edges && handle && ui_seam().start_system_resize(handle, edges)) {
            event->accept();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void DraggableTitleArea::mousePressEvent(QMouseEvent* event)
{
    // Full screen stays on its screen; only a windowed window moves.
    if (event->button() == Qt::LeftButton && windowed(window())) {
        QWindow* handle = window()->windowHandle();
        if (handle && ui_seam().start_system_move(handle)) {
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

ElidingButton::ElidingButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    // A push button's usual horizontal policy forbids going below the size hint; Preferred lets a
    // layout shrink it down to minimumSizeHint().
    setSizePolicy(QSizePolicy::Preferred, sizePolicy().verticalPolicy());
}

QSize ElidingButton::minimumSizeHint() const
{
    const QSize whole = sizeHint();
    const QFontMetrics metrics = fontMetrics();
    // The width saved when the text gives way to a single ellipsis. With a hint of 160, text of
    // 120 and an ellipsis of 12, the minimum is 160 - 108 = 52. Text narrower than the ellipsis
    // saves nothing.
    const int cut = metrics.horizontalAdvance(text()) - metrics.horizontalAdvance(QString(QChar(0x2026)));
    return {whole.width() - std::max(0, cut), whole.height()};
}

QString ElidingButton::shown_text() const
{
    // What the button needs beside its text (padding, border) is what its full size adds.
    const int advance = fontMetrics().horizontalAdvance(text());
    // With a hint of 160 and text of 120, padding and border take 40, so a button 100 wide has 60
    // left for its text.
    const int available = width() - (sizeHint().width() - advance);
    if (available >= advance)
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, available));
}

void ElidingButton::paintEvent(QPaintEvent*)
{
    QStyleOptionButton option;
    initStyleOption(&option);
    // Only the drawn copy is shortened. text() stays whole, so the size hints and the next paint
    // still work from the full title.
    option.text = shown_text();
    // The gamertag comes from the backend: shown literally, never as markup.
    const QString tip = option.text == text() ? QString() : plain_tool_tip(text());
    // Setting a tip sends the widget an event, so it is done only when the tip changes and not on
    // every paint.
    if (toolTip() != tip)
        setToolTip(tip);
    QStylePainter painter(this);
    painter.drawControl(QStyle::CE_PushButton, option);
}

QPushButton* Rigbay::button(const QString& title, std::function<void()> callback, const QString& kind)
{
    // Created without a parent; the layout or widget it is put into has to take ownership.
    return dress_button(new QPushButton(title), std::move(callback), kind);
}

QPushButton* Rigbay::dress_button(QPushButton* b, std::function<void()> callback, const QString& kind)
{
    // The sheet's rules select on this property, as in QPushButton[kind='menu']. It is set before
    // the button is first shown, because a later change would need the button to be polished
    // again.
    b->setProperty("kind", kind);
    b->setCursor(Qt::PointingHandCursor);
    // The click's checked flag is always false here: no factory button is checkable.
    connect(b, &QPushButton::clicked, this, [cb = std::move(callback)](bool) {
        // An empty callback is allowed and makes the click do nothing; calling an empty
        // std::function would throw.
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
        // The table ends with this function, so each connection keeps its own copy of the action.
        QPushButton* b = button(QString(), entry.action);
        b->setIcon(QIcon(window_button_icon(entry.caption)));
        b->setIconSize(QSize(20, 20));
        b->setObjectName(entry.is_close ? QStringLiteral("closeWindowButton") : QStringLiteral("windowControlButton"));
        b->setFixedSize(38, 34);
        b->setToolTip(entry.tool_tip);
        // A click on these buttons leaves the keyboard focus in the field that has it.
        b->setFocusPolicy(Qt::NoFocus);
        b->setStyleSheet(window_button_sheet(entry.is_close));
        row->addWidget(b);
    }
}

void Rigbay::toggle_window_maximized()
{
    // Switches between full screen and windowed; the maximised state is not used.
    if (isFullScreen())
        showNormal();
    else
        showFullScreen();
}

void Rigbay::fit_to_screen()
{
    const QScreen* where = screen();
    if (!where)
        return;
    const WindowFit fit = fit_window(geometry(), MINIMUM_SIZE, where->availableGeometry());
    // The minimum comes first, because setGeometry() cannot go below it and an old, larger one
    // would keep the window too big for a smaller screen. It is also updated in full screen, ready
    // for the return to windowed.
    if (minimumSize() != fit.minimum)
        setMinimumSize(fit.minimum);
    if (windowed(this) && geometry() != fit.geometry)
        setGeometry(fit.geometry);
}

void Rigbay::keep_fitting_to_screen()
{
    // Owned by the window through its parent. Call this once per window, since each call installs
    // another filter.
    new ScreenKeeper(this);
    // The keeper reacts only to later events, so the present geometry is fitted here.
    fit_to_screen();
}
