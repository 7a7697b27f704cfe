#include "account/saved_login.h"

#include "gamefiles/platform.h"

#include "gamefiles/windows_api.h"
#include <wincred.h>

#include <string>

namespace {

// The Credential Manager's generic entry "<service>/<key>": the program's own service name is part
// of the target, so another program's entry under the same bare key is never read or replaced.
std::wstring target_name(const QString& service, const QString& key)
{
    return (service + QLatin1Char('/') + key).toStdWString();
}

QString error_text(DWORD code)
{
    return QStringLiteral("Windows Credential Manager: %1.")
        .arg(QString::fromStdString(platform::system_text(static_cast<long>(code))));
}

// The Windows Credential Manager through CredReadW / CredWriteW / CredDeleteW. They answer at once,
// so every request calls done before start returns.
class CredentialManagerStore : public CredentialStore {
public:
    void start(Op op, const QString& service, const QString& key, const QString& text, Done done) override
    {
        const std::wstring target = target_name(service, key);
        if (op == Op::read) {
            PCREDENTIALW found = nullptr;
            if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found))
                return failed(GetLastError(), done);
            const QString stored = QString::fromUtf8(reinterpret_cast<const char*>(found->CredentialBlob),
                                                     static_cast<qsizetype>(found->CredentialBlobSize));
            CredFree(found);
            done(Outcome::done, stored);
        } else if (op == Op::write) {
            QByteArray blob = text.toUtf8();
            if (blob.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE)
                return done(Outcome::unavailable,
                            QStringLiteral("Windows Credential Manager: the entry is longer than %1 bytes.")
                                .arg(CRED_MAX_CREDENTIAL_BLOB_SIZE));
            std::wstring user = key.toStdWString();
            CREDENTIALW entry{};
            entry.Type = CRED_TYPE_GENERIC;
            entry.TargetName = const_cast<wchar_t*>(target.c_str());
            entry.UserName = user.data();
            entry.CredentialBlobSize = static_cast<DWORD>(blob.size());
            entry.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
            entry.Persist = CRED_PERSIST_LOCAL_MACHINE; // this user on this computer, not roaming
            if (!CredWriteW(&entry, 0))
                return failed(GetLastError(), done);
            done(Outcome::done, QString());
        } else {
            if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0))
                return failed(GetLastError(), done);
            done(Outcome::done, QString());
        }
    }

private:
    static void failed(DWORD code, const Done& done)
    {
        done(code == ERROR_NOT_FOUND ? Outcome::not_found : Outcome::unavailable, error_text(code));
    }
};

} // namespace

CredentialStore& system_credential_store()
{
    static CredentialManagerStore manager;
    return manager;
}
