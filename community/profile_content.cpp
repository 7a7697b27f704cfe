#include "window/rigbay.h"

// The profile's photos and setups: to be filled.
void Rigbay::refresh_profile_content() {}
void Rigbay::view_profile_photo(QListWidgetItem*) {}
void Rigbay::upload_profile_photo() {}
void Rigbay::delete_profile_photo() {}
