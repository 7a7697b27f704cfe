#include "window/rigbay.h"

// Skin and gear links: to be filled.
void Rigbay::upload_community_mod() {}
void Rigbay::refresh_community_mods() {}
void Rigbay::delete_community_mod(const Json&) {}
void Rigbay::download_community_mod(const std::optional<Json>&) {}
