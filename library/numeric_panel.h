#pragma once
// The numeric field editor: a 0-1000 slider coupled both ways to a two-decimal spin box.

#include "gamefiles/tables.h"

#include <QWidget>
#include <optional>

class QDoubleSpinBox;
class QSlider;

class NumericPanel : public QWidget {
    Q_OBJECT
public:
    explicit NumericPanel(QWidget* parent = nullptr);

    QSlider* slider = nullptr;
    QDoubleSpinBox* spin = nullptr;
    std::optional<Range> limits; // none for a field without limits
};
