#include "window/rigbay.h"

#include <QResizeEvent>

void Rigbay::update_background() {}

void Rigbay::highlight_preset() {}

void Rigbay::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
}
