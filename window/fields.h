#pragma once
// Text fields whose bound counts characters (code points), as every length in this program does.

#include <QValidator>

class QLineEdit;

// Keeps a field's text at most `limit` code points long the way a bounded field should: what an
// edit would put past the bound is refused right at the cursor (the end of a paste is dropped),
// the text around it stays, and the cursor stays after what was taken. A text set from outside
// keeps its first `limit` code points.
class CodePointLimit : public QValidator {
    Q_OBJECT
public:
    CodePointLimit(int limit, QObject* parent);
    State validate(QString& input, int& pos) const override;

private:
    int limit_;
};

// Bounds a field to `limit` code points with a CodePointLimit that the field owns.
void limit_code_points(QLineEdit* field, int limit);
