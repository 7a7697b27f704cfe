#pragma once
// The frameless window's own chrome: the surface that moves the window.

#include <QWidget>

class QMouseEvent;

// The title bar's surface. A left press on it (on empty space or on a label; buttons take their
// own presses) hands the move of the top-level window to the window system.
class DraggableTitleArea : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
