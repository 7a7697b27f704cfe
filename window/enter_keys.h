#pragma once
// Enter as a Windows player expects it: on a focused push or tool button it presses the button
// (Qt presses it on Space only, outside dialogs), and on a widget given an action it runs that.
// Dialogs keep Qt's own rules of default buttons.

#include <functional>

class QObject;
class QWidget;

// Watches the application's key presses for as long as owner lives.
void press_buttons_on_enter(QObject* owner);

// Enter (either key) on the focused widget runs action instead of reaching the widget.
void on_enter(QWidget* widget, std::function<void()> action);
