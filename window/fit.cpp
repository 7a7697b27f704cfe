/*
 * Refits layouts, lists and labels as their widgets change, through event filters that are
 * children of the widget they watch and so end with it. The layout helpers register a callback
 * with on_resize, which measures the host at each resize and touches the layout only when the
 * outcome differs. Nothing is arranged at registration: the layout stays as built until the host's
 * next resize. Layouts are held through QPointer, because one can be deleted while its host lives
 * on.
 */
#include "window/fit.h"

#include <QBoxLayout>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QListView>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>

namespace {

// Side by side when the host holds the row's items at their minimum widths, else stacked.
void arrange_row(QWidget* host, QBoxLayout* row)
{
    int needed = 0;
    int items = 0;
    for (int i = 0; i < row->count(); ++i) {
        // Hidden widgets and plain spacers count as empty, so they add neither width nor a gap.
        QLayoutItem* item = row->itemAt(i);
        if (item->isEmpty())
            continue;
        needed += item->minimumSize().width();
        ++items;
    }
    // Items of 200 and 150 with a spacing of 10 need 360; with 20 of margin on each side that is
    // 400, so a host 400 wide keeps them side by side and one of 399 stacks them. The max keeps a
    // row with nothing visible from subtracting a gap.
    needed += row->spacing() * std::max(0, items - 1);
    // The row may sit some widgets deep inside the one measured: add their margins.
    for (QWidget* w = row->parentWidget(); w; w = w == host ? nullptr : w->parentWidget())
        if (QLayout* outer = w->layout()) {
            const QMargins m = outer->contentsMargins();
            needed += m.left() + m.right();
        }
    const auto direction = host->width() >= needed ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (row->direction() == direction)
        return;
    row->setDirection(direction);
    // A hidden page does not lay itself out again: drop the sizes its layouts keep, so that the
    // page around it does not go on reserving the width of the old direction.
    for (QObject* l = row; qobject_cast<QLayout*>(l); l = l->parent())
        static_cast<QLayout*>(l)->invalidate();
    // The loop ends at the widget the layouts belong to; this tells the layout around that widget
    // that its size hints have changed.
    if (QWidget* own = row->parentWidget())
        own->updateGeometry();
}

// Calls back when the watched widget receives one of the events.
class EventWatcher : public QObject {
public:
    EventWatcher(QWidget* watched, QList<QEvent::Type> types, std::function<void()> callback)
        : QObject(watched), types_(std::move(types)), callback_(std::move(callback))
    {
        watched->installEventFilter(this);
    }

protected:
    // Runs before the widget's own handler, and the base class returns false, so the event still
    // reaches the widget.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (types_.contains(event->type()))
            callback_();
        return QObject::eventFilter(watched, event);
    }

private:
    QList<QEvent::Type> types_;
    std::function<void()> callback_;
};

// Rows as wide as the list, whatever their text: the view then cuts the text with "…".
class ListWideRows : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // A width of 1 keeps long text from widening the list's contents; only the height comes
        // from the real hint.
        return {1, QStyledItemDelegate::sizeHint(option, index).height()};
    }
};

// Keeps a list at least `rows` rows high as its font or style changes.
class RowsFloor : public QObject {
public:
    RowsFloor(QListView* list, int rows) : QObject(list), list_(list), rows_(rows)
    {
        list->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == list_ && (event->type() == QEvent::Polish || event->type() == QEvent::FontChange ||
                                 event->type() == QEvent::StyleChange || event->type() == QEvent::Show))
            apply();
        return QObject::eventFilter(watched, event);
    }

private:
    void apply()
    {
        // sizeHintForRow gives -1 for an empty list, so the font decides: a font height of 16
        // makes a row of 24. Five such rows with a spacing of 2 and a frame of 1 on each side give
        // 5 * 26 + 2 = 132.
        const int row = std::max(list_->sizeHintForRow(0), list_->fontMetrics().height() + 8);
        const int frame = list_->height() - list_->viewport()->height();
        list_->setMinimumHeight(rows_ * (row + list_->spacing()) + std::max(frame, 2 * list_->frameWidth()));
    }

    QListView* list_;
    int rows_;
};

} // namespace

void on_resize(QWidget* watched, std::function<void()> callback)
{
    new EventWatcher(watched, {QEvent::Resize}, std::move(callback));
}

