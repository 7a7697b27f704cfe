// Signs in with "keep me signed in" while no credential store can be reached (no session bus),
// then prints what the user was told and whether any file under the temporary home holds the
// refresh token.

#include "backend_standin.h"
#include "testkit.h"
#include "window/rigbay.h"

#include <QApplication>
#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextStream>

int main(int argc, char** argv)
{
    // Cleared before QApplication is constructed, so that nothing started later in this process
    // can pick up the caller's session bus, display or XDG folders.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    QApplication app(argc, argv);
    QTextStream out(stdout);
    TempHome home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.home + QStringLiteral("/.config")));
    ScriptedSeam seam;
    BackendStandIn backend;
    // The backend has to exist by now, since its port and key are handed on here, and all of it is
    // in place before the window is constructed.
    route_backends_to_loopback_for_test(backend.port());
    qputenv("RIGBAY_SUPABASE_URL", "https://rigbay.test");
    qputenv("RIGBAY_SUPABASE_KEY", backend.key.toUtf8());
    backend.add_user(QStringLiteral("rider@example.com"), QStringLiteral("password1"));

    Rigbay window;
    out << "start: " << window.auth_message->text() << '\n';
    window.community_email->setText(QStringLiteral("rider@example.com"));
    window.community_password->setText(QStringLiteral("password1"));
    window.keep_login->setChecked(true);
    window.sign_in_email();
    out << "signed in: " << (window.online_user_id ? *window.online_user_id : QStringLiteral("-")) << '\n';
    // Line breaks in a dialog's text are printed as a backslash and an n, so that one box stays
    // one line of output.
    for (const ShownDialog& d : seam.shown)
        out << "box: " << d.title << " | " << QString(d.text).replace(QLatin1Char('\n'), QStringLiteral("\\n")) << '\n';
    // Since C++17 the operands of << are evaluated left to right, so the message is read after the
    // restore attempt and shows its outcome.
    out << "restored: " << window.restore_saved_login() << " | " << window.auth_message->text() << '\n';

    const QString token = window.sb->get_session()->refresh_token;
    // Without QDir::Hidden the walk would miss names that start with a dot, such as the .config
    // folder set above.
    QDirIterator files(home.root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (read_file(path).contains(token.toUtf8()))
            out << "token in: " << path << '\n';
    }
    out << "end\n";
    route_backends_to_loopback_for_test(std::nullopt);
    return 0;
}
