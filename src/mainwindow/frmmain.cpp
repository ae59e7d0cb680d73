#include "frmmain.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "artwork.h"
#include "controls.h"
#include "extract.h"
#include "frmabout.h"
#include "frmedit.h"
#include "keyfile.h"
#include "probes.h"
#include "seam.h"
#include "text.h"

namespace hd::ui {
namespace {

// Places and sizes in pixels at 96 dpi; Qt scales them on denser screens.
// The window's outer size is 294 x 383: Windows' fixed single border and
// caption leave 288 pixels across for the menu bar and the controls, and the
// controls reach down to the progress bar's lower edge at 337.
constexpr int kClientWidth = 288;
constexpr int kClientHeight = 340;
const QRect kPicture1(0, 0, 297, 385);
const QRect kImage1(52, 40, 192, 27);
const QRect kList1(48, 72, 201, 148);
const QRect kCmdExtract(48, 224, 81, 25);
const QRect kCmdEdit(168, 224, 81, 25);
const QRect kLblExtract(48, 256, 201, 57);
const QRect kPBprogress(40, 320, 217, 17);

constexpr int kRawName = Qt::UserRole;
// A DLC's archive: its number in dlcArchives_.
constexpr int kDlcArchive = Qt::UserRole + 1;

QFont listFont() {
    // Debian's Liberation Serif stands in for Times New Roman with the same
    // metrics, on Linux and where Windows lacks it (Wine); fontconfig falls
    // back further when neither is there.
    QFont font("Times New Roman");
    font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif")});
    font.setPointSizeF(15.75);
    font.setBold(true);
    return font;
}

// The archive list keeps one entry selected at all times: a Ctrl+click on the
// selected entry or a click below the last one leaves the selection as it is,
// as the Windows list box does.
class ArchiveList : public QListWidget {
  public:
    using QListWidget::QListWidget;

  protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override {
        if (!index.isValid()) return QItemSelectionModel::NoUpdate;
        const auto command = QListWidget::selectionCommand(index, event);
        if (command == QItemSelectionModel::NoUpdate) return command;
        return QItemSelectionModel::ClearAndSelect;
    }
};

// A picture box: paints its picture behind the controls it holds.
class PictureBox : public QWidget {
  public:
    PictureBox(QPixmap picture, QWidget* parent) : QWidget(parent), picture_(std::move(picture)) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.drawPixmap(0, 0, picture_);
    }

  private:
    QPixmap picture_;
};

}  // namespace

FrmMain::FrmMain(hd::RegistryBackend& registry, QWidget* parent) : QMainWindow(parent) {
    buildControls();
    Form_Load(registry);
}

