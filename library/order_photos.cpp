#include "window/rigbay.h"

void Rigbay::move_setup(const QString&, const QString&) {}

void Rigbay::toggle_favorite(const QString&) {}

void Rigbay::edit_photo_size(const QString&) {}
