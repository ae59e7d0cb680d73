#include "frmedit.h"

#include <QAction>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "controls.h"
#include "details.h"
#ifdef HARROWDIG_PICTURES
#include "frmpreview.h"
#include "gameresolver.h"
#include "picture.h"
#include "resource.h"
#include "textres.h"
#endif
#include "extract.h"
#include "frmsearch.h"
#include "gamesources.h"
#include "hostfs.h"
#include "seam.h"
#include "text.h"
#include "tlk.h"

namespace hd::ui {
namespace {

template <typename W>
W* placed(W* w, const char* name, int left, int top, int width, int height) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(left, top, width, height);
    return w;
}

QLabel* label(QWidget* parent, const char* name, const char* text, int left, int top, int width,
              int height) {
    return placed(new QLabel(QString::fromLatin1(text), parent), name, left, top, width, height);
}

// A text box drawn as the toolkit's flat, button-coloured field.
QLineEdit* flatField(QLineEdit* f, bool readOnly, QPalette::ColorRole background) {
    f->setFrame(false);
    f->setReadOnly(readOnly);
    QPalette p = f->palette();
    p.setColor(QPalette::Base, p.color(background));
    f->setPalette(p);
    return f;
}

// The form's font, MS Sans Serif at the given size: the labels' places are
// measured for it. Liberation Sans has Arial's metrics, the nearest to MS Sans
// Serif on Linux.
QFont formFont(double points) {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans")});
    font.setPointSizeF(points);
    return font;
}

// Sets a text box's text showing its start, as a Windows text box does when
// its text is set from code; Qt's puts the caret at the end.
void setBoxText(QLineEdit* box, const QString& text) {
    box->setText(text);
    box->setCursorPosition(0);
}

// The resource list. Until the user has clicked into it or typed in it, it
// shows no current line: Qt would give the first line the focus frame as the
// window opens.
class ResourceList : public QListWidget {
  public:
    using QListWidget::QListWidget;

  protected:
    void focusInEvent(QFocusEvent* event) override {
        QListWidget::focusInEvent(event);
        if (!touched_) selectionModel()->clearCurrentIndex();
    }
    void mousePressEvent(QMouseEvent* event) override {
        touched_ = true;
        QListWidget::mousePressEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        touched_ = true;
        QListWidget::keyPressEvent(event);
    }

  private:
    bool touched_ = false;
};

QString decimalText(long long n) {
    return QString::fromStdString(hd::decimal(n));
}

// Sets a progress bar's exact value and draws it at once when its shown value
// moves, since the passes do not return to the event loop until they end.
void showProgress(ExactProgressBar* bar, float value) {
    if (!bar) return;
    const int before = bar->value();
    bar->setExactValue(value);
    if (bar->value() != before) bar->repaint();
}

}  // namespace

