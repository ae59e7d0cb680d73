// The start-up window: the sorted list of the game's archives, the choice of
// one, its whole extraction, and the shared selection state the other windows
// read.
#pragma once

#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

#include "gamesources.h"
#include "progressbar.h"
#include "registry.h"
#include "selection.h"

class QAction;
class QLabel;
class QListWidget;
class QPushButton;

namespace hd::ui {

class FrmMain : public QMainWindow {
    Q_OBJECT
  public:
    // Runs Form_Load: the game folder comes from registry (the system's one in
    // the program, a Wine registry file in tests).
    explicit FrmMain(hd::RegistryBackend& registry, QWidget* parent = nullptr);

    // The shared selection state, read by the editor window.
    hd::Selection state;
    ExactProgressBar* PBprogress = nullptr;

    // Makes the archive selected in List1 the current one; runs whenever the
    // list's selection changes.
    void List1_Click();
    // Opens the editor window modally over this one.
    void cmdEdit_Click();
    // Extracts every resource of the selected archive into a folder of its name.
    void cmdExtract_Click();
    void CmdQuit_Click();
    void MNUabout_Click();

    // The end-of-extraction message.
    void Done();
    // An error message under the title "Error".
    void Errormsg(const QString& Msg);

  private:
    void buildControls();
    void Form_Load(hd::RegistryBackend& registry);
    // Adds an archive name, as the key holds it, at its sorted place.
    void addArchive(const std::string& rawName);
    // The DLCs' archives, after the key's in the list, each by where it lies.
    void addDlcArchives();
    // The raw 8-bit name of the selected entry, or empty.
    std::string listText() const;
    std::shared_ptr<const hd::GameSources> sources_;
    std::vector<hd::DlcArchive> dlcArchives_;
    void setButtons(bool enabled);

    QWidget* Picture1 = nullptr;
    QLabel* Image1 = nullptr;
    QListWidget* List1 = nullptr;
    QPushButton* cmdExtract = nullptr;
    QPushButton* cmdEdit = nullptr;
    QLabel* LblExtract = nullptr;
    QAction* CmdQuit = nullptr;
    QAction* MNUabout = nullptr;
};

}  // namespace hd::ui
