#pragma once
// The frameless window's own chrome: the surface that moves the window.

#include <QPushButton>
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
