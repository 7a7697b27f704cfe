/*
 * Exercises copying, creating, importing and deleting setup files, and the action dialog that
 * copying, creating and deleting go through, against a real window and real files. Each test
 * queues scripted answers in the seam before it triggers an operation, because the operation shows
 * its dialog and needs the answer before it returns. The seam also records what was shown, so a
 * test then compares dialog titles, messages and the folder contents with what it expects. Every
 * data row gets its own home, seam and window, so rows share no state and can run in any order.
 */
#include "library_testkit.h"

#include "gamefiles/filewrite.h"
#include "gamefiles/locations.h"
#include "library/setup_dialog.h"
#include "window/rigbay.h"

#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using Answer = std::function<int(QDialog*)>;

// Every scripted answer that needs the dialog's own widgets casts through here. A wrong dialog
// type ends the whole run with qFatal, so callers use the result without a null check.
SetupActionDialog* as_action_dialog(QDialog* dialog)
{
    auto* d = qobject_cast<SetupActionDialog*>(dialog);
    if (!d)
        qFatal("not the setup action dialog");
    return d;
}

// Fills the name field with text and presses the confirm button.
Answer type_name(const QString& text)
{
    // The text is captured by value because the answer runs later, when the dialog opens, long
    // after type_name has returned.
    return [text](QDialog* dialog) {
        SetupActionDialog* d = as_action_dialog(dialog);
        // A dialog built without a name has a null name_field, so the same answer also works on a
        // plain confirmation, where the text is simply not used.
        if (d->name_field)
            d->name_field->setText(text);
        d->confirm_button->click();
        // The click closes the dialog before this line, so the result already says whether it was
        // accepted.
        return d->result();
    };
}

Answer press_confirm()
{
    // Leaves the proposed name as it stands, so a test that uses this answer gets the default
    // name, such as race.txt_copy for a copy of race.txt.
    return [](QDialog* dialog) {
        as_action_dialog(dialog)->confirm_button->click();
        return dialog->result();
    };
}

Answer press_cancel()
{
    // Goes through the button rather than returning Rejected directly, so the button's own wiring
    // is covered too.
    return [](QDialog* dialog) {
        as_action_dialog(dialog)->cancel_button->click();
        return dialog->result();
    };
}

// Times are in nanoseconds and the mode holds permission bits. The modification time comes first
// here, which matters where these structs are filled by position.
struct FileTimes {
    qint64 mtime_ns = 0;
    qint64 atime_ns = 0;
    unsigned mode = 0;
};

FileTimes times_of(const QString& path)
{
    platform::FileMeta meta;
    // A true result means the metadata could not be read. The zeros returned then match neither
    // AGED nor KEPT_MODE, so a file that was never made fails the comparison instead of passing
    // unnoticed.
    if (platform::read_meta(os_path(path), meta))
        return {};
    return {meta.modify_ns, meta.access_ns, meta.mode};
}

// Old times and unusual permission bits, so a copy that drops them shows.
const FileTimes AGED = {1600000000LL * 1000000000LL + 222000, 1500000000LL * 1000000000LL + 111000, 0640};
// AGED's mode as it reads back from a file: Windows keeps only whether a file is read-only.
#ifdef Q_OS_WIN
constexpr unsigned KEPT_MODE = 0666;
#else
// The same bits that AGED asks for, since POSIX systems store them in full; 0640 differs from the
// usual 0644, so a file created with default permissions is told apart.
constexpr unsigned KEPT_MODE = 0640;
#endif

void age_file(const QString& path)
{
    // The access time goes first in this list, the reverse of FileTimes, so swapping the two would
    // exchange the times without any compile error. The modification time lies 222000 ns, or 222
    // microseconds, past a whole second, so a copy that keeps only whole seconds is noticed.
    platform::put_meta(os_path(path), {AGED.atime_ns, AGED.mtime_ns, AGED.mode});
}

// Applying a setup made from race.txt would change name and number here.
const QByteArray CONFIG_BYTES = "bike=old bike\nname=Old\nnumber=99\nfov=70\n";

// Line feeds only, with no byte-order mark. Tests that care about other bytes write their own
// race.txt over this one.
const QByteArray RACE = "bike=rm-z450\nbike_texture=rmz.png\nname=Ann\nnumber=7\nrear_spring=5.2\n";

} // namespace

// The fixture and its tests. Qt Test runs each private slot as a test, except init and cleanup,
// which surround every row, and the slots ending in _data, which supply the rows for the slot of
// the same name.
class TestSetupLife : public QObject {
    Q_OBJECT

    std::unique_ptr<TempHome> home;
    // Holds the queues of answers for dialogs and file choosers, and the list of everything shown.
    // Tests push lambdas that capture their own locals by reference, so each one has to be used up
    // before the test function returns.
    std::unique_ptr<ScriptedSeam> seam;
    std::unique_ptr<Rigbay> window;

    QString setups() const { return locations().SETUPS; }
    // Joins the name as it is, without checking or trimming, so tests can build paths for hidden
    // names, folders and names with a blank at the end.
    QString setup(const QString& name) const { return setups() + QLatin1Char('/') + name; }

    // Called at the end of a test to check both directions: nothing was shown without a scripted
    // answer, and no scripted answer was left over. A leftover means an expected dialog never
    // opened. QVERIFY returns only from this helper, so the caller runs on after a failure, though
    // the test is still marked as failed.
    void assert_all_answered()
    {
        QVERIFY2(seam->unanswered.isEmpty(), qPrintable(seam->unanswered.join(QLatin1Char('\n'))));
        QVERIFY(seam->dialogs.empty());
        QVERIFY(seam->files.empty());
    }

    // Leaves out the other kinds of entry, such as the file chooser, which is recorded with the
    // kind "file". An import therefore adds nothing to this list.
    QStringList dialog_titles() const
    {
        QStringList titles;
        for (const ShownDialog& d : seam->shown)
            if (d.kind == QLatin1String("dialog"))
                titles.append(d.title);
        return titles;
    }


private slots:
    // The order matters: the home comes before any path is written to, and both setups are on disk
    // before the window is built, so it starts with race.txt and other.txt present.
    void init()
    {
        home = std::make_unique<TempHome>();
        seam = std::make_unique<ScriptedSeam>();
        write_file(setup(QStringLiteral("race.txt")), RACE);
        write_file(setup(QStringLiteral("other.txt")), "bike=yz250\n");
        window = std::make_unique<Rigbay>();
        // A marker text. An operation that should leave the status line alone is checked by
        // finding "before" still there.
        window->status->setText(QStringLiteral("before"));
        // Drops whatever was recorded while the window was being built, so each test counts only
        // what its own operation shows.
        seam->shown.clear();
    }

    void cleanup()
    {
        // Taken down in the reverse order of init, so the window is gone before the seam that
        // answers its dialogs and before the home that holds its files.
        window.reset();
        seam.reset();
        home.reset();
    }

    // ---- the dialog ----

    void dialog_builds_its_widgets_data()
    {
        QTest::addColumn<bool>("with_name");
        QTest::addColumn<bool>("destructive");
        QTest::newRow("name field, light confirm") << true << false;
        QTest::newRow("no name field, red confirm") << false << true;
    }

