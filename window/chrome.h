#pragma once
// The frameless window's own chrome: the surface that moves the window.

#include <QPushButton>
#include <QRect>
#include <QWidget>

class QMouseEvent;

// A windowed geometry and a minimum size held within a screen's available geometry: the
// minimum no larger than the screen, the size between that minimum and the screen, and the
// geometry moved inside the screen where it stood partly outside.
struct WindowFit {
    QRect geometry;
    QSize minimum;
};
WindowFit fit_window(const QRect& geometry, const QSize& wanted_minimum, const QRect& available);

// The edges of a window of this size that a press at pos resizes: those within `band` pixels
// of it, and both edges of a corner within `corner` pixels of it; none farther in.
Qt::Edges resize_edges_at(const QPoint& pos, const QSize& size, int band = 7, int corner = 18);

// Resizes the frameless window from the border of its root widget (the room around the
// title bar, pages and footer) while it is windowed: the cursor shows the edge, and a left
// press hands the resize to the window system.
class EdgeResizer : public QObject {
public:
    explicit EdgeResizer(QWidget* root);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Qt::Edges edges_under(const QPoint& pos) const;
    QWidget* root_;
};

// The title bar's surface. A left press on it (on empty space or on a label; buttons take their
// own presses) hands the move of the top-level window to the window system.
class DraggableTitleArea : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// A push button that shows its text cut with "…" when the row around it has too little room
// (text() stays whole; the whole text is then its tool tip). It takes its full width where
// there is room and shrinks to the ellipsis where there is none.
class ElidingButton : public QPushButton {
    Q_OBJECT
public:
    explicit ElidingButton(const QString& text, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
    // The text as painted at the present width.
    QString shown_text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
