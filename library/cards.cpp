/*
 * Builds the library's setup cards and lets the user reorder them by dragging. A drag handle packs
 * its setup's name into a drag payload of the SETUP_MIME_TYPE format; the card under the pointer
 * checks for that format, lights up, and on a drop passes both names to its callback, which
 * Rigbay::setup_card binds to move_setup. The photo and the buttons likewise call back into Rigbay
 * with the setup's path. The labels shorten long texts to the width they get, so the layout and
 * not the text decides how wide a card is.
 */
#include "library/cards.h"

#include "gamefiles/setupfile.h"
#include "gamefiles/text.h"
#include "window/plain_text.h"
#include "window/rigbay.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

namespace {

// The selector relies on the object name that setup_card gives the card.
const QString HIGHLIGHT_STYLE = QStringLiteral("QFrame#setupCard { border: 2px dashed #168BFA; background-color: #22344A; }");

// Detail values are cut to this many characters; the bike is always shown whole.
constexpr qsizetype DETAIL_CUT = 45;

QPoint rounded(const QPointF& p)
{
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    return {static_cast<int>(std::nearbyint(p.x())), static_cast<int>(std::nearbyint(p.y()))};
}

// The card seen through at 78 percent, for the drag picture.
QPixmap drag_picture(QWidget* card)
{
    const QPixmap snapshot = card->grab();
    QPixmap picture(snapshot.size());
    // The snapshot holds device pixels. Taking over its ratio before painting keeps the picture at
    // the card's size on a high-density screen.
    picture.setDevicePixelRatio(snapshot.devicePixelRatio());
    // A new pixmap has undefined content, which would show through the translucent card.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setOpacity(0.78);
    painter.drawPixmap(0, 0, snapshot);
    painter.end();
    return picture;
}

QString detail_value(const SetupRecord& record, const QString& key)
{
    const QString value = record.value(key);
    // The cut counts code points, so it can't split a surrogate pair.
    return value.isEmpty() ? QStringLiteral("None") : code_point_left(value, DETAIL_CUT);
}

QLabel* named_label(const QString& text, const char* object_name)
{
    QLabel* label = plain_label(text);
    label->setObjectName(QLatin1String(object_name));
    return label;
}

} // namespace

// ---- the drag handle ----

SetupDragHandle::SetupDragHandle(const QString& name, QWidget* parent)
    : QLabel(QStringLiteral("◢"), parent), setup_name(name)
{
    setToolTip(QStringLiteral("Drag to reorder setups"));
    setCursor(Qt::OpenHandCursor);
    setAlignment(Qt::AlignCenter);
    setFixedSize(28, 28);
    setStyleSheet(QStringLiteral("color: #62B6FF; font-size: 20px; font-weight: 900;"));
    _press.reset();
}

void SetupDragHandle::mousePressEvent(QMouseEvent* event)
{
    // Other buttons leave _press as it is, and a move without a recorded press starts no drag.
    if (event->button() == Qt::LeftButton)
        _press = rounded(event->position());
    QLabel::mousePressEvent(event);
}

void SetupDragHandle::mouseReleaseEvent(QMouseEvent* event)
{
    // The release of any button forgets the press, so a later move can't start from an old point.
    _press.reset();
    QLabel::mouseReleaseEvent(event);
}

void SetupDragHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (_press && (event->buttons() & Qt::LeftButton)) {
        const QPoint at = rounded(event->position());
        // The distance is the sum of both axes: with a start distance of 10, a move of 6 across
        // and 4 down is enough.
        if ((at - *_press).manhattanLength() >= QApplication::startDragDistance()) {
            _press.reset(); // one press starts one drag at most
            // The drop redraws the library, which may delete this handle before the drag returns.
            QPointer<SetupDragHandle> alive(this);
            run_drag(at);
            if (!alive)
                return;
            // Takes back the closed hand that run_drag set.
            setCursor(Qt::OpenHandCursor);
        }
    }
    QLabel::mouseMoveEvent(event);
}

