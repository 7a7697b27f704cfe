// The stand-in backend as a program of its own, for trying any client against it by hand.
// It listens on 127.0.0.1, prints "<address> <public key>" as its first line, keeps its state in
// memory and ends on SIGTERM or when its standard input closes.
//
//   helper_backend_standin [--port N] [--key KEY] [--cert FILE --private-key FILE]
//                          [--confirm-email] [--expires-in SECONDS]

#include "backend_standin.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslKey>
#include <QTimer>
#include <csignal>
#include <thread>
#include <cstdio>

namespace {

// A signal handler may portably write little more than a volatile sig_atomic_t, which is why this
// isn't a bool.
volatile std::sig_atomic_t terminate_asked = 0;

void on_terminate(int)
{
    terminate_asked = 1;
}

// A file that can't be opened gives empty bytes. No certificate or key can be read from those, so
// main() reports it with the same message as a malformed file.
QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns the exit code, so that main() can print the reason and stop in one statement.
int fail(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
    return 1;
}

} // namespace

// Options are checked before the server is created, and the address is printed once it listens, so
// a program that waits for the first line can connect straight away.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.setApplicationDescription(QStringLiteral("A stand-in for the hosted backend on 127.0.0.1."));
    options.addHelpOption();
    const QCommandLineOption port({QStringLiteral("port")}, QStringLiteral("Port (default: a free one)."),
                                  QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption key({QStringLiteral("key")}, QStringLiteral("The public key clients must send."),
                                 QStringLiteral("KEY"));
    const QCommandLineOption cert({QStringLiteral("cert")}, QStringLiteral("PEM certificate: serve HTTPS."),
                                  QStringLiteral("FILE"));
    const QCommandLineOption private_key({QStringLiteral("private-key")}, QStringLiteral("PEM private key of --cert."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption confirm({QStringLiteral("confirm-email")},
                                     QStringLiteral("Sign-ups wait for a confirmation and get no session."));
    const QCommandLineOption expires({QStringLiteral("expires-in")}, QStringLiteral("Access token lifetime."),
                                     QStringLiteral("SECONDS"), QStringLiteral("3600"));
    options.addOptions({port, key, cert, private_key, confirm, expires});
    // This call deals with --help and unknown options itself and then ends the program.
    options.process(app);

    bool port_ok = false;
    const uint port_number = options.value(port).toUInt(&port_ok);
    // The upper bound matters because of the cast to quint16 below: 65536 would turn into 0, which
    // asks for a free port.
    if (!port_ok || port_number > 65535)
        return fail(QStringLiteral("--port takes a number from 0 to 65535."));
    std::optional<QSslConfiguration> tls;
    if (options.isSet(cert) != options.isSet(private_key))
        return fail(QStringLiteral("--cert and --private-key go together."));
    if (options.isSet(cert)) {
        const QList<QSslCertificate> chain = QSslCertificate::fromData(read_all(options.value(cert)), QSsl::Pem);
        // The type of key isn't known in advance and QSslKey has to be told, so the file is read
        // as RSA and as EC. The reading that isn't null is used.
        const QSslKey secret(read_all(options.value(private_key)), QSsl::Rsa, QSsl::Pem);
        const QSslKey ec_secret(read_all(options.value(private_key)), QSsl::Ec, QSsl::Pem);
        if (chain.isEmpty() || (secret.isNull() && ec_secret.isNull()))
            return fail(QStringLiteral("The certificate or its private key could not be read."));
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificateChain(chain);
        config.setPrivateKey(secret.isNull() ? ec_secret : secret);
        config.setPeerVerifyMode(QSslSocket::VerifyNone); // clients show no certificate
        tls = config;
    }

    BackendStandIn backend(options.isSet(key) ? options.value(key) : QString::fromLatin1(BackendStandIn::DEFAULT_KEY), quint16(port_number), tls);
    if (!backend.is_listening())
        return fail(QStringLiteral("Cannot listen on 127.0.0.1:%1: %2").arg(port_number).arg(backend.listen_error()));
    backend.confirm_email = options.isSet(confirm);
    backend.expires_in = options.value(expires).toInt();

    std::signal(SIGTERM, on_terminate);
    std::signal(SIGINT, on_terminate);
    // The handler only sets a flag; the event loop looks at it.
    QTimer terminated;
    // Quitting from the handler itself isn't allowed, as it may interrupt the program at any
    // point. The timer does it from the event loop, about 50 ms after the signal at the latest
    // while the loop is free.
    QObject::connect(&terminated, &QTimer::timeout, &app, [&] {
        if (terminate_asked)
            app.quit();
    });
    terminated.start(50);
#ifdef Q_OS_WIN
    // Windows can't watch a pipe with a socket notifier: a thread waits for the input's end.
    std::thread([] {
        // The characters themselves are thrown away; just the end of the input counts.
        while (std::fgetc(stdin) != EOF) {
        }
        // The call is queued so that quit() runs in the application's thread and not in this one.
        // The thread is detached because it may still be waiting for input when a signal ends the
        // program.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }).detach();
#else
    // Descriptor 0 is the standard input. A closed pipe also counts as readable, so the notifier
    // fires and the read then returns EOF.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        if (std::fgetc(stdin) == EOF)
            app.quit();
    });
#endif

    std::printf("%s %s\n", qPrintable(backend.address()), qPrintable(backend.key));
    // Output to a pipe is held in a buffer, and exec() below doesn't return until the end. Without
    // the flush, a program reading the first line could wait for it the whole time.
    std::fflush(stdout);
    return app.exec();
}
