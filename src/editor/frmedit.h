// The editor window, Harrowlook.
#pragma once

#include <QDialog>

#include "progressbar.h"
#include "selection.h"

namespace hd::ui {

class FrmEdit : public QDialog {
    Q_OBJECT
public:
    // Reads the shared selection state and drives the main window's progress
    // bar while it lists the archive.
    FrmEdit(const hd::Selection& state, ExactProgressBar* mainProgress, QWidget* parent = nullptr);

private:
    const hd::Selection& state_;
    ExactProgressBar* mainProgress_;
};

}  // namespace hd::ui