    void dialog_builds_its_widgets()
    {
        // The two rows pair the flags the way the operations use them: a name field with a light
        // confirm button for copy and new, no field with a red one for delete.
        QFETCH(bool, with_name);
        QFETCH(bool, destructive);
        SetupActionDialog d(window.get(), QStringLiteral("Copy Setup"), QStringLiteral("Some words."),
                            QStringLiteral("CREATE COPY"),
                            with_name ? std::optional<QString>(QStringLiteral("race.txt_copy")) : std::nullopt,
                            destructive);
        QCOMPARE(d.parentWidget(), window.get());
        QCOMPARE(d.windowTitle(), QStringLiteral("Copy Setup"));
        QCOMPARE(d.objectName(), QStringLiteral("setupActionDialog"));
        QVERIFY(d.isModal());
        QCOMPARE(d.minimumWidth(), 430);
        QCOMPARE(d.heading->text(), QStringLiteral("Copy Setup"));
        QCOMPARE(d.heading->objectName(), QStringLiteral("actionHeading"));
        QCOMPARE(d.description->text(), QStringLiteral("Some words."));
        QCOMPARE(d.description->objectName(), QStringLiteral("actionDescription"));
        QVERIFY(d.description->wordWrap());
        QCOMPARE(d.cancel_button->text(), QStringLiteral("CANCEL"));
        QCOMPARE(d.confirm_button->text(), QStringLiteral("CREATE COPY"));
        QCOMPARE(d.confirm_button->objectName(),
                 destructive ? QStringLiteral("actionDanger") : QStringLiteral("actionPrimary"));
        // A destructive action is never the default: Enter keeps what it would destroy.
        QCOMPARE(d.confirm_button->isDefault(), !destructive);
        QCOMPARE(d.cancel_button->isDefault(), destructive);
        // An unset dynamic property reads as an invalid QVariant, so this checks that the button
        // carries no "kind" at all, rather than an empty one.
        QVERIFY(!d.confirm_button->property("kind").isValid());

        auto* layout = qobject_cast<QVBoxLayout*>(d.layout());
        QVERIFY(layout);
        QCOMPARE(layout->contentsMargins(), QMargins(28, 26, 28, 24));
        QCOMPARE(layout->spacing(), 13);
        QCOMPARE(layout->itemAt(0)->widget(), d.heading);
        QCOMPARE(layout->itemAt(1)->widget(), d.description);
        // The button row sits at the right: stretch, CANCEL, then the confirm button.
        auto* row = layout->itemAt(layout->count() - 1)->layout();
        QVERIFY(row);
        // A stretch is held in the layout as a spacer item with no widget, which is why it is
        // asked for through spacerItem.
        QVERIFY(row->itemAt(0)->spacerItem());
        QCOMPARE(row->itemAt(1)->widget(), d.cancel_button);
        QCOMPARE(row->itemAt(2)->widget(), d.confirm_button);

        QCOMPARE(d.name_field != nullptr, with_name);
        if (with_name) {
            QCOMPARE(layout->itemAt(2)->widget(), d.name_field);
            QCOMPARE(d.name_field->text(), QStringLiteral("race.txt_copy"));
            // The whole proposal is selected, so the first key the player types replaces it
            // instead of adding to it.
            QCOMPARE(d.name_field->selectedText(), QStringLiteral("race.txt_copy"));
            d.show();
            // The focus is looked at only once the window is really on screen. Checking earlier
            // could look before the window system has shown it.
            QVERIFY(QTest::qWaitForWindowExposed(&d));
            QCOMPARE(d.focusWidget(), d.name_field);
        }
    }

    void dialog_confirm_colours_data()
    {
        QTest::addColumn<bool>("destructive");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("red") << true << false << QColor(0xb6, 0x3b, 0x48);
        QTest::newRow("red under the pointer") << true << true << QColor(0xd1, 0x49, 0x56);
        QTest::newRow("light") << false << false << QColor(0xf4, 0xf6, 0xfa);
        QTest::newRow("light under the pointer keeps its colour") << false << true << QColor(0xf4, 0xf6, 0xfa);
    }

    void dialog_confirm_colours()
    {
        // Renders the button and reads back a pixel, so the test covers the style as drawn and not
        // just the object name that selects it.
        QFETCH(bool, destructive);
        QFETCH(bool, hovered);
        QFETCH(QColor, colour);
        SetupActionDialog d(window.get(), QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("GO"),
                            std::nullopt, destructive);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        // The pointer is moved only after the window is exposed, since a hover needs a visible
        // button to land on.
        if (hovered)
            QTest::mouseMove(d.confirm_button);
        // Grabs the button alone, so the coordinates below count from its own top left corner.
        // With an image 120 pixels wide, the point is at x = 120 / 12 + 3 = 13, halfway down.
        const QImage shot = d.confirm_button->grab().toImage();
        // A point in the left padding, clear of the text and the rounded corners.
        const QColor seen = shot.pixelColor(shot.width() / 12 + 3, shot.height() / 2);
        // Compared as "#rrggbb" text, which leaves out alpha and the colour format of the image,
        // and makes a failure readable.
        QCOMPARE(seen.name(), colour.name());
    }

    void dialog_answers_data()
    {
        QTest::addColumn<std::optional<QString>>("initial");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("how");
        QTest::addColumn<std::optional<QString>>("expected");
        // Gives the stream the exact column type. The expected answer has two kinds of nothing: an
        // optional holding an empty string means accepted with no name, while an empty optional
        // means the player backed out.
        const auto some = [](const char* s) { return std::optional<QString>(QString::fromUtf8(s)); };
        QTest::newRow("spaces around are dropped, inside kept")
            << some("x") << "  my  setup \t" << "click" << some("my  setup");
        QTest::newRow("empty field gives the empty name") << some("x") << "" << "click" << some("");
        QTest::newRow("blank field gives the empty name") << some("x") << "   " << "click" << some("");
        QTest::newRow("Enter in the field accepts") << some("x") << "enduro.txt" << "enter" << some("enduro.txt");
        QTest::newRow("Escape backs out") << some("x") << "enduro.txt" << "escape" << std::optional<QString>();
        QTest::newRow("CANCEL backs out") << some("x") << "enduro.txt" << "cancel" << std::optional<QString>();
        QTest::newRow("empty proposal shows an empty field") << some("") << "" << "enter" << some("");
        QTest::newRow("plain confirmation") << std::optional<QString>() << "" << "click" << some("");
        QTest::newRow("plain confirmation backed out")
            << std::optional<QString>() << "" << "escape" << std::optional<QString>();
    }

