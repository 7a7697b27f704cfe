#pragma once
// The default backend of this build. Both are deployment settings, given when the program is
// configured (empty otherwise); the environment variables RIGBAY_SUPABASE_URL and
// RIGBAY_SUPABASE_KEY override them.

#include <QString>

extern const QString SUPABASE_URL;
extern const QString SUPABASE_KEY;
