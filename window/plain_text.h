#pragma once
// Text that this program did not write (backend rows, other players' files and names, error
// texts) is shown as it is. Qt takes a label's or tool tip's text for rich text as soon as it
// looks like markup, and rich text loads the pictures it names (local files, pipes, network
// paths) on the spot; every widget that shows such text is made through these.

#include <QString>

class QLabel;
class QWidget;

// A label that shows its text as plain text, whatever it holds.
QLabel* plain_label(const QString& text = QString(), QWidget* parent = nullptr);

// A tool tip that shows the text literally. A tool tip has no plain format of its own, so the
// characters are escaped inside a paragraph that keeps spaces and line breaks; no text stays
// no tool tip.
QString plain_tool_tip(const QString& text);