    void dialog_answers()
    {
        QFETCH(std::optional<QString>, initial);
        QFETCH(QString, typed);
        QFETCH(QString, how);
        QFETCH(std::optional<QString>, expected);
        bool had_field = false;
        // Captures by reference, which works because setup_action_dialog returns only after the
        // answer has run, while these locals are still alive.
        seam->dialogs.push_back([&](QDialog* dialog) {
            SetupActionDialog* d = as_action_dialog(dialog);
            had_field = d->name_field != nullptr;
            d->show();
            if (d->name_field) {
                if (!QTest::qWaitForWindowExposed(d))
                    return -1;
                // Checks the state the player first sees, before any typing: the field has the
                // focus and shows the proposal. The -1 is neither Accepted nor Rejected, so it
                // stands apart from a real answer.
                if (d->focusWidget() != d->name_field || d->name_field->text() != *initial)
                    return -1;
                d->name_field->setText(typed);
            }
            // Keys go to the field when there is one, as that is where the focus is; a plain
            // confirmation receives them on the dialog itself.
            QWidget* target = d->name_field ? static_cast<QWidget*>(d->name_field) : d;
            if (how == QLatin1String("click"))
                d->confirm_button->click();
            else if (how == QLatin1String("cancel"))
                d->cancel_button->click();
            else
                QTest::keyClick(target, how == QLatin1String("enter") ? Qt::Key_Return : Qt::Key_Escape);
            return d->result();
        });
        // The last argument makes the dialog destructive exactly when it has no name field,
        // matching the pairing in dialog_builds_its_widgets.
        const auto answer = window->setup_action_dialog(QStringLiteral("T"), QStringLiteral("M"), QStringLiteral("GO"),
                                                        initial, !initial.has_value());
        // Assigned inside the answer, so it also tells whether the dialog was built with a field
        // for this row.
        QCOMPARE(had_field, initial.has_value());
        QCOMPARE(answer, expected);
        assert_all_answered();
    }

    // ---- copying ----

