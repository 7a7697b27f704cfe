#include "account/saved_login.h"

#include <qt6keychain/keychain.h>

namespace {

// The system's store through QtKeychain, never its plain-text fallback.
class KeychainStore : public CredentialStore {
public:
    void start(Op op, const QString& service, const QString& key, const QString& text, Done done) override
    {
        QKeychain::Job* job = nullptr;
        if (op == Op::read)
            job = new QKeychain::ReadPasswordJob(service);
        else if (op == Op::write) {
            auto* write = new QKeychain::WritePasswordJob(service);
            write->setTextData(text);
            job = write;
        } else {
            job = new QKeychain::DeletePasswordJob(service);
        }
        job->setKey(key);
        // The token must never end up in a plain file.
        job->setInsecureFallback(false);
        job->setAutoDelete(true); // also a job that answers after its caller gave up goes
        QObject::connect(job, &QKeychain::Job::finished, [done = std::move(done)](QKeychain::Job* finished) {
            const auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(finished);
            const Outcome outcome = finished->error() == QKeychain::NoError         ? Outcome::done
                                    : finished->error() == QKeychain::EntryNotFound ? Outcome::not_found
                                                                                    : Outcome::unavailable;
            done(outcome, read && outcome == Outcome::done ? read->textData() : finished->errorString());
        });
        job->start();
    }
};

} // namespace

CredentialStore& system_credential_store()
{
    static KeychainStore keychain;
    return keychain;
}
