#include "window/rigbay.h"

#include <QVBoxLayout>

QWidget* Rigbay::build_settings_page()
{
    return editor_page(QStringLiteral("SETTINGS"), QStringLiteral("PERSONALIZE YOUR RIGBAY")).first;
}
