#pragma once
// The numeric field editor: a 0-1000 slider coupled both ways to a two-decimal spin box.

#include "gamefiles/tables.h"

#include <QString>
#include <QWidget>
#include <optional>

class QDoubleSpinBox;
class QSlider;

// A value text read as a number: a point as decimal separator, white space around it and an
// exponent allowed. Text that is no finite number gives none.
std::optional<double> read_number(const QString& text);

// The slider position that stands for value v on the scale [scale_min, scale_max]: ties go to the
// even position, and a value off the scale is held at the nearer end (0 or 1000).
int slider_position(double v, double scale_min, double scale_max);

// The value that slider position p stands for on the scale [scale_min, scale_max].
double slider_value(int p, double scale_min, double scale_max);

class NumericPanel : public QWidget {
    Q_OBJECT
public:
    // A panel with the given range, or without one (spin range -1000000 to 1000000, adaptive scale).
    explicit NumericPanel(std::optional<Range> range = std::nullopt, QWidget* parent = nullptr);

    QSlider* slider = nullptr;
    QDoubleSpinBox* spin = nullptr;
    std::optional<Range> limits; // none for a field without limits
    double scale_min = 0;        // the value of slider position 0
    double scale_max = 100;      // the value of slider position 1000
    // True once the player changed the value (typing, the arrows, the wheel, the slider) since
    // the program last put one in. A save keeps an untouched field's text from the file.
    bool edited = false;

    // The couplings: spin box to slider (without echo), and slider to spin box.
    void update_slider(double value);
    void update_spin(int position);
    // Puts the slider at the spin box's value, whatever the notifications' state.
    void place_slider();
    // Puts a value in as the program, not the player: the spin box rounds and holds it, the
    // slider follows, and the panel counts as untouched.
    void put_value(double value);

private:
    bool putting_ = false;
};
