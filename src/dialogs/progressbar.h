// A progress bar that keeps the exact single-precision value it was given
// (50.0f, 32.7675f, ...) and shows it rounded. Tests read the exact values.
#pragma once

#include <QProgressBar>

namespace hd::ui {

class ExactProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit ExactProgressBar(QWidget* parent = nullptr);
    void setExactValue(float value);
    float exactValue() const { return exact_; }

signals:
    void exactValueSet(float value);

private:
    float exact_ = 0.0f;
};

}  // namespace hd::ui