FrmEdit::FrmEdit(const hd::Selection& state, ExactProgressBar* mainProgress, QWidget* parent)
    : QDialog(parent), state_(state), mainProgress_(mainProgress) {
    setObjectName(QStringLiteral("FrmEdit"));
    setWindowTitle(QStringLiteral("Harrowlook"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    // The form's own font, which the controls take unless they name another.
    setFont(formFont(8));
    buildControls();
    Form_Load();
}

void FrmEdit::buildControls() {
    menuBar_ = new QMenuBar(this);
    MnuClose = menuBar_->addAction(QStringLiteral("Exit Harrowlook"));
    MnuClose->setObjectName(QStringLiteral("MnuClose"));
    MnuEdit = menuBar_->addMenu(QStringLiteral("Edit"));
    MnuEdit->setObjectName(QStringLiteral("MnuEdit"));
    // The Edit menu is part of the layout but never shown or enabled.
    MnuEdit->menuAction()->setVisible(false);
    MnuEdit->menuAction()->setEnabled(false);
    MnuEdit->setEnabled(false);
    MnuSearch = MnuEdit->addAction(QStringLiteral("Search"));
    MnuSearch->setObjectName(QStringLiteral("MnuSearch"));
    connect(MnuClose, &QAction::triggered, this, &FrmEdit::MnuClose_Click);
    connect(MnuSearch, &QAction::triggered, this, &FrmEdit::MnuSearch_Click);

    // The window's client area below the menu bar, 317 x 406, with every
    // control at its place; controls in a frame are placed within it.
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(317, 406);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar_);
    layout->addWidget(client);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    Lblfilename = label(client, "Lblfilename", "File selected name", 8, 8, 145, 25);
    Lblfilename->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Lblfilename->setAlignment(Qt::AlignCenter);
    Lblfilename->setFont(formFont(12));
    Label2 = label(client, "Label2", "Filenames", 8, 56, 153, 17);
    Label2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Label2->setAlignment(Qt::AlignCenter);
    List1 = placed(new ResourceList(client), "List1", 8, 72, 153, 259);
    List1->setSortingEnabled(false);
    List1->setFont(QFont(QStringLiteral("Arial"), 9));

    FraFileinfo =
        placed(new Frame(QStringLiteral("Filename Infos"), client), "FraFileinfo", 168, 8, 145, 89);
    label(FraFileinfo, "Label6", "Size : ", 16, 24, 97, 25);
    txtfilesize = flatField(placed(new QLineEdit(FraFileinfo), "txtfilesize", 64, 22, 65, 19), true,
                            QPalette::Button);
    label(FraFileinfo, "Label7", "Nb Files :", 16, 56, 97, 17);
    txtnbfile = flatField(placed(new QLineEdit(FraFileinfo), "txtnbfile", 64, 56, 65, 19), true,
                          QPalette::Button);

    Fraselected = placed(new Frame(QStringLiteral("Selection Infos"), client), "Fraselected", 168,
                         104, 145, 273);
    label(Fraselected, "Label5", "Nb of selected files", 24, 16, 97, 17);
    txttotalfiles = placed(new QLineEdit(Fraselected), "txttotalfiles", 32, 32, 73, 19);
    txttotalfiles->setReadOnly(true);
    label(Fraselected, "Label8", "Total Size :", 8, 56, 129, 17);
    txttotalsize = flatField(placed(new QLineEdit(Fraselected), "txttotalsize", 64, 56, 73, 13),
                             true, QPalette::Button);
    auto* line = placed(new QFrame(Fraselected), "Line1", 0, 72, 144, 1);
    line->setFrameShape(QFrame::HLine);
    LblName = label(Fraselected, "LblName", "Name :", 8, 80, 41, 17);
    Txtname = flatField(placed(new QLineEdit(Fraselected), "Txtname", 48, 80, 89, 19), false,
                        QPalette::Window);
    label(Fraselected, "Label1", "File :", 8, 104, 129, 25);
    txtfileselected =
        flatField(placed(new QLineEdit(Fraselected), "txtfileselected", 32, 104, 105, 19), true,
                  QPalette::Button);
    label(Fraselected, "Label3", "Address :", 8, 128, 129, 17);
    txtaddress = flatField(placed(new QLineEdit(Fraselected), "txtaddress", 56, 128, 81, 19), false,
                           QPalette::Button);
    label(Fraselected, "Label4", "Size :", 8, 152, 129, 17);
    txtsize = flatField(placed(new QLineEdit(Fraselected), "txtsize", 56, 152, 81, 19), false,
                        QPalette::Button);
    txtinfo = placed(new QPlainTextEdit(Fraselected), "txtinfo", 8, 176, 129, 89);
    txtinfo->setReadOnly(true);
    // A text box without scroll bars: its lines wrap at its width.
    txtinfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txtinfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    {
        QPalette p = txtinfo->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Button));
        txtinfo->setPalette(p);
    }
    // The labels lie under the fields that share their row.
    for (auto* w : {Txtname, txtfileselected, txtaddress, txtsize, txttotalsize})
        w->raise();

    Cmdextract = placed(new CommandButton(QStringLiteral("Extract"), client), "Cmdextract", 24, 344,
                        113, 25);
    connect(Cmdextract, &QPushButton::clicked, this, &FrmEdit::Cmdextract_Click);

    StatusBar1 = placed(new QStatusBar(client), "StatusBar1", 0, 381, 317, 25);
    StatusBar1->setSizeGripEnabled(false);
    PBbar1 = placed(new ExactProgressBar(client), "PBbar1", 104, 384, 201, 17);
    PBbar1->raise();  // drawn over the status bar it sits on
}