void SetupDragHandle::run_drag(const QPoint& at)
{
    auto* drag = new QDrag(this);
    auto* payload = new QMimeData;
    // The name travels as UTF-8, which dropEvent decodes again; the drag owns the payload once it
    // is set.
    payload->setData(QLatin1String(SETUP_MIME_TYPE), setup_name.toUtf8());
    drag->setMimeData(payload);
    if (QWidget* card = parentWidget()) {
        drag->setPixmap(drag_picture(card));
        // The point is converted from the handle's coordinates to the card's, so the picture hangs
        // from the pointer at the spot where the card was grabbed.
        drag->setHotSpot(card->mapFromGlobal(mapToGlobal(at)));
    }
    setCursor(Qt::ClosedHandCursor);
    drag->exec(Qt::MoveAction); // nothing of this handle may be touched after it returns
}

// ---- the card frame ----

DroppableSetupCard::DroppableSetupCard(const QString& name, DropCallback callback, QWidget* parent)
    : QFrame(parent), setup_name(name), on_drop(std::move(callback))
{
    setAcceptDrops(true);
}

void DroppableSetupCard::set_highlight(bool on)
{
    setProperty("dragTarget", on);
    // An empty style sheet hands the look back to the styles the card inherits.
    setStyleSheet(on ? HIGHLIGHT_STYLE : QString());
}

void DroppableSetupCard::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag that isn't accepted on entry brings this card no move or drop events, so foreign
    // drags stop here without a highlight.
    if (!event->mimeData()->hasFormat(QLatin1String(SETUP_MIME_TYPE))) {
        event->ignore();
        return;
    }
    set_highlight(true);
    event->acceptProposedAction();
}

void DroppableSetupCard::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(QLatin1String(SETUP_MIME_TYPE)))
        event->acceptProposedAction();
    else
        event->ignore();
}

void DroppableSetupCard::dragLeaveEvent(QDragLeaveEvent* event)
{
    set_highlight(false);
    QFrame::dragLeaveEvent(event);
}

void DroppableSetupCard::dropEvent(QDropEvent* event)
{
    // Qt sends no leave event after a drop, so the highlight has to be cleared here, before any of
    // the early returns.
    set_highlight(false);
    const QMimeData* mime = event->mimeData();
    if (!mime->hasFormat(QLatin1String(SETUP_MIME_TYPE))) {
        event->ignore();
        return;
    }
    // The byte-order mark isn't skipped, so the name comes out exactly as the handle wrote it.
    // Bytes that aren't valid UTF-8 refuse the drop.
    const std::optional<QString> dragged = decode_utf8_strict(mime->data(QLatin1String(SETUP_MIME_TYPE)), false);
    if (!dragged) {
        event->ignore();
        return;
    }
    // The callback redraws the library; this card is only scheduled for deletion, so it can
    // still accept the drop afterwards.
    if (*dragged != setup_name && on_drop)
        on_drop(*dragged, setup_name);
    // A card dropped on itself is accepted as well, but no callback runs.
    event->acceptProposedAction();
}

// ---- the photo area ----

SetupPhotoLabel::SetupPhotoLabel(std::function<void()> on_press, QWidget* parent)
    : QLabel(parent), on_press_(std::move(on_press))
{
}

void SetupPhotoLabel::mousePressEvent(QMouseEvent* event)
{
    // The press is accepted and not passed on to QLabel, so it ends at the photo. The button isn't
    // checked: any of them triggers the callback.
    event->accept();
    if (on_press_)
        on_press_();
}

// ---- one-line texts ----

