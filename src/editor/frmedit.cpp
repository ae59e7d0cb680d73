#include "frmedit.h"

namespace hd::ui {

FrmEdit::FrmEdit(const hd::Selection& state, ExactProgressBar* mainProgress, QWidget* parent)
    : QDialog(parent), state_(state), mainProgress_(mainProgress) {
    setObjectName("FrmEdit");
    setWindowTitle("Harrowlook");
}

}  // namespace hd::ui
