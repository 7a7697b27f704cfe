#include "window/rigbay.h"

void Rigbay::new_setup() {}

void Rigbay::duplicate_setup(const QString&) {}

void Rigbay::import_setup() {}

void Rigbay::delete_setup(const QString&) {}