bool FrmEdit::isItems() const {
    return hd::isItemArchive(state_);
}

void FrmEdit::Form_Load() {
    LblName->hide();
    Txtname->hide();
    Lblfilename->setText(fromGame(state_.targetfile));
    // A DLC's archive lies inside its zip: its size is its entry's.
    auto length = state_.dlcEntry
                      ? hd::Result<std::int64_t>(static_cast<std::int64_t>(state_.dlcEntry->size))
                      : hd::fileLength(hd::mapToHost(state_.archivePath()));
    setBoxText(txtfilesize, length ? decimalText(*length) : QString());
    setBoxText(txtnbfile, decimalText(state_.nbfile_2));
    FraFileinfo->setTitle(fromGame(state_.targetfile + " Infos"));
    totalfiles_ = 0;
    totalsize_ = 0;
    setBoxText(txttotalfiles, QStringLiteral("0"));

    // Line k stands for entry k: every line is appended in table order and
    // none is ever inserted, removed or sorted.
    hd::Listing listing =
        hd::listEntries(state_, [this](float v) { showProgress(mainProgress_, v); });
    for (const hd::ListedEntry& e : listing.entries) {
        lineText_.push_back(e.text());
        lineType_.push_back(e.tileset ? std::uint16_t{1003}
                                      : static_cast<std::uint16_t>(e.entry.restype));
        auto* item = new QListWidgetItem(fromGame(lineText_.back()));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        List1->addItem(item);
    }
    seenChecked_.assign(lineText_.size(), false);
    countedSize_.assign(lineText_.size(), 0);
    connect(List1, &QListWidget::itemChanged, this, &FrmEdit::onItemChanged);
#ifdef HARROWDIG_PICTURES
    connect(List1, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { showPreview(List1->row(item)); });
#endif

    seam().beep();
    if (listing.error) {
        // The lines read so far stay listed; the user learns why the rest are missing.
        message(this, errorText(*listing.error), QStringLiteral("Harrowlook"), Icon::Warning);
    }
    if (isItems()) {
        LblName->show();
        Txtname->show();
    }
}

