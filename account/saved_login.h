#pragma once
// The remembered sign-in: one entry of the system credential store (service "Rigbay", user
// "saved_session") holding {"refresh_token": ..., "until": ...}. Never a plain-text fallback.

#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

// How long a remembered sign-in lasts, from the sign-in that stored it.
constexpr qint64 SAVED_LOGIN_SECONDS = 2592000;

// How long a credential-store request may take before the store counts as unavailable.
constexpr int SAVED_LOGIN_STORE_LIMIT_MS = 10000;

// The credential store behind the entry: the system's, or a test's stand-in. A
// request answers through done, later, once, or never.
class CredentialStore {
public:
    enum class Op { read, write, remove };
    enum class Outcome { done, not_found, unavailable };
    // The entry's text for a read that found it, else the store's error text.
    using Done = std::function<void(Outcome, const QString& text)>;
    virtual ~CredentialStore() = default;
    virtual void start(Op op, const QString& service, const QString& key, const QString& text, Done done) = 0;
};

// The system's store: QtKeychain (credential_store_keychain.cpp), or on Windows the Credential
// Manager (credential_store_windows.cpp).
CredentialStore& system_credential_store();

// What reading the entry found.
struct SavedLoginRead {
    bool store_available = true;
    std::optional<QString> text; // none when there is no entry
};

SavedLoginRead read_saved_login();
// Replaces the entry; raises UserError with the store's text.
void write_saved_login(const QString& text);
// Deletes the entry; a missing entry and every failure are ignored.
void delete_saved_login() noexcept;

// The entry's text for an object: one line, ", " between members and ": " after keys.
QString saved_login_text(const nlohmann::ordered_json& record);

// The clock of the 30 days, whole seconds since the epoch.
qint64 saved_login_now();
// Tests only: another clock (empty puts the system clock back).
void set_saved_login_clock_for_test(std::function<qint64()> clock);
// Tests only: another service name for the entry, so that test programs running side by side
// on one credential store never meet each other's entry.
void set_saved_login_service_for_test(const QString& service);
// Tests only: a stand-in store (none: the system's) and another time limit.
void set_credential_store_for_test(CredentialStore* stand_in, std::optional<int> time_limit_ms = std::nullopt);
