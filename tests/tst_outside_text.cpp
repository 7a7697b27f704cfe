#include "account/backend.h"
#include "backend_fixture.h"
#include "community/community_rules.h"
#include "library/cards.h"
#include "testkit.h"
#include "window/dialogs.h"
#include "window/plain_text.h"
#include "window/rigbay.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

using Json = nlohmann::ordered_json;

namespace {

const QString ADDRESS = QStringLiteral("https://rigbay.test");
const QString EMAIL = QStringLiteral("rider@example.com");
const QString PASSWORD = QStringLiteral("secret pw");
constexpr int PICTURE_SIDE = 1000;
// Payloads name the picture and the pipe relative to the working folder, where rich text looks
// for them: short enough for a gamertag, which is shown within 24 characters.
const QString PICTURE = QStringLiteral("p.png");
const QString PIPE = QStringLiteral("pipe");

// What a widget holds, and what Qt makes of it on screen.
struct Seen {
    QString held;  // the widget's own text
    QString shown; // the characters it displays
    int height = 0; // its size hint's height; 0 where it has none of its own
};

// A text as Qt displays it in that format: rich text is parsed, and what an element stands for
// (a picture, a link's target) leaves its markup behind.
QString as_displayed(const QString& text, Qt::TextFormat format)
{
    // AutoText is parsed only when Qt's own guess says the text looks like markup, as a label
    // would do. "<b>bold</b>" then comes back as "bold", which no longer equals the held text.
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

Seen seen_label(const QLabel* label)
{
    return {label->text(), as_displayed(label->text(), label->textFormat()), label->sizeHint().height()};
}

Seen seen_message_box(const QMessageBox* box)
{
    return seen_label(box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")));
}

// Message boxes of every icon, as the real seam makes them.
const QMap<QString, QMessageBox::Icon> BOX_ICONS = {{QStringLiteral("box without an icon"), QMessageBox::NoIcon},
                                                   {QStringLiteral("information box"), QMessageBox::Information},
                                                   {QStringLiteral("warning box"), QMessageBox::Warning},
                                                   {QStringLiteral("critical box"), QMessageBox::Critical},
                                                   {QStringLiteral("question box"), QMessageBox::Question}};

// A tool tip has no format of its own: Qt decides by its look.
Seen seen_tool_tip(const QLabel* label)
{
    // The expected tip is derived from the label's text, while the displayed one is read from the
    // tip really set, so the two come from different sources. Height 0 passes the height check.
    return {tool_tip_text(label->text()), as_displayed(label->toolTip(), Qt::AutoText), 0};
}

// A list item's text is drawn as plain text by the list's own delegate; a tool tip of its own
// would be read like any other.
Seen seen_item(const QListWidget* list, int row)
{
    const QString text = list->item(row)->text();
    const QString tip = list->item(row)->data(Qt::ToolTipRole).toString();
    // Without a tip there is nothing Qt could parse, so the row's own text stands for both sides.
    return {text, tip.isEmpty() ? text : as_displayed(tip, Qt::AutoText), 0};
}

// The label below root whose text starts the same as the payload.
QLabel* label_holding(QWidget* root, const QString& payload)
{
    // Only the first 20 characters are looked for, because a widget may cut the text: a gamertag
    // is kept to 24. The match may sit anywhere in the label, as the bike line puts "BIKE  /  " in
    // front of it.
    for (QLabel* label : root->findChildren<QLabel*>())
        if (label->text().contains(payload.left(20)))
            return label;
    return nullptr;
}

// A GIF of PICTURE_SIDE × PICTURE_SIDE pixels in 34 bytes (two colours, one frame whose data
// ends at once): as a data address it fits a title's 80 characters.
QByteArray tiny_tall_gif()
{
    const char side[] = {char(PICTURE_SIDE & 0xff), char(PICTURE_SIDE >> 8)};
    const QByteArray size = QByteArray(side, 2) + QByteArray(side, 2);
    return "GIF89a" + size + QByteArray("\x80\0\0\0\0\0\xff\xff\xff,\0\0\0\0", 14) + size +
           QByteArray("\0\x02\x01\x2c\0;", 6);
}

QByteArray picture_png()
{
    // One bit per pixel and a single colour keep the PNG small, so it also fits into a data URL.
    QImage picture(PICTURE_SIDE, PICTURE_SIDE, QImage::Format_Mono);
    picture.fill(1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer has to be open for writing before save; what is written lands in bytes.
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Every widget that shows text from outside (backend rows, other players' files, error texts)
// shows its characters as they are: no markup is read, no picture it names is opened.
class TestOutsideText : public QObject, BackendFixture<> {
    Q_OBJECT

    QString user_id;
    QString other_id;
    QString picture;
    QString folder_before;

    Rigbay& open_signed_in()
    {
        open_window();
        window->sb = std::make_unique<BackendClient>(ADDRESS, backend->key);
        window->sb->sign_in_with_password(EMAIL, PASSWORD);
        window->load_online_profile();
        // An empty id counts as a mismatch too. It aborts with qFatal because QVERIFY returns
        // without a value, which a function returning a reference can't do.
        if (window->online_user_id != std::optional<QString>(user_id))
            qFatal("the stand-in did not sign the window in");
        seam->shown.clear();
        return *window;
    }

    // The row belongs to the second account and is public, so the signed-in user meets it as
    // another player's profile.
    void seed_other(const QString& gamertag, const QString& bio)
    {
        backend->seed(QStringLiteral("profiles"), Json{{"id", other_id.toStdString()},
                                                       {"gamertag", gamertag.toStdString()},
                                                       {"bio", bio.toStdString()},
                                                       {"is_public", true}});
    }

    // The row holds only the owner's id. The uploader name on the card comes from the gamertag
    // given to seed_other, so both rows are needed.
    void seed_mod(const QString& title)
    {
        backend->seed(QStringLiteral("community_mods"), Json{{"user_id", other_id.toStdString()},
                                                             {"title", title.toStdString()},
                                                             {"category", "Bike Skin"},
                                                             {"download_url", "https://example.com/skin.zip"},
                                                             {"status", "approved"}});
    }

    static QString payload_named(const QString& name)
    {
        if (name == QLatin1String("local picture"))
            return QStringLiteral("<img src=\"%1\">").arg(PICTURE);
        if (name == QLatin1String("named pipe"))
            return QStringLiteral("<img src=\"%1\">").arg(PIPE);
        if (name == QLatin1String("data picture"))
            return QStringLiteral("<img src=\"data:;base64,%1\">")
                .arg(QString::fromLatin1(tiny_tall_gif().toBase64()));
        if (name == QLatin1String("link"))
            return QStringLiteral("<a href=\"x\">click</a>");
        return QStringLiteral("<b>bold</b>");
    }

    // A gamertag is shown within 24 characters: too few for any picture given as data.
    static bool shows_a_gamertag(const QString& widget)
    {
        return widget == QLatin1String("mod card uploader") || widget == QLatin1String("directory line") ||
               widget == QLatin1String("profile gamertag");
    }

    // Puts the payload where the widget takes its text from, opens the window there and reads
    // the widget.
    Seen seen_in(const QString& widget, const QString& payload)
    {
        if (widget == QLatin1String("setup card title") || widget == QLatin1String("setup card bike")) {
            const bool title = widget.endsWith(QLatin1String("title"));
            backend->seed(QStringLiteral("community_setups"),
                          Json{{"user_id", other_id.toStdString()},
                               {"title", title ? payload.toStdString() : "Race"},
                               {"bike_model", title ? "rm-z450" : payload.toStdString()},
                               {"setup_data", {{"bike", "rm-z450"}}},
                               {"status", "approved"}});
            open_signed_in().show_community_view(QStringLiteral("setups"));
            QWidget* card = window->community_setup_list->itemWidget(window->community_setup_list->item(0));
            return seen_label(label_holding(card, payload));
        }
        if (widget.startsWith(QLatin1String("mod card"))) {
            const bool title = widget.endsWith(QLatin1String("title"));
            seed_other(title ? QStringLiteral("Other_Rider") : payload, QString());
            seed_mod(title ? payload : QStringLiteral("A skin"));
            open_signed_in().show_community_mods();
            QWidget* card = window->mod_results->itemWidget(window->mod_results->item(0));
            return seen_label(label_holding(card, payload));
        }
        if (widget == QLatin1String("directory line")) {
            seed_other(payload, payload);
            open_signed_in().show_community_view(QStringLiteral("directory"));
            for (int row = 0; row < window->profile_results->count(); ++row)
                if (window->profile_results->item(row)->text().contains(payload.left(20)))
                    return seen_item(window->profile_results, row);
            return {};
        }
        if (widget.startsWith(QLatin1String("profile"))) {
            seed_other(payload, payload);
            open_signed_in().open_player_profile(other_id);
            return seen_label(widget.endsWith(QLatin1String("bio")) ? window->profile_display_bio
                                                                    : window->profile_name);
        }
        if (widget == QLatin1String("record card")) {
            write_file(home->where().DATA + QStringLiteral("/community_preview.json"),
                       QByteArray::fromStdString(
                           Json::array({{{"title", payload.toStdString()}, {"category", "Supercross"}}}).dump()));
            open_window();
            return seen_label(label_holding(window->community_list->itemAt(0)->widget(), payload));
        }
        if (widget == QLatin1String("installed setup tool tip")) {
            write_file(home->where().SETUPS + QStringLiteral("/theirs.txt"), "bike=" + payload.toUtf8() + "\n");
            open_window();
            QCoreApplication::processEvents();
            return seen_tool_tip(label_holding(window->library_body, QStringLiteral("BIKE:  ") + payload));
        }
        if (widget == QLatin1String("the seam's own box")) {
            // The box the real seam runs, read while it waits for its answer.
            Seen seen;
            QTimer::singleShot(0, [&seen] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box)
                    qFatal("the seam showed no message box");
                seen = seen_message_box(box);
                box->done(QMessageBox::Ok);
            });
            UiSeam().message(nullptr, QMessageBox::Warning, QStringLiteral("Sign In Failed"), payload);
            return seen;
        }
        // A message box with a backend's error text, as the real seam makes it.
        const std::unique_ptr<QMessageBox> box(make_message_box(nullptr, BOX_ICONS.value(widget),
                                                                QStringLiteral("Mods unavailable"), payload,
                                                                QMessageBox::Ok, QMessageBox::NoButton));
        box->show();
        QCoreApplication::processEvents();
        return seen_message_box(box.get());
    }

private slots:
    void init()
    {
        start(false);
        user_id = backend->add_user(EMAIL, PASSWORD);
        other_id = backend->add_user(QStringLiteral("other@example.com"), QStringLiteral("other pw"));
        picture = home->root + QLatin1Char('/') + PICTURE;
        write_file(picture, picture_png());
#ifndef Q_OS_WIN // named pipes in the file system exist only there
        make_fifo(home->root + QLatin1Char('/') + PIPE);
#endif
        folder_before = QDir::currentPath();
        QDir::setCurrent(home->root);
    }

    void cleanup()
    {
        QDir::setCurrent(folder_before); // a folder in use can't be removed on Windows
        finish();
    }

    void shown_as_text_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("payload");
        QStringList widgets = {
            QStringLiteral("setup card title"), QStringLiteral("setup card bike"),
            QStringLiteral("mod card title"),   QStringLiteral("mod card uploader"),
            QStringLiteral("directory line"),   QStringLiteral("profile gamertag"),
            QStringLiteral("profile bio"),      QStringLiteral("record card"),
            QStringLiteral("installed setup tool tip")};
        widgets += BOX_ICONS.keys();
        widgets += QStringLiteral("the seam's own box");
        const QStringList payloads = {QStringLiteral("local picture"), QStringLiteral("named pipe"),
                                      QStringLiteral("data picture"), QStringLiteral("link"),
                                      QStringLiteral("bold")};
        for (const QString& w : widgets)
            for (const QString& p : payloads)
                if (!(shows_a_gamertag(w) && p == QLatin1String("data picture")))
                    QTest::newRow(qPrintable(w + QStringLiteral(" / ") + p)) << w << p;
    }

    void shown_as_text()
    {
        QFETCH(QString, widget);
        QFETCH(QString, payload);
#ifdef Q_OS_WIN
        if (payload == QLatin1String("named pipe"))
            QSKIP("named pipes in the file system exist only on POSIX");
#endif
        const QString text = payload_named(payload);
        const QDateTime read_before = QFileInfo(picture).lastRead();
        const Seen seen = seen_in(widget, text);
        // The whole payload, so that the row shows what it names and not a cut-off piece of it
        // (a long unbroken run gets invisible break chances, which add no character).
        QVERIFY2(QString(seen.held).remove(QChar(0x200B)).contains(text), qPrintable(seen.held.left(200)));
        QCOMPARE(seen.shown, seen.held);
        QVERIFY2(seen.height < PICTURE_SIDE / 4, qPrintable(QString::number(seen.height)));
        QCOMPARE(QFileInfo(picture).lastRead(), read_before);
    }

    void a_tool_tip_without_text_stays_none()
    {
        // Qt shows no tip for an empty text, so nothing may be wrapped around it. QString compares
        // null and empty as equal.
        QCOMPARE(plain_tool_tip(QString()), QString());
    }

    // A page's heading and subtitle are plain text whatever a caller passes them, and so is the
    // community page's title, which is such a heading.
    void page_headings_are_plain_text_data()
    {
        QTest::addColumn<QString>("payload");
        for (const char* p : {"local picture", "data picture", "link", "bold"})
            QTest::newRow(p) << QString::fromLatin1(p);
    }

    void page_headings_are_plain_text()
    {
        QFETCH(QString, payload);
        const QString text = payload_named(payload);
        open_window();
        const QDateTime read_before = QFileInfo(picture).lastRead();
        const auto [page, body] = window->editor_page(text, text);
        const std::unique_ptr<QWidget> owned(page);
        page->show();
        QCoreApplication::processEvents();
        for (const char* name : {"pageTitle", "subtitle"}) {
            const Seen seen = seen_label(page->findChild<QLabel*>(QLatin1String(name)));
            QCOMPARE(seen.held, text);
            QCOMPARE(seen.shown, text);
            QVERIFY2(seen.height < PICTURE_SIDE / 4, qPrintable(QString::number(seen.height)));
        }
        QCOMPARE(QFileInfo(picture).lastRead(), read_before);
        QCOMPARE(window->community_page_title->textFormat(), Qt::PlainText);
        QCOMPARE(window->community_page_subtitle->textFormat(), Qt::PlainText);
    }

    // ---- bounds ----

    void texts_are_cut_at_characters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("shown");
        // This character takes two QChars, so three of them are 6 QChars but still within a limit
        // of 3.
        const QString flag = QStringLiteral("\U0001F3C1");
        QTest::newRow("within") << QStringLiteral("abc") << 3 << QStringLiteral("abc");
        // The ellipsis comes on top of the limit: three characters are kept and "…" is the fourth.
        QTest::newRow("one over") << QStringLiteral("abcd") << 3 << QStringLiteral("abc\u2026");
        QTest::newRow("empty") << QString() << 3 << QString();
        QTest::newRow("pairs count once") << flag.repeated(3) << 3 << flag.repeated(3);
        // Four characters in 6 QChars. A cut after 3 QChars would leave half a pair; the right one
        // keeps "ab" and one whole flag.
        QTest::newRow("never inside a pair") << QStringLiteral("ab") + flag.repeated(2) << 3
                                             << QStringLiteral("ab") + flag + QStringLiteral("\u2026");
    }

    void texts_are_cut_at_characters()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, shown);
        QCOMPARE(shown_within(text, limit), shown);
    }

