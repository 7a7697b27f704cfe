#include "testkit.h"
#include "window/rigbay.h"

#include <QtTest>

// Constructs the window over an empty home, runs the event loop once and destroys it.
class TestSmoke : public QObject {
    Q_OBJECT
private slots:
    void constructs_runs_and_destroys()
    {
        TempHome home;
        ScriptedSeam seam;
        auto window = std::make_unique<Rigbay>();
        window->show();
        QCoreApplication::processEvents();
        QVERIFY(window->stack != nullptr);
        window.reset();
        QVERIFY2(seam.unanswered.isEmpty(), qPrintable(seam.unanswered.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestSmoke)
#include "tst_smoke.moc"
