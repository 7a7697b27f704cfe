#pragma once
// The pieces of a setup card: the drag handle that starts a reorder, the card frame that takes
// a dropped setup, the photo area, and the texts a card shows.

#include <QFont>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class SetupRecord;

// What a dragged setup carries: its file name as UTF-8.
inline constexpr const char* SETUP_MIME_TYPE = "application/x-rigbay-setup";

// The "◢" in a card's title row; the only place a setup drag starts.
class SetupDragHandle : public QLabel {
    Q_OBJECT
public:
    explicit SetupDragHandle(const QString& name, QWidget* parent = nullptr);

    QString setup_name;
    std::optional<QPoint> _press; // where the left button went down; none when no drag is pending

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void run_drag(const QPoint& at);
};

// The frame of a setup card: highlights while a setup hovers over it and reports a drop of
// another setup as (dragged name, own name).
class DroppableSetupCard : public QFrame {
    Q_OBJECT
public:
    using DropCallback = std::function<void(const QString& dragged, const QString& own)>;
    DroppableSetupCard(const QString& name, DropCallback callback, QWidget* parent = nullptr);

    QString setup_name;
    DropCallback on_drop;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void set_highlight(bool on);
};

// A card's photo area: any press runs the handler and goes no further.
class SetupPhotoLabel : public QLabel {
    Q_OBJECT
public:
    explicit SetupPhotoLabel(std::function<void()> on_press, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    std::function<void()> on_press_;
};

// A one-line text cut with "…" to the label's width; text() keeps the whole text and the tool
// tip shows it. Its width follows its place, never its text, so a long name can't widen a card.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    ElidedLabel(const QString& text, const char* object_name, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The text as painted at the present width.
    QString shown_text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    mutable QString shown_;
    mutable QString shown_for_; // the text shown_ was cut from
    mutable int shown_width_ = -1;
    mutable QFont shown_font_;
};

// An ElidedLabel with a style sheet of its own.
ElidedLabel* elided_label(const QString& text, const char* style);

// A tool tip for a text of any length: the text itself, broken into lines that fit a screen
// and cut after a few thousand characters, so that hovering a huge value can't stall.
QString tool_tip_text(const QString& text);

// A setup's title: the file name without a ".txt" suffix (any letter case), else the whole name.
QString setup_title(const QString& file_name);

// The card's three detail lines (BIKE, GRAPHICS, GEAR) for a setup record.
QStringList card_detail_lines(const SetupRecord& record);

// Where a picture of this size lands in an area of that size at a zoom in percent (clamped to
// 40..300): it covers the area from 100 up and fits inside below; centred, so a larger picture
// is cropped evenly.
QRect photo_rect(const QSize& area, const QSize& picture, int zoom);