    // What the publishing side can't write is shown cut to what it can, with "…".
    void a_row_is_shown_within_its_bounds_data()
    {
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("piece");
        QTest::addColumn<int>("times");
        QTest::addColumn<QString>("shown"); // N stands for the piece N times over, then "…"
        const QString x = QStringLiteral("x");
        QTest::newRow("a title of 80") << "setup card title" << x << 80 << "80";
        QTest::newRow("a title of 81") << "setup card title" << x << 81 << "80…";
        QTest::newRow("a bike of a million") << "setup card bike" << x << 1000000 << "BIKE  /  512…";
        QTest::newRow("a mod title of a million") << "mod card title" << x << 1000000 << "80…";
        QTest::newRow("an uploader of 25") << "mod card uploader" << x << 25 << "BIKE SKIN  •  UPLOADED BY 24…";
        // The same text is gamertag and bio here: the first is cut to 24 with an ellipsis, the
        // second to 70 without one.
        QTest::newRow("a directory line") << "directory line" << x << 1000000 << "24…  •  70";
        QTest::newRow("a gamertag of 24") << "profile gamertag" << x << 24 << "24";
        QTest::newRow("a gamertag of 25") << "profile gamertag" << x << 25 << "24…";
        QTest::newRow("a bio of 300") << "profile bio" << x << 300 << "300";
        QTest::newRow("a bio of a million") << "profile bio" << x << 1000000 << "300…";
        // 301 pairs are 602 QChars, yet only one character too many, so 300 whole flags remain.
        QTest::newRow("a bio of pairs") << "profile bio" << QStringLiteral("\U0001F3C1") << 301 << "300…";
    }

