#pragma once
// Fixtures for the library tests: a window over a temporary home with setups in it, and ways to
// read the grid and the preferences file back.

#include "library/cards.h"
#include "testkit.h"
#include "window/prefs.h"
#include "window/rigbay.h"

#include <QCoreApplication>
#include <QDrag>
#include <QDropEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QtTest>
#include <memory>

inline QString setup_path(const QString& name)
{
    return locations().SETUPS + QLatin1Char('/') + name;
}

inline void write_setup(const QString& name, const QByteArray& bytes = "bike=rm-z450\n")
{
    write_file(setup_path(name), bytes);
}

inline nlohmann::ordered_json prefs_on_disk()
{
    return parse_prefs(read_file(locations().PREFS));
}

inline void write_prefs(const nlohmann::ordered_json& prefs)
{
    write_file(locations().PREFS, serialize_prefs(prefs));
}

// The window, shown, with the library page current and pending deletions done.
inline std::unique_ptr<Rigbay> open_library()
{
    auto window = std::make_unique<Rigbay>();
    window->show();
    QCoreApplication::processEvents(); // start-up ends on the main menu at the first turn
    window->switch_tab(0);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return window;
}

// Lets the event loop delete the widgets of earlier renders.
inline void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The cards of the grid in the order the render placed them.
inline QList<DroppableSetupCard*> cards(const Rigbay& window)
{
    QList<DroppableSetupCard*> out;
    for (int i = 0; i < window.library_rows->count(); ++i)
        if (auto* card = qobject_cast<DroppableSetupCard*>(window.library_rows->itemAt(i)->widget()))
            out.append(card);
    return out;
}

inline QStringList card_names(const Rigbay& window)
{
    QStringList names;
    for (const DroppableSetupCard* card : cards(window))
        names.append(card->setup_name);
    return names;
}

inline DroppableSetupCard* card_named(const Rigbay& window, const QString& name)
{
    for (DroppableSetupCard* card : cards(window))
        if (card->setup_name == name)
            return card;
    return nullptr;
}

inline QPushButton* card_button(QWidget* card, const QString& text)
{
    for (QPushButton* b : card->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

inline QLabel* card_photo(QWidget* card)
{
    return card->findChild<QLabel*>(QStringLiteral("photoThumb"));
}

inline QStringList json_strings(const nlohmann::ordered_json& value)
{
    QStringList out;
    if (value.is_array())
        for (const auto& v : value)
            out.append(QString::fromStdString(v.get<std::string>()));
    return out;
}

// A setup payload as a drag carries it.
inline std::unique_ptr<QMimeData> setup_payload(const QByteArray& bytes)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(QLatin1String(SETUP_MIME_TYPE), bytes);
    return data;
}

// A synthetic drag that enters the widget and drops the payload there; returns whether the
// drop was accepted. The drop goes to the widget itself, as the drag manager delivers it to
// the widget that took the enter, and also when that was refused.
inline bool drop_on(QWidget* target, const QMimeData* data)
{
    QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject*>(target)->event(&drop);
    return drop.isAccepted();
}

// One temporary home and scripted seam per test case; every dialog must have had its answer.
struct LibraryFixture {
    std::unique_ptr<TempHome> home;
    std::unique_ptr<ScriptedSeam> seam;

    void start()
    {
        home = std::make_unique<TempHome>();
        seam = std::make_unique<ScriptedSeam>();
    }
    void finish()
    {
        const QStringList unanswered = seam->unanswered;
        seam.reset();
        home.reset();
        QVERIFY2(unanswered.isEmpty(), qPrintable(unanswered.join(QLatin1Char('\n'))));
    }
};