void FrmMain::buildControls() {
    setObjectName("FrmMain");
    setWindowTitle(kProgramTitle);
    setWindowIcon(programIcon());
    // A fixed border with a minimize button and no maximize button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);

    CmdQuit = menuBar()->addAction("Quit");
    CmdQuit->setObjectName("CmdQuit");
    connect(CmdQuit, &QAction::triggered, this, [this] { CmdQuit_Click(); });
    MNUabout = menuBar()->addAction("About");
    MNUabout->setObjectName("MNUabout");
    connect(MNUabout, &QAction::triggered, this, [this] { MNUabout_Click(); });

    auto* client = new QWidget(this);
    client->setObjectName("client");
    client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(client);

    Picture1 = new PictureBox(backgroundPicture(kPicture1.size()), client);
    Picture1->setObjectName("Picture1");
    Picture1->setGeometry(kPicture1);

    Image1 = new QLabel(Picture1);
    Image1->setObjectName("Image1");
    Image1->setGeometry(kImage1);
    Image1->setPixmap(bannerPicture(kImage1.size()));
    Image1->setToolTip("Baldur's Gate is a trademark of TSR inc.");

    List1 = new ArchiveList(Picture1);
    List1->setObjectName("List1");
    List1->setGeometry(kList1);
    List1->setFont(listFont());
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    List1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(List1, &QListWidget::currentRowChanged, this, [this] { List1_Click(); });

    cmdExtract = new CommandButton("Extract", Picture1);
    cmdExtract->setObjectName("cmdExtract");
    cmdExtract->setGeometry(kCmdExtract);
    cmdExtract->setFont(listFont());
    connect(cmdExtract, &QPushButton::clicked, this, [this] { cmdExtract_Click(); });

    cmdEdit = new CommandButton("Edit", Picture1);
    cmdEdit->setObjectName("cmdEdit");
    cmdEdit->setGeometry(kCmdEdit);
    cmdEdit->setFont(listFont());
    connect(cmdEdit, &QPushButton::clicked, this, [this] { cmdEdit_Click(); });
    setButtons(false);

    // An empty white box that nothing writes.
    LblExtract = new QLabel(Picture1);
    LblExtract->setObjectName("LblExtract");
    LblExtract->setGeometry(kLblExtract);
    LblExtract->setFrameStyle(QFrame::Box | QFrame::Plain);
    LblExtract->setAutoFillBackground(true);
    QPalette white = LblExtract->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    LblExtract->setPalette(white);

    // The progress bar lies outside the picture box, in front of it.
    PBprogress = new ExactProgressBar(client);
    PBprogress->setObjectName("PBprogress");
    PBprogress->setGeometry(kPBprogress);
    PBprogress->raise();

    // The menu bar takes the height the window's layout gives it: its height
    // for the client's width, which Windows' style makes a pixel more than its
    // size hint (that cut the client's last row).
    const int bar = menuBar()->heightForWidth(kClientWidth);
    setFixedSize(kClientWidth, kClientHeight + (bar > 0 ? bar : menuBar()->sizeHint().height()));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void FrmMain::Form_Load(hd::RegistryBackend& registry) {
    // No value leaves BGpath empty: the key is then looked for in the current folder.
    state.BGpath = hd::findGamePath(registry);
    const std::string key = state.keyPath();
    if (hd::fileexist(key)) {
        auto names = hd::listarchives(hd::mapToHost(key));
        if (names) {
            for (const auto& name : *names)
                addArchive(name);
        } else {
            Errormsg("The game's key file could not be read.\r\n" + errorText(names.error()));
        }
        addDlcArchives();
    }
    // Selecting the last entry runs List1_Click, which chooses that archive. On
    // an empty list the selection stays at none and nothing runs.
    List1->setCurrentRow(List1->count() - 1);
}

void FrmMain::addArchive(const std::string& rawName) {
    // Sorted ignoring letter case, as the Windows list box sorts its entries
    // (the command-line tool's archives share the order); a name goes behind
    // the names that compare equal to it.
    int lo = 0;
    int hi = List1->count();
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        const QByteArray other = List1->item(mid)->data(kRawName).toByteArray();
        if (!hd::listOrderLess(rawName, std::string_view(other.constData(), other.size())))
            lo = mid + 1;
        else
            hi = mid;
    }
    auto* item = new QListWidgetItem(fromGame(rawName));
    item->setData(kRawName, QByteArray::fromStdString(rawName));
    List1->insertItem(lo, item);
}

void FrmMain::addDlcArchives() {
    hd::GameOptions options;
    options.bgpath = state.BGpath;
    auto found = hd::findGameSources(options);
    if (!found) return;
    sources_ = std::make_shared<const hd::GameSources>(std::move(*found));
    // A zip taken for a DLC that cannot be read is left out of the list, and
    // the user is told which and why.
    if (!sources_->passedOver.empty()) {
        QString text = QStringLiteral("A DLC could not be read and is left out of the list.");
        for (const hd::Error& e : sources_->passedOver)
            text += QStringLiteral("\r\n") + errorText(e);
        message(this, text, QStringLiteral("Warning"), Icon::Warning);
    }
    dlcArchives_ = hd::dlcArchives(*sources_);
    for (std::size_t k = 0; k < dlcArchives_.size(); ++k) {
        auto* item = new QListWidgetItem(QString::fromStdString(dlcArchives_[k].where));
        item->setData(kDlcArchive, static_cast<int>(k));
        List1->addItem(item);
    }
}