    void a_row_is_shown_within_its_bounds()
    {
        QFETCH(QString, widget);
        QFETCH(QString, piece);
        QFETCH(int, times);
        QFETCH(QString, shown);
        QString expected = shown;
        // Matches a number before "…", before two spaces or at the end; the lookahead leaves what
        // follows in place.
        static const QRegularExpression count(QStringLiteral("\\d+(?=…|$|  )"));
        for (QRegularExpressionMatchIterator it = count.globalMatch(shown); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // Positions in shown no longer fit expected once a number has grown into its run, so
            // each is found again by its text. In "24…  •  70" the 24 becomes 24 pieces first,
            // then 70 is looked up. This relies on the piece containing no digits.
            expected.replace(expected.indexOf(m.captured()), m.capturedLength(), piece.repeated(m.captured().toInt()));
        }
        const Seen seen = seen_in(widget, piece.repeated(times));
        // A long unbroken run gets invisible break chances so that it wraps; they add no character.
        QCOMPARE(QString(seen.held).remove(QChar(0x200B)), expected);
    }

    // A hostile backend's answer longer than the request's limit builds no more than the limit.
    void a_list_shows_no_more_rows_than_it_asked_for_data()
    {
        QTest::addColumn<QString>("list");
        QTest::newRow("public setups") << "setups";
        QTest::newRow("skins and gear") << "mods";
        QTest::newRow("player directory") << "directory";
        QTest::newRow("a profile's setups") << "profile";
    }

