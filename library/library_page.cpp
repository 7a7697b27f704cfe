#include "window/rigbay.h"

QWidget* Rigbay::build_library_page()
{
    return new QWidget;
}

QStringList Rigbay::setup_files() const
{
    return {};
}

void Rigbay::refresh_setups()
{
    files = setup_files();
    render_setups();
}

void Rigbay::render_setups() {}
