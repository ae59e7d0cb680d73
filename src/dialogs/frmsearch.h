// The Search window: criteria for finding a resource of the chosen archive by
// name or by address. It only gathers them; nothing performs a search.
#pragma once

#include <QDialog>
#include <QString>

class QButtonGroup;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace hd::ui {

// The character code a key press types into a text box, as the program's
// KeyPress handlers take it: printable characters their Windows-1252 code,
// Backspace 8, Enter 13, Escape 27, Ctrl+A to Ctrl+Z 1 to 26 (Ctrl+V 22,
// Ctrl+X 24). -1 for keys that type nothing (arrows, Delete, Home, ...).
int keyAscii(const QKeyEvent& event);

class FrmSearch : public QDialog {
    Q_OBJECT
  public:
    // targetfile: the chosen archive's base name, shown in the frame caption.
    explicit FrmSearch(const QString& targetfile, QWidget* parent = nullptr);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private slots:
    void Option1_Click(int Index);
    void txtaddec_Change();
    void txtadhex_Change();
    void Cmdexit_Click();

  private:
    void txtaddec_KeyPress(int KeyAscii);
    void txtadhex_KeyPress(int KeyAscii);
    // The Change of an address field: a refused key takes back the last character.
    void takeBackRefused(QLineEdit* field, bool& flag);

    bool flagdec = false;  // a key refused by txtaddec waits for its next Change
    bool flaghex = false;  // the same for txtadhex

    QGroupBox* FraCritere;
    QLabel* Label1;
    QLabel* Label3;
    QRadioButton* Option1_0;
    QRadioButton* Option1_1;
    QButtonGroup* Option1;
    QLineEdit* txtnamesearch;
    QLineEdit* txtaddec;
    QLabel* Label2;
    QLabel* Label4;
    QLineEdit* txtadhex;
    QLabel* Label5;
    QPushButton* cmdsearch;
    QPushButton* Cmdexit;
};

}  // namespace hd::ui