namespace {

// More characters than any card can show; the rest is never measured.
constexpr qsizetype MEASURED_UNITS = 1024;
// Together these bound a tool tip to 40 lines of 80 units, 3200 units of the text at most.
constexpr qsizetype TIP_LINE = 80;
constexpr qsizetype TIP_LINES = 40;

// The first n UTF-16 units, never ending inside a surrogate pair.
QStringView head_units(QStringView text, qsizetype n)
{
    if (text.size() <= n)
        return text;
    // Needs n of at least 1. If unit n - 1 opens a pair, the piece is one unit shorter and the
    // whole pair is left for what follows.
    if (text.at(n - 1).isHighSurrogate())
        --n;
    return text.first(n);
}

} // namespace

ElidedLabel::ElidedLabel(const QString& text, const char* object_name, QWidget* parent) : QLabel(parent)
{
    // Plain text keeps a name that looks like markup from being rendered as such.
    setTextFormat(Qt::PlainText);
    setText(text);
    setObjectName(QLatin1String(object_name));
    setContentsMargins(0, 0, 0, 0);
    // The ignored horizontal policy lets the layout give the label whatever width is left, even
    // less than its text needs.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setToolTip(plain_tool_tip(tool_tip_text(text)));
}

QSize ElidedLabel::sizeHint() const
{
    // The full text's width is deliberately not reported, or one long name would ask for a wider
    // card.
    return minimumSizeHint();
}

QSize ElidedLabel::minimumSizeHint() const
{
    // The style sheet's font must be in effect before the metrics are read. The minimum width is
    // that of a single ellipsis.
    ensurePolished();
    const QMargins m = contentsMargins();
    return {fontMetrics().horizontalAdvance(QChar(0x2026)) + m.left() + m.right(),
            fontMetrics().height() + m.top() + m.bottom()};
}

QString ElidedLabel::shown_text() const
{
    const int width = contentsRect().width();
    // Eliding is repeated only when the width, the font or the text has changed, so ordinary
    // repaints reuse the stored result.
    if (width != shown_width_ || font() != shown_font_ || text() != shown_for_) {
        QString head = head_units(text(), MEASURED_UNITS).toString();
        // The ellipsis marks the units dropped before measuring, which elidedText knows nothing
        // about.
        if (head.size() < text().size())
            head += QChar(0x2026);
        shown_ = fontMetrics().elidedText(head, Qt::ElideRight, width);
        shown_width_ = width;
        shown_font_ = font();
        shown_for_ = text();
    }
    return shown_;
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    // Calls QFrame's painting and not QLabel's, which would draw the unshortened text under the
    // elided one.
    QFrame::paintEvent(event);
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(), shown_text(),
                          foregroundRole());
}

ElidedLabel* elided_label(const QString& text, const char* style)
{
    auto* label = new ElidedLabel(text, "");
    label->setStyleSheet(QString::fromUtf8(style));
    return label;
}

QString tool_tip_text(const QString& text)
{
    if (text.size() <= TIP_LINE)
        return text;
    QString tip;
    qsizetype at = 0;
    // Breaks by length and not at words: 200 units give lines of 80, 80 and 40. Each piece has at
    // least 79 units except the last, so the loop moves forward.
    for (qsizetype line = 0; line < TIP_LINES && at < text.size(); ++line) {
        const QStringView piece = head_units(QStringView(text).sliced(at), TIP_LINE);
        if (!tip.isEmpty())
            tip += QLatin1Char('\n');
        tip += piece;
        at += piece.size();
    }
    // Text left over after the last allowed line is marked with an ellipsis.
    if (at < text.size())
        tip += QChar(0x2026);
    return tip;
}

// ---- texts ----

QString setup_title(const QString& file_name)
{
    // "race.txt" and "race.TXT" both give "race". A name that is just ".txt" has its dot at 0 and
    // stays whole, so the title can't become empty by the cut.
    const qsizetype dot = file_name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0 && file_name.mid(dot).toLower() == QLatin1String(".txt"))
        return file_name.left(dot);
    return file_name;
}

