#include "window/rigbay.h"

#include <QVBoxLayout>

QWidget* Rigbay::build_community_page()
{
    return editor_page(QStringLiteral("COMMUNITY RIGBAY"), QStringLiteral("YOUR ACCOUNT • PLAYER PROFILES • SHARED SETUPS"))
        .first;
}
