#include "window/rigbay.h"

#include <QVBoxLayout>

QWidget* Rigbay::build_commands_page()
{
    return editor_page(QStringLiteral("COMMANDS"), QStringLiteral("IN-GAME COMMANDS & LAUNCH OPTIONS")).first;
}