QStringList card_detail_lines(const SetupRecord& record)
{
    // The placeholder stands for a missing bike key; a key with an empty value shows as empty,
    // unlike the two lines below, which turn an empty value into "None".
    const QString bike = record.contains(QStringLiteral("bike")) ? record.value(QStringLiteral("bike"))
                                                                  : QStringLiteral("Unknown bike");
    return {QStringLiteral("BIKE:  ") + bike,
            QStringLiteral("GRAPHICS:  ") + detail_value(record, QStringLiteral("bike_texture")),
            QStringLiteral("GEAR:  ") + detail_value(record, QStringLiteral("rider_texture"))};
}

// ---- the card ----

QFrame* Rigbay::setup_card(const QString& path, const SetupRecord& record, bool selected, bool favourite)
{
    const QString name = QFileInfo(path).fileName();
    // The card passes the dragged name first and its own second, the order move_setup is called
    // with.
    auto* card = new DroppableSetupCard(name, [this](const QString& dragged, const QString& own) {
        move_setup(dragged, own);
    });
    card->setObjectName(QStringLiteral("setupCard"));
    card->setProperty("selected", selected);
    card->setMinimumWidth(0);
    card->setMinimumHeight(205);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(19, 19, 19, 19);
    column->setSpacing(16);

    auto* top = new QHBoxLayout;
    top->setSpacing(13);
    // The path is captured by value because the callback runs long after this function has
    // returned.
    auto* photo = new SetupPhotoLabel([this, path] { edit_photo_size(path); });
    photo->setText(QString());
    photo->setFixedSize(122, 96);
    photo->setAlignment(Qt::AlignCenter);
    photo->setObjectName(QStringLiteral("photoThumb"));
    // Photos are looked up by file name, not by full path. An entry that isn't a string counts as
    // no photo.
    const auto stored = photo_paths.find(name.toStdString());
    const QString photo_path = stored != photo_paths.end() && stored->is_string()
                                   ? QString::fromStdString(stored->get<std::string>())
                                   : QString();
    // A photo file that has gone, or that doesn't load as a picture, leaves the area blank but
    // still clickable.
    if (!photo_path.isEmpty() && QFileInfo::exists(photo_path)) {
        const QPixmap picture(photo_path);
        if (!picture.isNull())
            display_setup_photo(photo, picture, name);
    }
    photo->setCursor(Qt::PointingHandCursor);
    top->addWidget(photo);

    auto* details = new QVBoxLayout;
    details->setSpacing(0);
    auto* name_line = new QHBoxLayout;
    name_line->addWidget(new ElidedLabel(setup_title(name), "cardTitle"), 1);
    // The card must be the handle's parent: run_drag takes its drag picture and hot spot from
    // parentWidget().
    name_line->addWidget(new SetupDragHandle(name, card));
    if (selected)
        name_line->addWidget(named_label(QStringLiteral("ACTIVE"), "activeBadge"));
    details->addLayout(name_line);
    details->addSpacing(5);
    for (const QString& text : card_detail_lines(record))
        details->addWidget(new ElidedLabel(text, "cardDetails"));
    // Takes up the spare height, so the name and details stay at the top.
    details->addStretch(1);
    top->addLayout(details, 1);
    column->addLayout(top);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(9);
    const QString small = QStringLiteral("small");
    actions->addWidget(button(favourite ? QStringLiteral("★ SAVED") : QStringLiteral("☆ FAVORITE"),
                              [this, path] { toggle_favorite(path); }, small));
    QPushButton* select = button(selected ? QStringLiteral("ACTIVE") : QStringLiteral("SELECT"),
                                 [this, path] { load_setup(path); }, QStringLiteral("select"));
    // The setup already in use can't be selected again; its button serves as a label.
    select->setEnabled(!selected);
    actions->addWidget(select, 1);
    actions->addWidget(button(QStringLiteral("COPY"), [this, path] { duplicate_setup(path); }, small));
    actions->addWidget(button(QStringLiteral("DELETE"), [this, path] { delete_setup(path); }, small));
    column->addLayout(actions);
    return card;
}
