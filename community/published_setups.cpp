#include "window/rigbay.h"

// Published setups: to be filled.
void Rigbay::refresh_public_setups() {}
void Rigbay::delete_own_community_setup(const QString&, const QString&) {}
void Rigbay::upload_community_setup() {}
void Rigbay::upload_profile_setup() {}
void Rigbay::download_public_setup(const std::optional<QString>&) {}
