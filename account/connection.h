#pragma once
// The default backend of this build. Both are deployment settings, given when the program is
// configured (empty otherwise); the environment variables RIGBAY_SUPABASE_URL and
// RIGBAY_SUPABASE_KEY override them.

#include <QString>
#include <optional>

extern const QString SUPABASE_URL;
extern const QString SUPABASE_KEY;

// How long the start-up restore of a remembered sign-in and the backend part of a sign-out wait
// for the server: the window never waits long for a server that is down.
constexpr int SHORT_WAIT_MS = 5000;
int short_wait_ms();
// Tests only: another wait (none puts the usual one back).
void set_short_wait_for_test(std::optional<int> ms);

// Why no backend client can be made from this address and key, in the player's words; empty when
// they are usable as far as their shape tells.
QString connection_problem(const QString& url, const QString& key);