    void a_list_shows_no_more_rows_than_it_asked_for()
    {
        QFETCH(QString, list);
        seed_other(QStringLiteral("Other_Rider"), QString());
        // Each row carries the columns of all three tables, so one body can answer for whichever
        // list is tested.
        Json rows = Json::array();
        for (int i = 0; i < 150; ++i)
            rows.push_back({{"id", "row-" + std::to_string(i)}, {"title", "Title " + std::to_string(i)},
                            {"gamertag", "rider_" + std::to_string(i)}, {"bike_model", "rm-z450"},
                            {"category", "Bike Skin"}, {"user_id", other_id.toStdString()},
                            {"download_url", "https://example.com/x"}, {"status", "approved"}});
        open_signed_in();
        const QString table = list == QLatin1String("mods")        ? QStringLiteral("community_mods")
                              : list == QLatin1String("directory") ? QStringLiteral("profiles")
                                                                   : QStringLiteral("community_setups");
        // With status 200 this is no error but a replaced answer. It is injected after signing in,
        // so the sign-in and the loading of the user's own profile run against the ordinary
        // backend.
        BackendStandIn::Fault answer;
        answer.method = QStringLiteral("GET");
        answer.status = 200;
        answer.body = QByteArray::fromStdString(rows.dump());
        backend->inject(QStringLiteral("/rest/v1/") + table, answer);
        QListWidget* shown = nullptr;
        if (list == QLatin1String("mods")) {
            window->show_community_mods();
            shown = window->mod_results;
        } else if (list == QLatin1String("profile")) {
            window->open_player_profile(other_id);
            shown = window->profile_setup_list;
        } else {
            window->show_community_view(list);
            shown = list == QLatin1String("setups") ? window->community_setup_list : window->profile_results;
        }
        // 150 rows were sent, so a list that trusted the answer's length would hold 50 too many.
        QCOMPARE(shown->count(), 100);
    }
};

// The generated moc file has to be included after the class, because Q_OBJECT is used in a source
// file and not in a header.
QTEST_MAIN(TestOutsideText)
#include "tst_outside_text.moc"
