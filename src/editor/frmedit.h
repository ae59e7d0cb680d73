// The editor window, Harrowlook: one archive's resources as a list with check
// boxes, the details of the line last changed, the count and total size of the
// checked lines, and the extraction of the checked resources into WorkDir.
#pragma once

#include <QDialog>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "progressbar.h"
#include "selection.h"
#include "tlk.h"
#ifdef HARROWDIG_PICTURES
#include "image.h"
#endif

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;

namespace hd::ui {

class FrmPreview;

class FrmEdit : public QDialog {
    Q_OBJECT
  public:
    // Reads the shared selection state and drives the main window's progress
    // bar while it lists the archive.
    FrmEdit(const hd::Selection& state, ExactProgressBar* mainProgress, QWidget* parent = nullptr);

    // The selection counters: how many lines are checked, and their total size.
    std::int32_t totalfiles() const { return totalfiles_; }
    std::int64_t totalsize() const { return totalsize_; }

  public slots:
    void Cmdextract_Click();
    void MnuClose_Click();
    void MnuSearch_Click();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private slots:
    // Runs once for every change of line item's check state, by the user or
    // by code, after the change; only the list's itemChanged leads here, so
    // the counters always match the checked lines.
    void List1_ItemCheck(int item);

  private:
    void buildControls();
    void Form_Load();
    void onItemChanged(QListWidgetItem* changed);
    bool isItems() const;
#ifdef HARROWDIG_PICTURES
  public:
    // Opens (or updates) the picture preview with line item.
    void showPreview(int item);
    FrmPreview* preview() const {
        return preview_;
    }

  private:
    FrmPreview* preview_ = nullptr;
    hd::Resolver resolve_;  // what pictures point at, found in the game
#endif

    // The string table the game reads (a DLC's or the player's language's),
    // found at the first item name shown.
    const hd::TlkFile& stringTable();
    std::optional<hd::TlkFile> tlk_;

    const hd::Selection& state_;
    ExactProgressBar* mainProgress_;

    std::int32_t totalfiles_ = 0;
    // Wider than the sizes it sums, so that no selection can overflow it.
    std::int64_t totalsize_ = 0;
    // Per line: the game text NAME.EXT, the check state ItemCheck last saw,
    // and the size it counted when the line was checked.
    std::vector<std::string> lineText_;
    std::vector<std::uint16_t> lineType_;  // the resource type of each line
    std::vector<bool> seenChecked_;
    std::vector<std::int64_t> countedSize_;

    QMenuBar* menuBar_;
    QAction* MnuClose;
    QMenu* MnuEdit;
    QAction* MnuSearch;
    QLabel* Lblfilename;
    QLabel* Label2;
    QListWidget* List1;
    QGroupBox* FraFileinfo;
    QLineEdit* txtfilesize;
    QLineEdit* txtnbfile;
    QGroupBox* Fraselected;
    QLineEdit* txttotalfiles;
    QLineEdit* txttotalsize;
    QLabel* LblName;
    QLineEdit* Txtname;
    QLineEdit* txtfileselected;
    QLineEdit* txtaddress;
    QLineEdit* txtsize;
    QPlainTextEdit* txtinfo;
    QPushButton* Cmdextract;
    ExactProgressBar* PBbar1;
    QStatusBar* StatusBar1;
};

}  // namespace hd::ui
