#pragma once
// One test case against the local stand-in backend: a fresh temporary home, scripted dialogs, the
// stand-in on loopback and, unless asked not to, the connection variables naming it.

#include "account/backend.h"
#include "backend_standin.h"
#include "testkit.h"
#include "window/rigbay.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <optional>

template <class Seam = ScriptedSeam>
struct BackendFixture {
    std::unique_ptr<TempHome> home;
    std::unique_ptr<Seam> seam;
    std::unique_ptr<BackendStandIn> backend;
    std::unique_ptr<Rigbay> window;

    void start(bool name_backend = true)
    {
        home = std::make_unique<TempHome>();
        seam = std::make_unique<Seam>();
        backend = std::make_unique<BackendStandIn>();
        route_backends_to_loopback_for_test(backend->port());
        if (name_backend) {
            qputenv("RIGBAY_SUPABASE_URL", "https://rigbay.test");
            qputenv("RIGBAY_SUPABASE_KEY", backend->key.toUtf8());
        }
    }

    // Drops the window first; a dialog that came without an answer fails the case.
    void finish()
    {
        window.reset();
        route_backends_to_loopback_for_test(std::nullopt);
        backend.reset();
        qputenv("RIGBAY_SUPABASE_URL", "");
        qputenv("RIGBAY_SUPABASE_KEY", "");
        const QStringList unanswered = seam->unanswered;
        seam.reset();
        home.reset();
        QVERIFY2(unanswered.isEmpty(), qPrintable(unanswered.join(QLatin1Char('\n'))));
    }

    // A window shown at a known size.
    Rigbay& open_window()
    {
        window = std::make_unique<Rigbay>();
        window->resize(1320, 850);
        window->show();
        QCoreApplication::processEvents();
        return *window;
    }

    // Signs in through the account panel's fields.
    void submit_sign_in(const QString& email, const QString& password)
    {
        window->community_email->setText(email);
        window->community_password->setText(password);
        QTest::mouseClick(window->auth_submit, Qt::LeftButton);
    }
};
