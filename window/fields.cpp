#include "window/fields.h"

#include "gamefiles/text.h"

#include <QLineEdit>
#include <algorithm>

CodePointLimit::CodePointLimit(int limit, QObject* parent)
    : QValidator(parent), limit_(limit)
{
}

QValidator::State CodePointLimit::validate(QString& input, int& pos) const
{
    qsizetype excess = code_point_count(input) - limit_;
    if (excess <= 0)
        return Acceptable;
    // An edit inserts just before the cursor: take the excess back from there, whole code
    // points only, so no surrogate half is left behind.
    qsizetype start = pos;
    while (excess > 0 && start > 0) {
        --start;
        if (start > 0 && input.at(start).isLowSurrogate() && input.at(start - 1).isHighSurrogate())
            --start;
        --excess;
    }
    input.remove(start, pos - start);
    pos = int(start);
    // Nothing left before the cursor to take: the text came whole from outside; keep its start.
    if (excess > 0)
        input = code_point_left(input, limit_);
    pos = std::min(pos, int(input.size()));
    return Acceptable;
}

void limit_code_points(QLineEdit* field, int limit)
{
    field->setValidator(new CodePointLimit(limit, field));
}
