/*
 * Makes labels and tool tips that show markup characters as typed.
 */
#include "window/plain_text.h"

#include <QLabel>
#include <QTextDocument>

QLabel* plain_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Set before the text, so that markup is never interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString plain_tool_tip(const QString& text)
{
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}
