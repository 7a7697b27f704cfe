/*
 * Filters wheel events on a control: while it lacks focus, each turn is sent on to the nearest
 * enclosing scroll area and withheld from the control.
 */
#include "library/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QWheelEvent>
#include <QWidget>

namespace {

class WheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Wheel)
            return false;
        auto* control = qobject_cast<QWidget*>(watched);
        // Returning false lets the event carry on to the control as usual.
        if (!control || control->hasFocus())
            return false;
        const auto* turn = static_cast<QWheelEvent*>(event);
        for (QWidget* up = control->parentWidget(); up; up = up->parentWidget()) {
            auto* area = qobject_cast<QAbstractScrollArea*>(up);
            if (!area)
                continue;
            QWidget* viewport = area->viewport();
            // A new event is needed because its local position must be relative to the viewport,
            // not the control.
            QWheelEvent page_turn(viewport->mapFromGlobal(turn->globalPosition()), turn->globalPosition(),
                                  turn->pixelDelta(), turn->angleDelta(), turn->buttons(), turn->modifiers(),
                                  turn->phase(), turn->inverted(), turn->source());
            QCoreApplication::sendEvent(viewport, &page_turn);
            break;
        }
        // Handled here either way: the control itself never sees the turn.
        event->accept();
        return true;
    }
};

} // namespace

void leave_wheel_to_page(QWidget* control)
{
    // Strong focus covers clicking and tabbing but not the wheel; otherwise a turn could focus the
    // control.
    control->setFocusPolicy(Qt::StrongFocus);
    // One guard per control, owned by it.
    control->installEventFilter(new WheelGuard(control));
}