#ifdef HARROWDIG_PICTURES
void FrmEdit::showPreview(int item) {
    if (item < 0 || item >= static_cast<int>(lineText_.size())) return;
    if (!preview_) {
        // A window of its own beside Harrowlook, kept and updated by later
        // double clicks; Harrowlook's own layout does not change.
        preview_ = new FrmPreview(this);
        preview_->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    const std::uint16_t type = lineType_[static_cast<std::size_t>(item)];
    const std::string& text = lineText_[static_cast<std::size_t>(item)];
    if (!FrmPreview::previews(type)) {
        preview_->setWindowTitle(QStringLiteral("Harrowlook preview - ") + fromGame(text));
        preview_->showNote(fromGame(text) + QStringLiteral(" is not a picture."));
    } else if (auto bytes = hd::readListedBytes(state_, item); !bytes) {
        preview_->showNote(errorText(bytes.error()));
    } else {
        // One resolver for the window's life: the game's index is built once.
        if (!resolve_) resolve_ = hd::gameResolver(state_.BGpath);
        preview_->showResource(text, type, *bytes, resolve_);
    }
    preview_->show();
    preview_->raise();
}
#endif

void FrmEdit::onItemChanged(QListWidgetItem* changed) {
    // itemChanged also reports changes of text or flags, and the check state
    // may be set to the value it holds: only a real change of the check box
    // runs ItemCheck, once, and a change made while ItemCheck runs (nested)
    // still gets its own run.
    const int row = List1->row(changed);
    if (row < 0 || static_cast<std::size_t>(row) >= seenChecked_.size()) return;
    const bool checked = changed->checkState() == Qt::Checked;
    if (checked == seenChecked_[row]) return;
    seenChecked_[row] = checked;
    List1_ItemCheck(row);
}

void FrmEdit::List1_ItemCheck(int item) {
    if (item < 0 || static_cast<std::size_t>(item) >= lineText_.size()) return;
    const bool checked = seenChecked_[item];
    const hd::EntryDetails d = hd::readEntryDetails(state_, item, isItems());

    setBoxText(txtaddress, d.placement ? decimalText(d.placement->offset) : QString());
    setBoxText(txtsize, d.placement ? decimalText(d.placement->size) : QString());
    // An uncheck takes back what the check added, so the total stays the sum
    // of the checked lines even if the archive changed or became unreadable.
    if (checked) {
        ++totalfiles_;
        countedSize_[item] = d.placement ? d.placement->size : 0;
        totalsize_ += countedSize_[item];
    } else {
        --totalfiles_;
        totalsize_ -= countedSize_[item];
        countedSize_[item] = 0;
    }
    setBoxText(txtfileselected, fromGame(lineText_[item]));
    setBoxText(txttotalfiles, decimalText(totalfiles_));
    setBoxText(txttotalsize, decimalText(totalsize_));
    txtinfo->setPlainText(fromGame(hd::typedescription(lineText_[item])));
    txtinfo->moveCursor(QTextCursor::Start);

    if (totalfiles_ == 0) {
        txtfileselected->clear();
        txtaddress->clear();
        txtsize->clear();
        txtinfo->clear();
        Txtname->clear();
    } else if (isItems()) {
        setBoxText(Txtname, d.nameNumber ? fromGame(hd::tlkstringAt(*d.nameNumber, stringTable()))
                                         : QString());
    }
}

const hd::TlkFile& FrmEdit::stringTable() {
    if (!tlk_) {
        hd::GameOptions options;
        options.bgpath = state_.BGpath;
        auto sources = hd::findGameSources(options);
        tlk_ = sources ? sources->tlk : hd::findTlk(state_.BGpath);
    }
    return *tlk_;
}

void FrmEdit::Cmdextract_Click() {
    auto fail = [this](const hd::Error& e) {
        StatusBar1->clearMessage();
        if (PBbar1->exactValue() != 0.0f) PBbar1->setExactValue(0.0f);
        message(this, errorText(e), QStringLiteral("Harrowlook"), Icon::Error);
    };
    if (auto ready = hd::prepareWorkDir(); !ready) return fail(ready.error());

    const auto progress = [this](float v) { showProgress(PBbar1, v); };
    // Names that come out alike once made safe ("A/B" and "A_B") keep apart
    // as NAME~P.EXT, as in every extraction.
    hd::PassNames names;
    for (std::int32_t i = 0; i < state_.nbfile_2 && i < List1->count(); ++i) {
        QListWidgetItem* line = List1->item(i);
        if (line->checkState() == Qt::Checked) {
            StatusBar1->showMessage(fromGame(lineText_[i]));
            StatusBar1->repaint();
            // A failure stops the pass here: this line and the later ones stay checked.
            const std::string& text = lineText_[i];
            const std::size_t dot = text.rfind('.');
            const std::string file = names.take(text.substr(0, dot), text.substr(dot + 1), i);
            if (auto copied = hd::extractEntry(state_, i, file, progress); !copied)
                return fail(copied.error());
            line->setCheckState(Qt::Unchecked);  // runs ItemCheck for line i, nested
        }
        StatusBar1->showMessage(QString());
    }
}

void FrmEdit::keyPressEvent(QKeyEvent* event) {
    // The window has no cancel button: Esc closes nothing. Only "Exit
    // Harrowlook" and the close box close it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FrmEdit::showEvent(QShowEvent* event) {
    // The window opens where the window system puts a new window; QDialog's
    // own show would centre it over the main window.
    QWidget::showEvent(event);
}

void FrmEdit::MnuClose_Click() {
    close();
}

void FrmEdit::MnuSearch_Click() {
    FrmSearch search(fromGame(state_.targetfile), this);
    search.exec();
}

}  // namespace hd::ui

// The meta-object code compiles here, not in a translation unit of its own.
#include "moc_frmedit.cpp"