    void copy_makes_a_file_with_the_same_bytes_and_times_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("made");
        // The typed value is a null QString here, which means the field is left alone; an empty
        // string would instead clear it. The suffix goes after the extension, so race.txt becomes
        // race.txt_copy.
        QTest::newRow("the proposal keeps the whole name") << QString() << "race.txt_copy";
        QTest::newRow("a typed name is the file name") << " enduro.txt " << "enduro.txt";
        QTest::newRow("a hidden name is made too") << ".hidden" << ".hidden";
    }

    void copy_makes_a_file_with_the_same_bytes_and_times()
    {
        QFETCH(QString, typed);
        QFETCH(QString, made);
        // Aged before the copy is made, so a copy with fresh times or default permissions differs
        // from what is compared below.
        age_file(setup(QStringLiteral("race.txt")));
        const QByteArray prefs_before = read_file(locations().PREFS);
        QString proposal, description;
        seam->dialogs.push_back([&](QDialog* dialog) {
            SetupActionDialog* d = as_action_dialog(dialog);
            proposal = d->name_field->text();
            description = d->description->text();
            // Tests for null and not for empty, because only a null value means that the proposal
            // is to be accepted unchanged.
            if (!typed.isNull())
                d->name_field->setText(typed);
            d->confirm_button->click();
            return d->result();
        });
        window->duplicate_setup(setup(QStringLiteral("race.txt")));
        QCOMPARE(dialog_titles(), QStringList{QStringLiteral("Copy Setup")});
        QCOMPARE(proposal, QStringLiteral("race.txt_copy"));
        QCOMPARE(description, QStringLiteral("Create a copy of \"race\" with a new name."));
        QCOMPARE(seam->message_titles(), QStringList());
        // The access time is not compared: relisting the library reads the new file.
        const FileTimes dst = times_of(setup(made));
        // The modification time and mode are read before the file's bytes are, and both must come
        // from the source rather than from the moment of copying.
        QCOMPARE(dst.mtime_ns, AGED.mtime_ns);
        QCOMPARE(dst.mode, KEPT_MODE);
        QCOMPARE(read_file(setup(made)), RACE);
        QCOMPARE(window->status->text(), QStringLiteral("Copied race.txt to ") + made);
        // A copy is only made, not opened: the editor stays without a loaded setup, unlike after
        // creating a new one.
        QVERIFY(!window->current.has_value());
        QCOMPARE(read_file(locations().PREFS), prefs_before); // nothing keyed by the name is copied
        assert_all_answered();
    }

    void unusable_or_taken_names_are_refused_data()
    {
        QTest::addColumn<QString>("name");
        // Each character is put between two letters, as in a/b, so trimming can't remove it. Row
        // names use percent encoding, so "/" gives "with %2F" and a line feed "with %0A", which
        // keeps control characters out of the test output.
        for (const char* c : {"\\", "/", ":", "*", "?", "\"", "<", ">", "|", "\r", "\n"})
            QTest::addRow("with %s", QByteArray(c).toPercentEncoding().constData())
                << QStringLiteral("a") + QString::fromLatin1(c) + QStringLiteral("b");
        // Built with QChar because a zero inside a plain C string would end it and leave just "a",
        // which is a usable name.
        QTest::newRow("U+0000") << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("empty") << "";
        QTest::newRow("blank") << "   ";
        // This row and the next two are valid as names but already taken, by a file, by a folder
        // and by a link.
        QTest::newRow("an existing setup") << "other.txt";
        QTest::newRow("an existing folder") << "photos";
        QTest::newRow("a link to nowhere") << "dangling";
    }

    void unusable_or_taken_names_are_refused()
    {
        QFETCH(QString, name);
        // Made for every row, not only those that need them, so the folder listing taken below is
        // the same whatever the name.
        QDir().mkpath(setup(QStringLiteral("photos")));
        // On POSIX this link points at nothing, and an existence check that follows links reports
        // it as absent. The name must count as taken all the same, since the entry itself is
        // there.
        QFile::link(setup(QStringLiteral("nowhere")), setup(QStringLiteral("dangling")));
        const QStringList before = folder_names(setups());
        const QByteArray other = read_file(setup(QStringLiteral("other.txt")));

        // The same name goes through both operations that ask for one: pass 0 copies race.txt and
        // pass 1 creates a new setup.
        for (int op = 0; op < 2; ++op) {
            // Clears the record of the previous pass, so the counts below stay at one dialog and
            // one message for each operation.
            seam->shown.clear();
            seam->dialogs.push_back(type_name(name));
            if (op == 0)
                window->duplicate_setup(setup(QStringLiteral("race.txt")));
            else
                window->new_setup();
            // Refused once; nothing made, nothing replaced.
            QCOMPARE(dialog_titles().size(), 1);
            QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Invalid Name")});
            QCOMPARE(seam->last_message().text, QStringLiteral("Choose a valid, unused filename."));
            QCOMPARE(seam->last_message().icon, int(QMessageBox::Warning));
            QCOMPARE(folder_names(setups()), before);
            // Guards the "an existing setup" row in particular, where a careless write would
            // replace other.txt without changing the folder listing.
            QCOMPARE(read_file(setup(QStringLiteral("other.txt"))), other);
            assert_all_answered();
        }
    }

    // Names that Windows keeps for a device, or would cut at a dot or a blank at their end, make
    // no file on any system, however a setup gets its name; names that only look alike do.
    void names_windows_reserves_are_refused_data()
    {
        // Each row is tried three ways, by copy, new and import. The two reason columns differ
        // because the dialog trims its text while an import takes the file's name as it is.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("why");         // the reason shown, empty when the name is allowed
        QTest::addColumn<QString>("dialog_made"); // the file a name typed into the dialog makes, or empty
        // The message quotes the name as given but the device in capitals and without the
        // extension, so nul.txt is refused as NUL and Lpt9.cfg as LPT9.
        const auto device = [](const char* name, const char* device_name) {
            return QStringLiteral("\"%1\" can't be a file name: Windows keeps %2 for a device, in any letter case and "
                                  "with any extension.")
                .arg(QLatin1String(name), QLatin1String(device_name));
        };
        const auto trailing = [](const char* name) {
            return QStringLiteral("\"%1\" can't be a file name: Windows drops a dot or a blank at the end of a name.")
                .arg(QLatin1String(name));
        };
        QTest::newRow("NUL") << "NUL" << device("NUL", "NUL") << QString();
        QTest::newRow("nul.txt") << "nul.txt" << device("nul.txt", "NUL") << QString();
        QTest::newRow("COM1") << "COM1" << device("COM1", "COM1") << QString();
        QTest::newRow("Lpt9.cfg") << "Lpt9.cfg" << device("Lpt9.cfg", "LPT9") << QString();
        QTest::newRow("ends in a dot") << "name." << trailing("name.") << QString();
        // The dialog trims what is typed, so only a file brings a blank at the end.
        QTest::newRow("ends in a blank") << "name " << trailing("name ") << "name";
        // This row and the two after it start with the letters of a reserved name but go on, so a
        // check that compares only the beginning would wrongly refuse them.
        QTest::newRow("CONSOLE") << "CONSOLE" << QString() << "CONSOLE";
        QTest::newRow("COM10") << "COM10" << QString() << "COM10";
        QTest::newRow("AUXILIARY") << "AUXILIARY" << QString() << "AUXILIARY";
    }

    void names_windows_reserves_are_refused()
    {
        QFETCH(QString, name);
        QFETCH(QString, why);
        QFETCH(QString, dialog_made);
        window->show();
        window->switch_tab(0);
        settle();
        // Taken once and used by all three attempts, which holds because expect removes any file
        // that an attempt has made.
        const QStringList before = folder_names(setups());
        // The QVERIFY returns from this lambda before a null button is clicked, but the test
        // itself goes on to the next step.
        const auto click = [&](QPushButton* button) {
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
            settle();
        };
        // The setup cards are on the same page and have buttons of their own, so a button whose
        // parent is a card is passed over.
        const auto toolbar_button = [&](const QString& text) -> QPushButton* {
            for (QPushButton* b : window->stack->widget(0)->findChildren<QPushButton*>())
                if (b->text() == text && !qobject_cast<DroppableSetupCard*>(b->parentWidget()))
                    return b;
            return nullptr;
        };
        // An empty "made" stands for a refusal, with one warning and an unchanged folder;
        // otherwise the file must exist and no message may appear. The advice differs between the
        // dialog and the import, so it is added to the shared reason.
        const auto expect = [&](const QString& made, const QString& advice) {
            if (made.isEmpty()) {
                QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Invalid Name")});
                QCOMPARE(seam->last_message().text, why + advice);
                QCOMPARE(seam->last_message().icon, int(QMessageBox::Warning));
                QCOMPARE(folder_names(setups()), before);
            } else {
                QCOMPARE(seam->message_titles(), QStringList());
                QVERIFY2(folder_names(setups()).contains(made), qPrintable(folder_names(setups()).join(u'|')));
                // Removing the file gives the next attempt the same starting point; left in place,
                // it would make the name taken and cause a refusal for another reason.
                QVERIFY(QFile::remove(setup(made)));
            }
            seam->shown.clear();
        };

        seam->dialogs.push_back(type_name(name));
        click(card_button(card_named(*window, QStringLiteral("race.txt")), QStringLiteral("COPY")));
        expect(dialog_made, QStringLiteral(" Choose another name."));

        seam->dialogs.push_back(type_name(name));
        click(toolbar_button(QStringLiteral("+  NEW SETUP")));
        expect(dialog_made, QStringLiteral(" Choose another name."));

        const QString picked = home->home + QStringLiteral("/downloads/") + name;
#ifdef _WIN32
        // The condition covers only the write that follows and exists only on Windows; on other
        // systems the file is written for every row.
        if (why.isEmpty()) // Windows holds no file of the other names
#endif
            write_file(picked, "bike=yz250\n");
        seam->files.push_back(picked);
        click(toolbar_button(QStringLiteral("IMPORT")));
        // Uses the raw name, not dialog_made. For "name " with a blank at the end, the dialog
        // trims it and makes "name", while the import keeps the blank and is refused.
        expect(why.isEmpty() ? name : QString(), QStringLiteral(" Rename the file, then import it."));
        assert_all_answered();
    }

    void backing_out_changes_nothing_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("copy") << "copy";
        QTest::newRow("new") << "new";
        QTest::newRow("delete") << "delete";
        QTest::newRow("import") << "import";
    }

    void backing_out_changes_nothing()
    {
        QFETCH(QString, operation);
        const QStringList before = folder_names(setups());
        // Deletion makes a backup first, so the backups are compared as well: backing out has to
        // happen before that step.
        const QStringList backups_before = folder_names(locations().BACKUPS);
        if (operation == QLatin1String("import")) {
            // A null string is how a file chooser reports that the player cancelled it.
            seam->files.push_back(QString());
            window->import_setup();
        } else {
            seam->dialogs.push_back(press_cancel());
            if (operation == QLatin1String("copy"))
                window->duplicate_setup(setup(QStringLiteral("race.txt")));
            else if (operation == QLatin1String("new"))
                window->new_setup();
            else
                window->delete_setup(setup(QStringLiteral("race.txt")));
        }
        QCOMPARE(seam->message_titles(), QStringList());
        QCOMPARE(folder_names(setups()), before);
        QCOMPARE(folder_names(locations().BACKUPS), backups_before);
        QCOMPARE(read_file(setup(QStringLiteral("race.txt"))), RACE);
        assert_all_answered();
    }

    void copy_of_a_vanished_setup_reports_the_failure()
    {
        // The dialog still opens and is confirmed although the source does not exist, so the
        // failure appears only when the copy itself is tried.
        seam->dialogs.push_back(press_confirm());
        window->duplicate_setup(setup(QStringLiteral("gone.txt")));
        QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Duplicate Failed")});
        QVERIFY(seam->last_message().text.contains(QStringLiteral("gone.txt")));
        QCOMPARE(seam->last_message().icon, int(QMessageBox::Critical));
        // The failed copy must not leave an empty or partial file under the proposed name.
        QVERIFY(!QFileInfo::exists(setup(QStringLiteral("gone.txt_copy"))));
        assert_all_answered();
    }

    // ---- new setups ----

    void new_setup_text_empties_the_kit_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("made");
        // The four kit keys after bike, in the order in which they are added at the end when a
        // template has none of them.
        const QString missing_lf = QStringLiteral("bike_texture=\nwheel_texture=\nrider_texture=\nhead_texture=\n");
        // Shows both halves of the rule: a kit line is rewritten without its value and without
        // blanks around the key, while "rear_spring = 5.2 " keeps even its trailing blank. Only
        // head_texture is absent from the template, so it alone is added.
        QTest::newRow("values and spaces around the key go, other lines stay")
            << "  bike = rm-z450\nname=Ann\n\nno equals here\nrear_spring = 5.2 \nbike_texture=a\nwheel_texture= b\n"
               "rider_texture =c\n"
            << "bike=\nname=Ann\n\nno equals here\nrear_spring = 5.2 \nbike_texture=\nwheel_texture=\n"
               "rider_texture=\nhead_texture=\n";
        QTest::newRow("empty template gives the five kit keys") << ""
                                                                << "bike=\n" + missing_lf;
        QTest::newRow("CR LF throughout, added lines too")
            << "bike=a\r\nname=Ann\r\n"
            << "bike=\r\nname=Ann\r\nbike_texture=\r\nwheel_texture=\r\nrider_texture=\r\nhead_texture=\r\n";
        // Without the added break the new keys would run on from the last line and give
        // "bike=bike_texture=".
        QTest::newRow("a last line without a break gets one first")
            << "name=Ann\nbike=x" << "name=Ann\nbike=\n" + missing_lf;
        // Lines already present keep their own breaks, so name=Ann still ends in LF; only the
        // added lines take the CR LF.
        QTest::newRow("one CR LF anywhere chooses CR LF")
            << "name=Ann\nbike=x\r\n" << "name=Ann\nbike=\r\nbike_texture=\r\nwheel_texture=\r\nrider_texture=\r\n"
                                         "head_texture=\r\n";
        QTest::newRow("a kit key on several lines is emptied on each")
            << "bike=a\nbike=b\n" << "bike=\nbike=\n" + missing_lf;
        // Keys match whole and by exact case. Since bike_textures is not bike_texture, the real
        // key still has to be added below it.
        QTest::newRow("keys that only look like kit keys stay")
            << "bike=\nBike=big\nbike_textures=x\n#bike=y\n"
            << "bike=\nBike=big\nbike_textures=x\n#bike=y\n" + missing_lf;
        // U+2028 and the vertical tab end a line too, so "bike=x" is found between them. The text
        // ends in CR, which counts as a finished line, and the new keys follow without an extra
        // break.
        QTest::newRow("other breaks are kept as they are")
            << QStringLiteral("name=Ann\u2028bike=x\x0b" "rear=1\r")
            << QStringLiteral("name=Ann\u2028bike=\x0b" "rear=1\r") + missing_lf;
        QTest::newRow("a last break other than LF or CR is followed by the newline")
            << QStringLiteral("bike=x\u2029") << QStringLiteral("bike=\u2029\n") + missing_lf;
    }

    void new_setup_text_empties_the_kit()
    {
        QFETCH(QString, from);
        QFETCH(QString, made);
        // Called on the class and not on the window: the function works on text alone and touches
        // no file.
        QCOMPARE(Rigbay::new_setup_text(from), made);
    }

    void no_template_without_setups()
    {
        QFile::remove(setup(QStringLiteral("race.txt")));
        QFile::remove(setup(QStringLiteral("other.txt")));
        // A file in the setups folder that is not offered as a template, which shows that a folder
        // with something in it can still have no template.
        write_file(setup(QStringLiteral("old.bak")), "bike=x\n");
        // The setups were removed behind the window's back, so it has to list the folder again
        // before the operation runs.
        window->refresh_setups();
        window->new_setup();
        QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("No Template")});
        QCOMPARE(seam->last_message().text, QStringLiteral("Import an existing MX Simulator setup first."));
        QCOMPARE(seam->last_message().icon, int(QMessageBox::Information));
        // The player learns that there is no template before being asked for a name.
        QCOMPARE(dialog_titles(), QStringList());
        assert_all_answered();
    }

    void new_setup_from_the_template_data()
    {
        QTest::addColumn<QString>("loaded");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("template_name");
        QTest::newRow("nothing loaded: the first listed setup") << "" << "New Setup" << "other.txt";
        QTest::newRow("the loaded setup") << "race.txt" << "New Setup" << "race.txt";
        // The loaded path names a file that does not exist, so the choice falls back to the first
        // listed setup, which is other.txt as it sorts before race.txt.
        QTest::newRow("a loaded setup that is gone") << "gone.txt" << "fresh.txt" << "other.txt";
        QTest::newRow("a hidden name is made and opened") << "race.txt" << ".quiet" << "race.txt";
    }

    void new_setup_from_the_template()
    {
        QFETCH(QString, loaded);
        QFETCH(QString, name);
        QFETCH(QString, template_name);
        // A byte-order mark and an invalid byte in the template; the new file has neither.
        write_file(setup(QStringLiteral("race.txt")), "\xEF\xBB\xBF" "bike = rm-z450\r\nname=Ann\xFF\r\nnumber=7\r\n");
        // Holds values that differ from both templates, so any write to the game's configuration
        // shows up in the comparison below.
        write_file(locations().CONFIG, CONFIG_BYTES);
        // For an empty value, current stays unset as init left it, which is the case with nothing
        // loaded.
        if (!loaded.isEmpty())
            window->current = setup(loaded);
        QString proposal, description;
        seam->dialogs.push_back([&](QDialog* dialog) {
            SetupActionDialog* d = as_action_dialog(dialog);
            proposal = d->name_field->text();
            description = d->description->text();
            d->name_field->setText(name);
            d->confirm_button->click();
            return d->result();
        });
        window->new_setup();
        QCOMPARE(seam->message_titles(), QStringList());
        QCOMPARE(dialog_titles(), QStringList{QStringLiteral("New Setup")});
        QCOMPARE(proposal, QStringLiteral("New Setup"));
        QCOMPARE(description, QStringLiteral("Copies tuning and rider settings from your current setup. Bike, wheels, "
                                             "helmet, graphics, and gear start unequipped."));
        // For race.txt, the mark EF BB BF is gone, the stray byte FF has become EF BF BD, which is
        // U+FFFD in UTF-8, and the added lines use CR LF like the rest. The other template had
        // only a bike line, so its result is the five empty kit keys.
        const QByteArray expected = template_name == QLatin1String("race.txt")
                                        ? QByteArray("bike=\r\nname=Ann\xEF\xBF\xBD\r\nnumber=7\r\nbike_texture=\r\n"
                                                     "wheel_texture=\r\nrider_texture=\r\nhead_texture=\r\n")
                                        : QByteArray("bike=\nbike_texture=\nwheel_texture=\nrider_texture=\n"
                                                     "head_texture=\n");
        QCOMPARE(read_file(setup(name)), expected);
        // Opened in the editor without touching the game's configuration.
        QCOMPARE(window->current, std::optional<QString>(setup(name)));
        // The heading drops a .txt ending but the file keeps it: fresh.txt is shown as "fresh",
        // while "New Setup" has no ending to drop.
        QString title = name;
        if (title.endsWith(QLatin1String(".txt")))
            title.chop(4);
        QCOMPARE(window->selected_label->text(), QStringLiteral("EDITING: ") + title);
        QCOMPARE(window->name_edit->text(),
                 template_name == QLatin1String("race.txt") ? QStringLiteral("Ann\uFFFD") : QString());
        QVERIFY2(window->status->text().startsWith(QStringLiteral("Editing new setup — ") + name),
                 qPrintable(window->status->text()));
        QCOMPARE(read_file(locations().CONFIG), CONFIG_BYTES);
        // Creating a setup replaces nothing, so it leaves no backup behind.
        QCOMPARE(folder_names(locations().BACKUPS), QStringList());
        // The card is looked for only under a visible name; a hidden one is checked through the
        // file and the editor alone.
        if (!name.startsWith(QLatin1Char('.'))) {
            settle();
            DroppableSetupCard* card = card_named(*window, name);
            QVERIFY(card);
            QVERIFY(card->findChild<QLabel*>(QStringLiteral("activeBadge")));
        }
        assert_all_answered();
    }

    // A template whose text itself starts with U+FEFF (two marks in its bytes): the new file
    // reads with the same first key as the template.
    void new_setup_keeps_a_second_byte_order_mark()
    {
        write_file(setup(QStringLiteral("race.txt")), "\xEF\xBB\xBF\xEF\xBB\xBF" "name=Ann\n");
        // Makes race.txt the template; with nothing loaded, other.txt would be used as the first
        // listed setup.
        window->current = setup(QStringLiteral("race.txt"));
        seam->dialogs.push_back(type_name(QStringLiteral("twin.txt")));
        window->new_setup();
        QCOMPARE(seam->message_titles(), QStringList());
        QVERIFY(read_file(setup(QStringLiteral("twin.txt"))).startsWith("\xEF\xBB\xBF\xEF\xBB\xBF" "name=Ann\n"));
        // Reading removes one mark and leaves the other as part of the first key. Had the new file
        // been written with a single mark, the key would read as plain "name" and differ from the
        // template.
        QCOMPARE(setup_data(setup(QStringLiteral("twin.txt"))).entries().front().first, QStringLiteral("\uFEFFname"));
        assert_all_answered();
    }

    void new_setup_takes_the_templates_rider_identity()
    {
        // The identity differs from the file, which says Ann and 7, so the test can tell which of
        // the two the new setup ends up with.
        window->rider_identities["race.txt"] = Json{{"name", "Ann B"}, {"number", "77"}};
        // The map and the preferences are set to the same value, so both agree when the operation
        // runs.
        window->prefs["rider_identities"] = window->rider_identities;
        window->current = setup(QStringLiteral("race.txt"));
        seam->dialogs.push_back(type_name(QStringLiteral("twin")));
        window->new_setup();
        QCOMPARE(seam->message_titles(), QStringList());
        const Json saved = window->load_prefs();
        // The identity is stored under the new file's exact name, "twin", and compared as compact
        // JSON text.
        QCOMPARE(QString::fromStdString(saved["rider_identities"]["twin"].dump()),
                 QStringLiteral(R"({"name":"Ann B","number":"77"})"));
        QCOMPARE(window->name_edit->text(), QStringLiteral("Ann B"));
        QCOMPARE(window->number_edit->text(), QStringLiteral("77"));
        assert_all_answered();
    }

    // Another program creates the same name after the check and before the write: its file
    // stays as it made it, and the operation reports the failure.
    void new_setup_never_overwrites_a_file_made_in_a_race()
    {
        SKIP_ON_WINDOWS("named pipes (mkfifo) exist only on POSIX");
        const QString fifo = setup(QStringLiteral("slow template"));
        make_fifo(fifo);
        // Makes the pipe the template, so that reading it stalls the operation between the name
        // check and the write.
        window->current = fifo;
        const QString target = setup(QStringLiteral("Race Day"));
        // Both flags are shared between the test and the second thread, hence atomic: raced says
        // that the other file was written, released tells the thread to give up.
        std::atomic<bool> raced{false};
        std::atomic<bool> released{false};
        // The template is a pipe: the operation has checked the name and is reading the
        // template when the other program strikes.
        std::thread other([&] {
            // On POSIX, opening a pipe for writing blocks until someone opens it for reading. The
            // open therefore returns just when the operation starts to read its template, after
            // the name was found free.
            QFile pipe(fifo);
            if (!pipe.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || released) // waits for the reader
                return;
            // Written before the pipe gets any data, so the file is in place by the time the
            // operation has its template and tries to create the same name.
            write_file(target, "theirs\n");
            raced = true;
            // Also lets the reader go on. A failed write clears the flag, so the test does not
            // pass on a race that never fully took place.
            if (pipe.write("bike=x\n") < 0)
                raced = false;
        });
        seam->dialogs.push_back(type_name(QStringLiteral("Race Day")));
        window->new_setup();
        // Should the operation never have opened the pipe, let the other side go.
        released = true;
        platform::Failure ignored;
        // Opens the reading end without waiting, which wakes a thread still stuck in its open. As
        // released was set first, that thread returns without making the file; if it has already
        // finished, this has no effect on it.
        platform::File::open_read(os_path(fifo), platform::File::Pipes::never_wait, ignored);
        // Comes before every check, because a failing QVERIFY returns from the test, and
        // destroying a thread that was not joined ends the program. The thread also uses locals of
        // this function by reference.
        other.join();
        QVERIFY(raced);
        QCOMPARE(read_file(target), QByteArray("theirs\n"));
        QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Create Failed")});
        QVERIFY(seam->last_message().text.contains(QStringLiteral("Race Day")));
        // A setup that could not be created must not be loaded, as the file under that name
        // belongs to the other program.
        QVERIFY(window->current != std::optional<QString>(target));
        assert_all_answered();
    }

    // ---- importing ----

    void import_keeps_the_bytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // C3 needs a continuation byte after it and 28 is not one, so decoding and encoding the
        // text again would change the bytes. The literal is split because the letter e would
        // otherwise be read as part of the hex escape.
        QTest::newRow("not UTF-8") << QByteArray("bike=\xC3\x28 yz\nname=J\xFF\xFE" "e\n");
        QTest::newRow("CR LF and a byte-order mark") << QByteArray("\xEF\xBB\xBF" "bike=yz\r\nname=Joe\r\n");
        // Only the presence of the key is required: "bike =  " has blanks and no value and is
        // still accepted.
        QTest::newRow("an empty bike value passes") << QByteArray("name=Joe\nbike =  \n");
    }

    void import_keeps_the_bytes()
    {
        QFETCH(QByteArray, bytes);
        const QString picked = home->home + QStringLiteral("/downloads/track day.cfg");
        write_file(picked, bytes);
        age_file(picked);
        // Runs after init built the window, so the import itself has to create the folder before
        // it can write there.
        QDir(setups()).removeRecursively(); // the folder is made when missing
        seam->files.push_back(picked);
        window->import_setup();
        QCOMPARE(seam->message_titles(), QStringList());
        // The chooser must be the first thing shown. Taking it by position is enough, as init
        // cleared the record.
        const ShownDialog chooser = seam->shown.first();
        QCOMPARE(chooser.kind, QStringLiteral("file"));
        QCOMPARE(chooser.title, QStringLiteral("Import MX Simulator Setup"));
        // The recorded text joins the starting folder and the file filter with a bar, so this one
        // comparison covers both.
        QCOMPARE(chooser.text, QDir::homePath() + QStringLiteral(" | All Files (*)"));
        const QString made = setup(QStringLiteral("track day.cfg"));
        const FileTimes times = times_of(made);
        QCOMPARE(times.mtime_ns, AGED.mtime_ns);
        QCOMPARE(times.mode, KEPT_MODE);
        QCOMPARE(read_file(made), bytes);
        QVERIFY(!window->current.has_value());
        // Still the marker from init: an import leaves the status line as it was.
        QCOMPARE(window->status->text(), QStringLiteral("before"));
        assert_all_answered();
    }

    void import_refusals_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // Neither line counts: "Bike" differs in case and "bike_texture" is a longer key.
        QTest::newRow("no bike key") << "home/x/a.txt" << QByteArray("Bike=1\nbike_texture=2\n") << "Invalid Setup"
                                     << "This file has no bike= setting.";
        QTest::newRow("name taken") << "home/x/other.txt" << QByteArray("bike=new\n") << "Already Exists"
                                    << "A setup with that filename already exists.";
        // The empty bytes tell the test not to write, so race.txt keeps the contents that init
        // gave it.
        QTest::newRow("picked from the setups folder itself")
            << "SETUPS/race.txt" << QByteArray() << "Already Exists" << "A setup with that filename already exists.";
        // An empty text means that the message is not compared; only its title is fixed.
        QTest::newRow("a folder") << "home/x" << QByteArray() << "Import Failed" << "";
    }

    void import_refusals()
    {
        QFETCH(QString, picked);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, title);
        QFETCH(QString, text);
        // Only the prefix word is cut and its slash stays: "SETUPS/race.txt" from position 6 is
        // "/race.txt", and "home/x/a.txt" from position 4 is "/x/a.txt".
        const QString path = picked.startsWith(QLatin1String("SETUPS/")) ? setups() + picked.mid(6)
                                                                          : home->home + picked.mid(4);
        if (!bytes.isEmpty())
            write_file(path, bytes);
        else
            QDir().mkpath(home->home + QStringLiteral("/x"));
        const QStringList before = folder_names(setups());
        const QByteArray other = read_file(setup(QStringLiteral("other.txt")));
        seam->files.push_back(path);
        window->import_setup();
        QCOMPARE(seam->message_titles(), QStringList{title});
        if (!text.isEmpty())
            QCOMPARE(seam->last_message().text, text);
        QCOMPARE(folder_names(setups()), before);
        QCOMPARE(read_file(setup(QStringLiteral("other.txt"))), other);
        assert_all_answered();
    }

    // ---- deleting ----

    void delete_leaves_a_backup_of_the_same_bytes()
    {
        // A mark, a CR LF and an invalid byte together, so a backup written through a text
        // conversion would not match.
        const QByteArray bytes = "\xEF\xBB\xBF" "bike=x\r\nname=\xFF\n";
        write_file(setup(QStringLiteral("race.txt")), bytes);
        age_file(setup(QStringLiteral("race.txt")));
        window->prefs["favorites"] = Json::array({"race.txt"});
        window->save_prefs();
        // Taken after save_prefs, so it already holds the favourite that names the setup about to
        // be deleted.
        const QByteArray prefs_before = read_file(locations().PREFS);
        QString description;
        seam->dialogs.push_back([&](QDialog* dialog) {
            SetupActionDialog* d = as_action_dialog(dialog);
            // Confirms only a dialog that is clearly the delete one. Anything else is rejected,
            // and then the empty description and the surviving file fail the checks below.
            if (d->name_field || d->confirm_button->objectName() != QLatin1String("actionDanger") ||
                d->confirm_button->text() != QLatin1String("DELETE SETUP"))
                return int(QDialog::Rejected);
            description = d->description->text();
            d->confirm_button->click();
            return d->result();
        });
        window->delete_setup(setup(QStringLiteral("race.txt")));
        QCOMPARE(dialog_titles(), QStringList{QStringLiteral("Delete Setup")});
        QCOMPARE(description,
                 QStringLiteral("Are you sure you want to delete \"race.txt\"?\nA backup will be created first."));
        QCOMPARE(seam->message_titles(), QStringList());
        QVERIFY(!QFileInfo::exists(setup(QStringLiteral("race.txt"))));
        const QStringList backups = folder_names(locations().BACKUPS);
        QCOMPARE(backups.size(), 1);
        // The backup name is the full file name, three groups of eight, six and six digits, and
        // .bak. The pattern is anchored at both ends, so nothing else may be in it.
        QVERIFY2(QRegularExpression(QStringLiteral(R"(^race\.txt\.\d{8}_\d{6}_\d{6}\.bak$)")).match(backups[0]).hasMatch(),
                 qPrintable(backups[0]));
        const QString backup = locations().BACKUPS + QLatin1Char('/') + backups[0];
        // Read before the backup's bytes are, since reading a file can move its access time, and
        // here that time is compared too.
        const FileTimes times = times_of(backup);
        QCOMPARE(times.mtime_ns, AGED.mtime_ns);
        QCOMPARE(times.atime_ns, AGED.atime_ns);
        QCOMPARE(times.mode, KEPT_MODE);
        QCOMPARE(read_file(backup), bytes);
        // The preferences that name the setup stay as they were.
        QCOMPARE(read_file(locations().PREFS), prefs_before);
        assert_all_answered();
    }

    void delete_without_the_backups_folder_keeps_the_setup()
    {
        // Takes away the place for the backup, so the step that has to come before the removal
        // fails.
        QDir(locations().BACKUPS).removeRecursively();
        seam->dialogs.push_back(press_confirm());
        window->delete_setup(setup(QStringLiteral("race.txt")));
        QCOMPARE(seam->message_titles(), QStringList{QStringLiteral("Delete Failed")});
        QCOMPARE(seam->last_message().icon, int(QMessageBox::Critical));
        // The setup may go only once its backup exists; after a failed backup it must still be
        // there, byte for byte.
        QCOMPARE(read_file(setup(QStringLiteral("race.txt"))), RACE);
        assert_all_answered();
    }

    // The confirmation as a player answers it from the keyboard, the keys entering through its
    // window: Enter keeps the setup wherever the focus is; Space on DELETE SETUP deletes.
    void delete_setup_from_the_keyboard_data()
    {
        QTest::addColumn<int>("tabs");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("Enter as it opens") << 0 << int(Qt::Key_Return) << false;
        QTest::newRow("keypad Enter as it opens") << 0 << int(Qt::Key_Enter) << false;
        // A Qt push button in a dialog normally takes Enter while it has the focus, even if it is
        // not the default at first. This row shows that the red button does not.
        QTest::newRow("Enter on DELETE SETUP") << 1 << int(Qt::Key_Return) << false;
        QTest::newRow("Space on DELETE SETUP") << 1 << int(Qt::Key_Space) << true;
    }

    void delete_setup_from_the_keyboard()
    {
        QFETCH(int, tabs);
        QFETCH(int, key);
        QFETCH(bool, deleted);
        bool seen = false;
        seam->dialogs.push_back([&](QDialog* dialog) {
            dialog->show();
            dialog->activateWindow();
            // Keys sent through the window reach the focused widget only if the window is active.
            // Giving up here leaves seen false, so the test fails instead of passing because
            // nothing was deleted.
            if (!QTest::qWaitForWindowActive(dialog))
                return int(QDialog::Rejected);
            // The native window handle exists only once the dialog has been shown.
            QWindow* handle = dialog->windowHandle();
            for (int i = 0; i < tabs; ++i)
                QTest::keyClick(handle, Qt::Key_Tab);
            // With no tabs there is no button to check, so the flag only notes that the dialog
            // became active. With one tab, the focus must have reached the delete button before
            // the key is sent.
            seen = tabs == 0 || as_action_dialog(dialog)->confirm_button->hasFocus();
            QTest::keyClick(handle, Qt::Key(key));
            // A key that does nothing leaves the dialog open with no answer. It counts as
            // rejected, which is right for the Enter rows whether Enter cancels or is ignored.
            return dialog->isVisible() ? int(QDialog::Rejected) : dialog->result();
        });
        window->delete_setup(setup(QStringLiteral("race.txt")));
        QVERIFY(seen);
        QCOMPARE(!QFileInfo::exists(setup(QStringLiteral("race.txt"))), deleted);
        assert_all_answered();
    }

    void delete_clears_the_editor_only_for_the_loaded_setup_data()
    {
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("the loaded setup") << "race.txt" << true;
        QTest::newRow("another setup") << "other.txt" << false;
    }

    void delete_clears_the_editor_only_for_the_loaded_setup()
    {
        QFETCH(QString, deleted);
        QFETCH(bool, cleared);
        // Stand-in editors of each kind, so the reset by kind shows whatever the pages hold.
        auto* choice = new QComboBox(window.get());
        choice->addItems({QStringLiteral("On"), QStringLiteral("Off")});
        // Picks the second entry, so a reset to the first one would be seen as a change from "Off"
        // to "On".
        choice->setCurrentIndex(1);
        // The window is the parent of all three editors and so deletes them when cleanup resets
        // it; the controls list only refers to them.
        auto* editable = new QComboBox(window.get());
        editable->setEditable(true);
        editable->setCurrentText(QStringLiteral("rmz.png"));
        auto* plain = new QLineEdit(QStringLiteral("text"), window.get());
        window->controls.push_back({QStringLiteral("t_choice"), choice});
        window->controls.push_back({QStringLiteral("t_editable"), editable});
        window->controls.push_back({QStringLiteral("t_plain"), plain});
        window->current = setup(QStringLiteral("race.txt"));
        // Filled with real entries, so that finding it empty afterwards shows that the deletion
        // cleared it.
        window->original = parse_setup_text(QString::fromUtf8(RACE));
        window->selected_label->setText(QStringLiteral("EDITING: race"));
        window->name_edit->setText(QStringLiteral("Ann"));
        window->number_edit->setText(QStringLiteral("7"));

        seam->dialogs.push_back(press_confirm());
        window->delete_setup(setup(deleted));
        QCOMPARE(seam->message_titles(), QStringList());
        QVERIFY(!QFileInfo::exists(setup(deleted)));
        if (cleared) {
            QVERIFY(!window->current.has_value());
            QVERIFY(window->original.empty());
            QCOMPARE(window->selected_label->text(), QStringLiteral("SELECT A SETUP FROM MY SETUPS"));
            QCOMPARE(window->name_edit->text(), QString());
            QCOMPARE(window->number_edit->text(), QString());
            QCOMPARE(choice->currentText(), QStringLiteral("Off")); // a choice list keeps its choice
            QCOMPARE(editable->currentText(), QString());
            QCOMPARE(plain->text(), QString());
            for (const auto& [key, editor] : window->controls) {
                // Looks among the editor's children, since the spin box can be inside a composite
                // editor. Editors without one are passed over.
                if (auto* spin = editor->findChild<QDoubleSpinBox*>()) {
                    // Zero, or the nearest value that the box allows: with a range from 1 to 10
                    // the expected value is 1. An exact comparison works because a box can't hold
                    // a value outside its range.
                    const double zero = std::clamp(0.0, spin->minimum(), spin->maximum());
                    QVERIFY2(spin->value() == zero, qPrintable(key));
                }
            }
        } else {
            // Deleting another setup leaves the loaded path and every field untouched.
            QCOMPARE(window->current, std::optional<QString>(setup(QStringLiteral("race.txt"))));
            QCOMPARE(window->selected_label->text(), QStringLiteral("EDITING: race"));
            QCOMPARE(window->name_edit->text(), QStringLiteral("Ann"));
            QCOMPARE(choice->currentText(), QStringLiteral("Off"));
            QCOMPARE(editable->currentText(), QStringLiteral("rmz.png"));
            QCOMPARE(plain->text(), QStringLiteral("text"));
        }
        assert_all_answered();
    }

    // ---- through the library's own buttons ----

    void the_library_buttons_run_the_operations()
    {
        window->show();
        window->switch_tab(0);
        settle();
        // Finds page buttons by their text, leaving out those on the cards, then lets pending
        // events settle so the next check sees the rebuilt list.
        auto click_toolbar = [&](const QString& text) {
            QPushButton* found = nullptr;
            for (QPushButton* b : window->stack->widget(0)->findChildren<QPushButton*>())
                if (b->text() == text && !qobject_cast<DroppableSetupCard*>(b->parentWidget()))
                    found = b;
            QVERIFY2(found, qPrintable(text));
            QTest::mouseClick(found, Qt::LeftButton);
            settle();
        };

        // Accepts the proposal, so the names checked later are the defaults. The steps build on
        // each other: the copy made here is the one deleted at the end.
        seam->dialogs.push_back(press_confirm());
        QTest::mouseClick(card_button(card_named(*window, QStringLiteral("race.txt")), QStringLiteral("COPY")),
                          Qt::LeftButton);
        settle();
        QVERIFY(card_names(*window).contains(QStringLiteral("race.txt_copy")));
        // The title keeps everything, because "race.txt_copy" does not end in .txt and so has no
        // ending to drop.
        QCOMPARE(card_named(*window, QStringLiteral("race.txt_copy"))->findChild<QLabel*>(QStringLiteral("cardTitle"))->text(),
                 QStringLiteral("race.txt_copy"));

        const QString picked = home->home + QStringLiteral("/enduro.txt");
        write_file(picked, "bike=ktm\n");
        seam->files.push_back(picked);
        click_toolbar(QStringLiteral("IMPORT"));
        QVERIFY(card_names(*window).contains(QStringLiteral("enduro.txt")));

        seam->dialogs.push_back(press_confirm());
        click_toolbar(QStringLiteral("+  NEW SETUP"));
        QVERIFY(card_names(*window).contains(QStringLiteral("New Setup")));

        seam->dialogs.push_back(press_confirm());
        // The card is looked up again rather than kept from the first step, because the list may
        // have been rebuilt since.
        QTest::mouseClick(card_button(card_named(*window, QStringLiteral("race.txt_copy")), QStringLiteral("DELETE")),
                          Qt::LeftButton);
        settle();
        QVERIFY(!card_names(*window).contains(QStringLiteral("race.txt_copy")));
        // Of the four operations, only the deletion leaves a backup.
        QCOMPARE(folder_names(locations().BACKUPS).size(), 1);
        QCOMPARE(seam->message_titles(), QStringList());
        // Three titles for four operations, since the import shows a file chooser and not a
        // dialog. The extra parentheses keep the commas in the list from splitting the macro's
        // arguments.
        QCOMPARE(dialog_titles(),
                 (QStringList{QStringLiteral("Copy Setup"), QStringLiteral("New Setup"), QStringLiteral("Delete Setup")}));
        assert_all_answered();
    }
};

// Supplies the main function with a QApplication, which the widgets need. The .moc file is
// included after it because a class with Q_OBJECT declared in a source file needs its generated
// code in the same unit.
QTEST_MAIN(TestSetupLife)
#include "tst_setup_life.moc"
