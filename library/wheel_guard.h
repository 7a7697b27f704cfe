#pragma once
// The mouse wheel over a value control that the player has not focused scrolls the page
// around it, so scrolling a long form never changes a value in passing.

class QWidget;

// Gives the control strong focus (a wheel turn no longer focuses it) and passes every wheel
// turn it gets while unfocused to the nearest scroll area around it. With focus, the control
// takes the wheel as before.
void leave_wheel_to_page(QWidget* control);
