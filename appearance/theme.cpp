#include "window/rigbay.h"

void Rigbay::apply_theme() {}

void Rigbay::set_accent(const QString& color)
{
    accent = color;
}

void Rigbay::custom_color() {}
