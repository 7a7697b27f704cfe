#include "window/rigbay.h"

void Rigbay::load_setup(const QString&, bool) {}

void Rigbay::remember_identity() {}

void Rigbay::save_changes() {}
