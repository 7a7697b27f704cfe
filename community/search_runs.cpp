#include "community/search_runs.h"

#include "account/backend.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QWindow>

namespace {

bool is_user_input(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

} // namespace

SearchRuns::SearchRuns(QLineEdit* field, std::function<BackendClient*()> client, std::function<void()> search)
    : QObject(field), field_(field), client_(std::move(client)), search_(std::move(search))
{
    connect(field, &QLineEdit::textChanged, this, &SearchRuns::changed);
}

void SearchRuns::changed()
{
    if (running_)
        return; // the search under way looks at the text again when it returns
    running_ = true;
    // Undone however the searches end.
    struct Gate {
        SearchRuns& runs;
        BackendClient* client;
        Gate(SearchRuns& r, BackendClient* c) : runs(r), client(c)
        {
            if (client)
                client->set_input_while_waiting(true);
            QCoreApplication::instance()->installEventFilter(&runs);
        }
        ~Gate()
        {
            QCoreApplication::instance()->removeEventFilter(&runs);
            if (client)
                client->set_input_while_waiting(false);
            runs.running_ = false;
        }
        Gate(const Gate&) = delete;
        Gate& operator=(const Gate&) = delete;
    } gate(*this, client_());
    QString searched;
    do {
        searched = field_->text();
        search_();
    } while (field_ && field_->text() != searched);
}

bool SearchRuns::eventFilter(QObject* watched, QEvent* event)
{
    // Typing into the field goes on while its search waits; every other input is dropped, the
    // field's own mouse and menu too (a menu opened now would wait inside the search's wait).
    const QEvent::Type type = event->type();
    const bool typing = type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride ||
                        type == QEvent::InputMethod;
    return is_user_input(type) && !(typing && bound_for_field(watched));
}

bool SearchRuns::bound_for_field(const QObject* watched) const
{
    if (!field_)
        return false;
    if (watched == field_)
        return true;
    // A window system's key press reaches the top-level window first, which hands it on to its
    // focus widget: while that is the field, the press is the field's.
    const QWidget* top = field_->window();
    return field_->hasFocus() && top && watched == top->windowHandle();
}
