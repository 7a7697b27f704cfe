#pragma once
// One search field's searches, run one at a time. A change of the text while a search is under
// way starts no search of its own; when the search returns, the newest text is searched once if
// it differs, so the list always ends as the search of the text in the field. While a search
// waits for the backend, the field alone takes typing (key presses sent to it, and those that
// reach its window while it holds the focus): the text grows, nothing else starts.

#include <QObject>
#include <QPointer>
#include <functional>

class BackendClient;
class QLineEdit;

class SearchRuns : public QObject {
public:
    // Owned by the field; client may answer none.
    SearchRuns(QLineEdit* field, std::function<BackendClient*()> client, std::function<void()> search);

    // The field's text changed.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Whether a key event sent to watched ends in the field.
    bool bound_for_field(const QObject* watched) const;
    QPointer<QLineEdit> field_;
    std::function<BackendClient*()> client_;
    std::function<void()> search_;
    bool running_ = false;
};