// max_columns must be at least 1, since positions are worked out by dividing by the column count.
// The widgets are kept as plain pointers, so they must live as long as the host can be resized.
void flow_in_grid(QWidget* host, QGridLayout* grid, const QWidgetList& widgets, int max_columns)
{
    const QPointer<QGridLayout> guarded(grid);
    on_resize(host, [host, guarded, widgets, max_columns] {
        if (!guarded)
            return;
        const QMargins m = host->layout() ? host->layout()->contentsMargins() : QMargins();
        const int room = host->width() - m.left() - m.right();
        int widest = 0;
        for (QWidget* w : widgets)
            widest = std::max(widest, w->minimumSizeHint().width());
        const int spacing = std::max(0, guarded->horizontalSpacing());
        int columns = max_columns;
        // With max_columns 3, a widest of 200, a spacing of 10 and a room of 450, three columns
        // need 620 and two need 410, so two are used. One column is the floor, even where it does
        // not fit.
        while (columns > 1 && columns * widest + (columns - 1) * spacing > room)
            --columns;
        bool placed = true;
        for (int i = 0; i < widgets.size() && placed; ++i) {
            int row = -1, column = -1, span_r = 0, span_c = 0;
            // A widget not yet in the grid keeps row -1, which matches no cell and so forces a
            // placing.
            const int at = guarded->indexOf(widgets[i]);
            if (at >= 0)
                guarded->getItemPosition(at, &row, &column, &span_r, &span_c);
            placed = row == i / columns && column == i % columns;
        }
        if (placed)
            return;
        // All are taken out before any is added, so no widget keeps its old cell. removeWidget
        // neither deletes nor hides them.
        for (QWidget* w : widgets)
            guarded->removeWidget(w);
        for (int i = 0; i < widgets.size(); ++i)
            guarded->addWidget(widgets[i], i / columns, i % columns);
    });
}

void fit_rows_to_width(QListView* list, int rows)
{
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setTextElideMode(Qt::ElideRight);
    // The view does not own its delegate, so the list is made its parent. It is set before
    // RowsFloor, whose constructor already measures a row through it.
    list->setItemDelegate(new ListWideRows(list));
    new RowsFloor(list, rows);
}

void stack_when_narrow(QWidget* host, QBoxLayout* row)
{
    const QPointer<QBoxLayout> guarded(row);
    on_resize(host, [host, guarded] {
        if (guarded)
            arrange_row(host, guarded);
    });
}

// The roomy values are read here, so the layout must have its normal margins and spacing before
// this call; values set later are overwritten at the next resize.
void tighten_when_short(QWidget* host, QBoxLayout* layout, int below, const QMargins& tight_margins, int tight_spacing)
{
    const QPointer<QBoxLayout> guarded(layout);
    const QMargins roomy_margins = layout->contentsMargins();
    const int roomy_spacing = layout->spacing();
    on_resize(host, [host, guarded, below, tight_margins, tight_spacing, roomy_margins, roomy_spacing] {
        if (!guarded)
            return;
        const bool tight = host->height() < below;
        const QMargins margins = tight ? tight_margins : roomy_margins;
        const int spacing = tight ? tight_spacing : roomy_spacing;
        if (guarded->contentsMargins() != margins)
            guarded->setContentsMargins(margins);
        if (guarded->spacing() != spacing)
            guarded->setSpacing(spacing);
    });
}

// run must be above zero, as it divides. With a run of 3, "abcdef" gets one break, after "c"; "abc
// def" gets none, because a space or the text's end already follows.
QString with_break_chances(const QString& text, int run)
{
    QString out;
    out.reserve(text.size() + text.size() / run);
    int in_run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        out += c;
        if (c.isSpace()) {
            in_run = 0;
            continue;
        }
        if (c.isHighSurrogate())
            continue; // counted with its low half
        if (++in_run == run && i + 1 < text.size() && !text.at(i + 1).isSpace()) {
            out += QChar(0x200B);
            in_run = 0;
        }
    }
    return out;
}

void keep_wrapped_text_whole(QLabel* label)
{
    // Its text may change without a resize: a paint after the change catches that too.
    new EventWatcher(label, {QEvent::Resize, QEvent::Show, QEvent::Paint}, [label] {
        // heightForWidth is negative where height does not depend on width. Comparing for
        // inequality lets the label shrink again after a shorter text, and stops the paint that
        // follows a change from setting the height once more.
        const int needed = label->heightForWidth(label->width());
        if (needed > 0 && label->minimumHeight() != needed)
            label->setMinimumHeight(needed);
    });
}

void scroll_page_to_top(QWidget* page)
{
    if (auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("pageScroll")))
        scroll->verticalScrollBar()->setValue(0);
}

void scroll_vertically_only(QScrollArea* area)
{
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content must already be set on the area, else only the scroll bar changes. Ignored takes
    // the content's width hints out of the reckoning, while its vertical policy stays as it was.
    if (QWidget* content = area->widget()) {
        QSizePolicy policy = content->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        content->setSizePolicy(policy);
    }
}