std::string FrmMain::listText() const {
    const QListWidgetItem* item = List1->currentItem();
    if (!item) return {};
    const QVariant raw = item->data(kRawName);
    return raw.isValid() ? raw.toByteArray().toStdString() : toGame(item->text());
}

void FrmMain::setButtons(bool enabled) {
    cmdExtract->setEnabled(enabled);
    cmdEdit->setEnabled(enabled);
}

void FrmMain::List1_Click() {
    // The entry chosen shows as selected before any message about it: the
    // list moves its current entry before it selects it.
    if (QListWidgetItem* current = List1->currentItem()) {
        List1->setCurrentItem(current, QItemSelectionModel::ClearAndSelect);
        if (List1->isVisible()) List1->viewport()->repaint();
    }
    const std::string text = listText();
    state.targetdir = hd::targetdirFor(text);
    setButtons(true);
    if (hd::isRefusedArchive(text)) {
        setButtons(false);
        message(this, "This BIFF file will not extract properly in this version.", "Cannot Extract",
                Icon::Warning);
    }
    const QListWidgetItem* item = List1->currentItem();
    const QVariant dlc = item ? item->data(kDlcArchive) : QVariant();
    if (dlc.isValid()) {
        // An archive inside a DLC's zip: read in place, named by the DLC's key.
        const auto& archive = dlcArchives_[static_cast<std::size_t>(dlc.toInt())];
        if (auto chosen = hd::chooseDlcArchive(state, *sources_, archive); !chosen) {
            setButtons(false);
            message(this,
                    "The archive " + QString::fromStdString(archive.where) +
                        " cannot be read:\r\n" + errorText(chosen.error()),
                    "Archive not readable", Icon::Error);
        }
        return;
    }
    if (auto chosen = hd::chooseArchive(state, text); !chosen) {
        setButtons(false);
        if (text.size() >= 4 && !hd::isMissing(chosen.error())) {
            // On disk but not readable as an archive: say which file and why.
            message(this,
                    "The archive " + fromGame(text) + " cannot be read:\r\n" +
                        errorText(chosen.error()),
                    "Archive not readable", Icon::Error);
            return;
        }
        message(this,
                "This BIFF file is not on your hard drive,\r\n"
                "please copy it from CDROM to the appropriate\r\n"
                "folder (either the DATA or MOVIES folder).",
                "FILE NOT ON HARD DRIVE!", Icon::Warning);
    }
}

void FrmMain::cmdEdit_Click() {
    FrmEdit editor(state, PBprogress, this);
    editor.exec();
}

void FrmMain::cmdExtract_Click() {
    if (state.targetfile.empty()) {
        Errormsg("Select a file");
        return;
    }
    hd::PassCallbacks callbacks;
    callbacks.progress = [this](float value) { PBprogress->setExactValue(value); };
    // Draws the window at once, but no more often than a screen shows a new
    // frame: a repaint per entry would cost more than the entry's copy. Other
    // input waits until the pass is over.
    RepaintThrottle throttle;
    callbacks.repaint = [this, &throttle] {
        if (throttle.due()) repaint();
    };
    auto pass = hd::extractArchive(state, callbacks);
    repaint();  // the last state, whenever the last frame was
    if (!pass) {
        if (PBprogress->exactValue() != 0.0f) PBprogress->setExactValue(0.0f);
        seam().beep();
        message(this,
                "The extraction of " + fromGame(state.targetfile) + " stopped:\r\n" +
                    errorText(pass.error()) + "\r\nThe files written before it are kept.",
                "Extraction stopped", Icon::Error);
        return;
    }
    Done();
}

void FrmMain::CmdQuit_Click() {
    if (askYesNo(this, "Are you sure you want to quit ?", "Exit Program")) seam().endProgram(0);
}

void FrmMain::MNUabout_Click() {
    frmAbout about(this);
    about.exec();
}

void FrmMain::Done() {
    seam().beep();
    message(this, "              Done !", "End of Extraction", Icon::Information);
}

void FrmMain::Errormsg(const QString& Msg) {
    seam().beep();
    message(this, Msg, "Error", Icon::Error);
}

}  // namespace hd::ui

// The meta-object code compiles here, not in a translation unit of its own.
#include "moc_frmmain.cpp"
