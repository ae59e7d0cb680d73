// The About window: the program's title and version, what it does, who makes
// it and where to write, and the terms under which it is passed on.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace hd::ui {

// The program's title: the main window's caption and the About window's heading.
inline constexpr char kProgramTitle[] = "Harrowdig";

class frmAbout : public QDialog {
    Q_OBJECT
  public:
    explicit frmAbout(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void Form_Load();

    QLabel* lblTitle = nullptr;
    QLabel* lblVersion = nullptr;
    QPushButton* cmdOK = nullptr;
};

}  // namespace hd::ui
