#include "progressbar.h"

#include <cmath>

namespace hd::ui {

ExactProgressBar::ExactProgressBar(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
}

void ExactProgressBar::setExactValue(float value) {
    exact_ = value;
    setValue(static_cast<int>(std::lround(value)));
    emit exactValueSet(value);
}

}  // namespace hd::ui

// The meta-object code compiles here, not in a translation unit of its own.
#include "moc_progressbar.cpp"
