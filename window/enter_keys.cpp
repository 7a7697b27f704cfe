#include "window/enter_keys.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

namespace {

bool is_plain_enter(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat() &&
           (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

class EnterPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!is_plain_enter(event))
            return false;
        // The press reaches the window first, then the focused widget: only the latter is a button.
        auto* button = qobject_cast<QAbstractButton*>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled())
            return false;
        if (!qobject_cast<QPushButton*>(button) && !qobject_cast<QToolButton*>(button))
            return false; // a check box or radio button is toggled by Space alone
        if (qobject_cast<QDialog*>(button->window()))
            return false; // its default button rules, under which Enter never presses a destructive one
        button->click();
        return true;
    }
};

class EnterAction : public QObject {
public:
    EnterAction(QWidget* widget, std::function<void()> action) : QObject(widget), action_(std::move(action)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (!is_plain_enter(event))
            return false;
        try {
            action_();
        } catch (const std::exception&) {
            // The action reports its own failures; nothing may leave the event filter.
        }
        return true;
    }

private:
    std::function<void()> action_;
};

} // namespace

void press_buttons_on_enter(QObject* owner)
{
    QCoreApplication::instance()->installEventFilter(new EnterPresses(owner));
}

void on_enter(QWidget* widget, std::function<void()> action)
{
    widget->installEventFilter(new EnterAction(widget, std::move(action)));
}
