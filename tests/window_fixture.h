#pragma once
// One window per test case over a fresh temporary home, with every dialog scripted.

#include "testkit.h"
#include "window/rigbay.h"

#include <QCoreApplication>
#include <QSize>
#include <QTest>
#include <memory>

struct WindowFixture {
    std::unique_ptr<TempHome> home;
    std::unique_ptr<ScriptedSeam> seam;
    std::unique_ptr<Rigbay> window;

    void start()
    {
        home = std::make_unique<TempHome>();
        seam = std::make_unique<ScriptedSeam>();
    }

    // Drops the window first; a dialog that came without an answer fails the case.
    void finish()
    {
        window.reset();
        const QStringList unanswered = seam->unanswered;
        seam.reset();
        home.reset();
        QVERIFY2(unanswered.isEmpty(), qPrintable(unanswered.join(QLatin1Char('\n'))));
    }

    // A window over these stored preferences (none when null), shown at a known size.
    Rigbay& open(const QByteArray& stored_prefs, QSize size = QSize(1320, 850))
    {
        if (!stored_prefs.isNull())
            write_file(home->where().PREFS, stored_prefs);
        window = std::make_unique<Rigbay>();
        window->resize(size);
        window->show();
        QCoreApplication::processEvents();
        return *window;
    }
};
