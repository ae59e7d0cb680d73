// Harrowlook on small game folders: the listing, the selection details that
// follow every change of a check box, and the extraction of checked lines.
#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <optional>

#include "archive.h"
#include "controls.h"
#include "frmedit.h"
#include "gamewriter.h"
#include "layout.h"
#include "recorder.h"
#include "selection.h"
#include "widgets.h"
#include "zipwriter.h"

namespace fs = std::filesystem;
using hd::testing::Bytes;
using hd::testing::child;
using hd::testing::pattern;
using hd::testing::Recorder;
using hd::testing::SeamEvent;
using hd::ui::ExactProgressBar;
using hd::ui::FrmEdit;

namespace {

// One resource for Game: name and type go into chitin.key and data into the archive. When size is
// set, it replaces the size field written for the entry, so the table can claim more bytes than
// the data holds.
struct Res {
    std::string name;
    std::int16_t type = 1;
    Bytes data;
    std::optional<std::int32_t> size = std::nullopt;  // a size field that disagrees with the data
};

// A game folder holding one archive data\BASE.bif listed in chitin.key, and
// an output folder that is the current folder while the game lives.
class Game {
  public:
    // Builds the game folder on disk, makes out() the current folder and chooses BASE.bif into
    // selection, so a FrmEdit built on selection loads that archive at once. A failed choice ends
    // the run, since nothing after it can work without an archive.
    Game(const std::string& base, const std::vector<Res>& resources,
         const std::vector<std::string>& strings = {})
        : base_(base) {
        selection.BGpath = hd::testing::bgpathOf(dir_.path() / "game");
        hd::testing::KeySpec key;
        hd::testing::KeyBif bif0;
        bif0.path = "data\\" + base + ".bif";
        key.bifs = {bif0};
        hd::testing::BifSpec bif;
        const std::int16_t high = 0;  // the archive's key position, 0, times 16
        for (std::size_t k = 0; k < resources.size(); ++k) {
            const Res& r = resources[k];
            // Resource k is locator k of the only archive, so the window's lines keep the order of
            // the vector.
            key.resources.push_back({r.name, r.type, static_cast<std::int16_t>(k), high});
            auto e = hd::testing::entry(static_cast<int>(k), r.type, r.data);
            e.size = r.size;
            bif.entries.push_back(e);
        }
        hd::testing::writeFile(dir_.path() / "game" / "chitin.key", hd::testing::keyBytes(key));
        hd::testing::writeFile(archive(), hd::testing::bifBytes(bif));
        // Dialog.tlk is written only when strings are given; item names are then read from it by
        // index.
        if (!strings.empty()) {
            hd::testing::TlkSpec tlk;
            tlk.strings = strings;
            hd::testing::writeFile(dir_.path() / "game" / "Dialog.tlk", hd::testing::tlkBytes(tlk));
        }
        // out() has to exist before it can become the current folder.
        fs::create_directories(out());
        here_.emplace(out());
        auto chosen = hd::chooseArchive(selection, base + ".bif");
        if (!chosen)
            qFatal("cannot choose %s: %s", base.c_str(), hd::describe(chosen.error()).c_str());
    }

    fs::path folder() const { return dir_.path() / "game"; }
    fs::path archive() const { return folder() / "data" / (base_ + ".bif"); }
    fs::path out() const { return dir_.path() / "out"; }
    // Extracted files are looked for under WorkDir in out(), the folder that is current while the
    // Game lives.
    fs::path workdir(const std::string& file) const { return out() / "WorkDir" / file; }

  private:
    std::string base_;
    // dir_ is declared before here_, so here_ is destroyed first and the current folder changes
    // back before the temporary folder goes.
    hd::testing::TempDir dir_;
    std::optional<hd::testing::CurrentDir> here_;

  public:
    // Public so that each test can hand it to FrmEdit.
    hd::Selection selection;
};

// Bytes whose item name number (at 12) is n.
Bytes itemData(std::int16_t n) {
    // Twenty zero bytes with n stored little-endian at 12 and 13: n = 2 gives b[12] = 2 and b[13]
    // = 0. Casting to uint16 before the shift keeps the high byte right for a negative n.
    Bytes b(20, 0);
    b[12] = static_cast<std::uint8_t>(n);
    b[13] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(n) >> 8);
    return b;
}

QString text(const QObject& w, const char* name) {
    return child<QLineEdit>(w, name)->text();
}

// The details that ItemCheck writes, in one row for comparison.
QStringList details(const FrmEdit& w) {
    // Order: count, total size, then file, address, size and description, matching the rows
    // compared in checkingFollowsEveryChangeOnce.
    return {text(w, "txttotalfiles"),   text(w, "txttotalsize"),
            text(w, "txtfileselected"), text(w, "txtaddress"),
            text(w, "txtsize"),         child<QPlainTextEdit>(w, "txtinfo")->toPlainText()};
}

// A user's click on the check box of line row.
void clickCheckBox(QListWidget* list, int row) {
    // Asks the list's style where it draws the item's check indicator, so the click lands on the
    // box and toggles it through the view as a user's click does, not through setCheckState.
    QStyleOptionViewItem opt;
    opt.initFrom(list);
    opt.rect = list->visualItemRect(list->item(row));
    opt.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box =
        list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, list);
    // Item rectangles are in viewport coordinates, so the click is sent to the viewport rather
    // than to the list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

// The first argument of each exactValueSet emission, in order, so a whole progress run compares as
// one list.
QList<float> values(const QSignalSpy& spy) {
    QList<float> v;
    for (const auto& args : spy)
        v << args.at(0).toFloat();
    return v;
}

}  // namespace

// Drives FrmEdit over game folders built by Game, finding each control by object name through
// child().
class FrmEditTest : public QObject {
    Q_OBJECT

  private slots:
    void controlsInTheirPlaces_data();
    void controlsInTheirPlaces();
    void windowInItsPlace();
    void opensAtTheDefaultPlaceAndEscKeepsItOpen();
    void noCurrentLineBeforeTheUserActs();
    void framesDrawTheirOutlineThroughTheCaption();
    void textBoxesShowTheirStart();
    void enterPressesTheFocusedButton();
    void loadListsEveryEntryInTableOrder();
    void loadOfAnEmptyArchive();
    void nameFieldsShowOnlyForItems_data();
    void nameFieldsShowOnlyForItems();
    void checkingFollowsEveryChangeOnce();
    void descriptionByType_data();
    void descriptionByType();
    void itemNameFromTheStringTable();
    void itemNameFromTheDlcStringTable();
    void totalSizePast2GiB();
    void linesPast2047();
    void unreadableArchiveShowsEmptyDetails();
    void extractCopiesCheckedLinesInOrder();
    void extractReplacesALongerFile();
    void extractStopsAtAFailureAndStaysUsable();
    void menus();
};

// Lines come in table order, not sorted; each name gets its type's extension, and a type without
// one, 1025 here, shows its number after a space. The main window's bar climbs 100 / 4 = 25 per
// entry, then goes back to 0, and loading beeps once.
void FrmEditTest::loadListsEveryEntryInTableOrder() {
    Recorder rec;
    Game g("AREA2600", {{"ZED", 1010, pattern(7)},
                        {"ABC", 4, pattern(3)},
                        {"MID", 1025, pattern(5)},
                        {"ABC2", 1002, pattern(1)}});
    ExactProgressBar main;
    QSignalSpy progress(&main, &ExactProgressBar::exactValueSet);
    FrmEdit w(g.selection, &main);

    auto* list = child<QListWidget>(w, "List1");
    QStringList lines;
    for (int k = 0; k < list->count(); ++k) {
        lines << list->item(k)->text();
        // Every line starts unchecked, and the user can check it.
        QCOMPARE(list->item(k)->checkState(), Qt::Unchecked);
        QVERIFY(list->item(k)->flags() & Qt::ItemIsUserCheckable);
    }
    QCOMPARE(lines, QStringList({"ZED.ARE", "ABC.WAV", "MID. 1025", "ABC2.CHU"}));
    QCOMPARE(values(progress), QList<float>({25.0f, 50.0f, 75.0f, 100.0f, 0.0f}));
    QCOMPARE(rec.count(SeamEvent::Beep), 1);
    QCOMPARE(rec.count(SeamEvent::Message), 0);

    QCOMPARE(w.windowTitle(), QString("Harrowlook"));
    QCOMPARE(child<QLabel>(w, "Lblfilename")->text(), QString("AREA2600"));
    QCOMPARE(child<QGroupBox>(w, "FraFileinfo")->title(), QString("AREA2600 Infos"));
    QCOMPARE(text(w, "txtfilesize"), QString::number(fs::file_size(g.archive())));
    QCOMPARE(text(w, "txtnbfile"), QString("4"));
    QCOMPARE(text(w, "txttotalfiles"), QString("0"));
    // Before any check the count reads 0 while the total size box stays empty; it reads 0 only
    // after the last check is taken back.
    QCOMPARE(text(w, "txttotalsize"), QString());
    QCOMPARE(w.totalfiles(), 0);
    QCOMPARE(w.totalsize(), 0);
}

// With no entries the bar gets only its reset to 0, yet loading still beeps once.
void FrmEditTest::loadOfAnEmptyArchive() {
    Recorder rec;
    Game g("AREA2600", {});
    ExactProgressBar main;
    QSignalSpy progress(&main, &ExactProgressBar::exactValueSet);
    FrmEdit w(g.selection, &main);
    QCOMPARE(child<QListWidget>(w, "List1")->count(), 0);
    QCOMPARE(values(progress), QList<float>({0.0f}));
    QCOMPARE(rec.count(SeamEvent::Beep), 1);
    QCOMPARE(text(w, "txtnbfile"), QString("0"));
}

// The name label and box show only for an archive named ITEMS in any letter case; ITEMS2 shows
// that a longer name does not match.
void FrmEditTest::nameFieldsShowOnlyForItems_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<bool>("shown");
    QTest::newRow("ITEMS") << "ITEMS" << true;
    QTest::newRow("items") << "items" << true;
    QTest::newRow("ItEmS") << "ItEmS" << true;
    QTest::newRow("ITEMS2") << "ITEMS2" << false;
    QTest::newRow("AREA2600") << "AREA2600" << false;
}

void FrmEditTest::nameFieldsShowOnlyForItems() {
    QFETCH(QString, base);
    QFETCH(bool, shown);
    Recorder rec;
    Game g(base.toStdString(), {{"SW1H01", 1005, itemData(0)}});
    FrmEdit w(g.selection, nullptr);
    QCOMPARE(!child<QLabel>(w, "LblName")->isHidden(), shown);
    QCOMPARE(!child<QLineEdit>(w, "Txtname")->isHidden(), shown);
    QCOMPARE(child<QGroupBox>(w, "FraFileinfo")->title(), base + " Infos");
    QCOMPARE(child<QListWidget>(w, "List1")->item(0)->text(), QString("SW1H01.ITM"));
}

// Data starts after 20 bytes plus 16 per entry and follows table order: with two entries A lies at
// 20 + 32 = 52 and B at 52 + 100 = 152.
void FrmEditTest::checkingFollowsEveryChangeOnce() {
    Recorder rec;
    Game g("AREA2600", {{"A", 1010, pattern(100)}, {"B", 1004, pattern(50)}});
    FrmEdit w(g.selection, nullptr);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* list = child<QListWidget>(w, "List1");
    const QString offA = QString::number(20 + 2 * 16);
    const QString offB = QString::number(20 + 2 * 16 + 100);

    clickCheckBox(list, 0);  // the user checks A
    QCOMPARE(list->item(0)->checkState(), Qt::Checked);
    // Count and total, then file, address, size and description of the line whose box changed
    // last.
    QCOMPARE(details(w), QStringList({"1", "100", "A.ARE", offA, "100", "Area Definitions files"}));

    // Checking B adds its 50 to make 150 and shows B's details.
    clickCheckBox(list, 1);  // and B
    QCOMPARE(details(w), QStringList({"2", "150", "B.MOS", offB, "50", "Area Data files "}));

    // Changes that are no change of a check box run nothing.
    list->item(1)->setCheckState(Qt::Checked);
    list->item(0)->setText("A.ARE");
    list->item(0)->setToolTip("A");
    QCOMPARE(details(w), QStringList({"2", "150", "B.MOS", offB, "50", "Area Data files "}));

    list->item(0)->setCheckState(Qt::Unchecked);  // code unchecks A: A's details stay shown
    // Unchecking takes A's 100 off the total, leaving 50, while the details are still those of A,
    // the line that changed.
    QCOMPARE(details(w), QStringList({"1", "50", "A.ARE", offA, "100", "Area Definitions files"}));

    clickCheckBox(list, 1);  // the user unchecks B, the last one
    QCOMPARE(list->item(1)->checkState(), Qt::Unchecked);
    // With nothing checked the total reads 0 and every detail box is emptied, the name box too.
    QCOMPARE(details(w), QStringList({"0", "0", "", "", "", ""}));
    QCOMPARE(w.totalfiles(), 0);
    QCOMPARE(w.totalsize(), 0);
    QCOMPARE(child<QLineEdit>(w, "Txtname")->text(), QString());
    QCOMPARE(rec.count(SeamEvent::Message), 0);
}

// Expected description lines for each type code, exactly as the window writes them; a trailing
// space is part of the text.
void FrmEditTest::descriptionByType_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("lines");
    const QStringList unknown = {"Unknow File Type, Please inform Mervane "};
    QTest::newRow("BMP") << 1 << QStringList{"Graphics files, Area Maps overview ?"};
    QTest::newRow("WAV") << 4 << QStringList{"Sounds Files,", "Not yet playable"};
    QTest::newRow("BAM") << 1000
                         << QStringList{"Graphics and animations files,", "unknow format type"};
    QTest::newRow("MOS") << 1004 << QStringList{"Area Data files "};
    QTest::newRow("IDS") << 1008 << QStringList{"Unidentified"};
    QTest::newRow("WED") << 1001 << QStringList{"Area Data files"};
    QTest::newRow("ITM") << 1005 << QStringList{"Items Definitions files"};
    QTest::newRow("SPL") << 1006 << QStringList{"Spells Definitions files"};
    QTest::newRow("BCS") << 1007 << QStringList{"Monsters' Scripts"};
    QTest::newRow("2DA") << 1012 << QStringList{"Unidentified, part of Default.bif"};
    QTest::newRow("CRE") << 1009 << QStringList{"Monsters Definitions files"};
    QTest::newRow("DLG") << 1011 << QStringList{"Dialogs Scripts files"};
    QTest::newRow("GAM") << 1013 << QStringList{"Unidentified, part of Default.bif"};
    QTest::newRow("STO") << 1014 << QStringList{"Store Data files"};
    QTest::newRow("WMP") << 1015 << QStringList{"World Map files ?"};
    QTest::newRow("MVE") << 2 << QStringList{"Interplay Movie files"};
    QTest::newRow("ARE") << 1010 << QStringList{"Area Definitions files"};
    QTest::newRow("CHU") << 1002 << QStringList{"Interface Controls files"};
    QTest::newRow("TIS") << 1003 << QStringList{"Area Tilesets files"};
    QTest::newRow("PVRZ") << 1028 << QStringList{"Textures files, compressed"};
    // " 32767": no type of that name.
    QTest::newRow("code in digits") << 32767 << unknown;
}

// Checking the only line writes the description; the text is split on newlines so texts of several
// lines compare line by line.
void FrmEditTest::descriptionByType() {
    QFETCH(int, type);
    QFETCH(QStringList, lines);
    Recorder rec;
    Game g("AREA2600", {{"RES", static_cast<std::int16_t>(type), pattern(4)}});
    FrmEdit w(g.selection, nullptr);
    child<QListWidget>(w, "List1")->item(0)->setCheckState(Qt::Checked);
    const QStringList shown = child<QPlainTextEdit>(w, "txtinfo")->toPlainText().split('\n');
    // An unknown type gives three lines; only the first line and the end of the last are fixed.
    if (lines.size() == 1 && lines[0].startsWith("Unknow")) {
        // The three-line text, whose last lines say where to report the type.
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[0], lines[0]);
        QVERIFY(shown[2].endsWith(", thanks :-)"));
    } else {
        QCOMPARE(shown, lines);
    }
}

void FrmEditTest::itemNameFromTheStringTable() {
    Recorder rec;
    // Strings 1 and 2 of Dialog.tlk name AX1H01 and SW1H01 through the numbers in their data; ODD
    // has no data at all.
    Game g("ITEMS",
           {{"SW1H01", 1005, itemData(2)}, {"AX1H01", 1005, itemData(1)}, {"ODD", 1005, {}}},
           {"zero", "Battle Axe", "Long Sword"});
    FrmEdit w(g.selection, nullptr);
    auto* list = child<QListWidget>(w, "List1");
    auto* name = child<QLineEdit>(w, "Txtname");

    list->item(0)->setCheckState(Qt::Checked);
    QCOMPARE(name->text(), QString("Long Sword"));
    list->item(1)->setCheckState(Qt::Checked);
    QCOMPARE(name->text(), QString("Battle Axe"));
    list->item(0)->setCheckState(Qt::Unchecked);  // still one checked: the unchecked line's name
    QCOMPARE(name->text(), QString("Long Sword"));
    list->item(2)->setCheckState(Qt::Checked);  // no data to hold a name number
    QCOMPARE(name->text(), QString());
    list->item(2)->setCheckState(Qt::Unchecked);
    list->item(1)->setCheckState(Qt::Unchecked);
    // Once nothing is checked the name box is empty.
    QCOMPARE(name->text(), QString());
    QCOMPARE(text(w, "txttotalfiles"), QString("0"));
    QCOMPARE(rec.count(SeamEvent::Message), 0);
}

// An Enhanced Edition with its DLC zip: the game reads the DLC's table (a
// superset of the install's), so the name comes from there.
void FrmEditTest::itemNameFromTheDlcStringTable() {
    Recorder rec;
    Game g("ITEMS", {{"SW1H01", 1005, itemData(1)}});
    auto table = [](const std::string& name) {
        hd::testing::TlkSpec tlk;
        tlk.strings = {"zero", name};
        return hd::testing::tlkBytes(tlk);
    };
    hd::testing::writeFile(g.folder() / "lang" / "en_US" / "dialog.tlk", table("Long Sword"));
    hd::testing::ZipSpec dlc;
    // The install's table has "Long Sword" at string 1; the zip holds an empty mod.key and its own
    // table with "Long Sword +1" at string 1, which is the name expected.
    dlc.items = {hd::testing::stored("mod.key", hd::testing::keyBytes({})),
                 hd::testing::stored("lang/en_US/dialog.tlk", table("Long Sword +1"))};
    hd::testing::writeZip(g.folder() / "dlc" / "sod-dlc.zip", dlc);
    FrmEdit w(g.selection, nullptr);
    child<QListWidget>(w, "List1")->item(0)->setCheckState(Qt::Checked);
    QCOMPARE(child<QLineEdit>(w, "Txtname")->text(), QString("Long Sword +1"));
    QCOMPARE(rec.count(SeamEvent::Message), 0);
}

void FrmEditTest::totalSizePast2GiB() {
    // Two size fields of 2,000,000,000 sum past 2^31 - 1; the sizes are the
    // fields as read, whatever the archive holds.
    Recorder rec;
    // Both size fields say 2,000,000,000 while each entry holds only 4 bytes.
    Game g("AREA2600", {{"A", 1010, pattern(4), 2000000000}, {"B", 1010, pattern(4), 2000000000}});
    FrmEdit w(g.selection, nullptr);
    auto* list = child<QListWidget>(w, "List1");
    // Each step reads "row count total": A, then B, then A, then B are toggled. The second step
    // shows 4,000,000,000, past 2,147,483,647, with no wrap, and unchecking brings the total back
    // down to 0.
    const QStringList steps = {"0 1 2000000000", "1 2 4000000000", "0 1 2000000000", "1 0 0"};
    for (int k = 0; k < steps.size(); ++k) {
        const QStringList step = steps[k].split(' ');
        const int row = step[0].toInt();
        auto* item = list->item(row);
        // Toggling lets the same row be checked at one step and unchecked at a later one.
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        QCOMPARE(text(w, "txttotalfiles"), step[1]);
        QCOMPARE(text(w, "txttotalsize"), step[2]);
    }
    QCOMPARE(w.totalsize(), 0);
}

void FrmEditTest::linesPast2047() {
    // Line k is read at 24 + 16 k: past line 2047 that position needs more
    // than 16 bits.
    Recorder rec;
    constexpr int n = 2100;
    std::vector<Res> resources;
    // Entry k holds 1 + k % 3 bytes, so sizes cycle 1, 2, 3.
    for (int k = 0; k < n; ++k)
        resources.push_back({"R" + std::to_string(k), 1010, pattern(1 + k % 3, k)});
    Game g("AREA2600", resources);
    FrmEdit w(g.selection, nullptr);
    auto* list = child<QListWidget>(w, "List1");
    QCOMPARE(list->count(), n);
    // Data starts after the table: 20 + 16 × 2100 = 33,620 for R0.
    std::int64_t offset = 20 + 16 * n;
    for (int k = 0; k < n; ++k) {
        if (k == 2047 || k == 2048 || k == n - 1) {
            list->item(k)->setCheckState(Qt::Checked);
            QCOMPARE(text(w, "txtfileselected"), QString("R%1.ARE").arg(k));
            QCOMPARE(text(w, "txtaddress"), QString::number(offset));
            QCOMPARE(text(w, "txtsize"), QString::number(1 + k % 3));
        }
        offset += 1 + k % 3;
    }
    QCOMPARE(text(w, "txttotalfiles"), QString("3"));
}

void FrmEditTest::unreadableArchiveShowsEmptyDetails() {
    Recorder rec;
    Game g("AREA2600", {{"A", 1010, pattern(100)}, {"B", 1010, pattern(50)}});
    FrmEdit w(g.selection, nullptr);
    auto* list = child<QListWidget>(w, "List1");
    list->item(0)->setCheckState(Qt::Checked);
    QCOMPARE(text(w, "txttotalsize"), QString("100"));

    fs::resize_file(g.archive(), 30);  // entry 1 now lies past the end
    list->item(1)->setCheckState(Qt::Checked);
    // B's table line can no longer be read, so B adds nothing to the total, which stays 100, and
    // its address and size stay empty while its name and description show.
    QCOMPARE(details(w), QStringList({"2", "100", "B.ARE", "", "", "Area Definitions files"}));

    fs::remove(g.archive());
    list->item(0)->setCheckState(Qt::Unchecked);  // takes back the 100 it counted
    // With the archive gone, A's address and size are empty, and the total drops by the 100
    // counted when A was checked.
    QCOMPARE(details(w), QStringList({"1", "0", "A.ARE", "", "", "Area Definitions files"}));
    list->item(1)->setCheckState(Qt::Unchecked);
    QCOMPARE(details(w), QStringList({"0", "0", "", "", "", ""}));
    QCOMPARE(rec.count(SeamEvent::Message), 0);
}

void FrmEditTest::extractCopiesCheckedLinesInOrder() {
    Recorder rec;
    // BIG needs several progress steps; SMALL fits in one.
    const Bytes big = pattern(200000, 3), small = pattern(10, 4);
    Game g("AREA2600", {{"SKIP", 1, pattern(5)},
                        {"BIG", 4, big},
                        {"ALSO", 1, pattern(6)},
                        {"SMALL", 1010, small}});
    FrmEdit w(g.selection, nullptr);
    auto* list = child<QListWidget>(w, "List1");
    auto* bar = child<ExactProgressBar>(w, "PBbar1");
    auto* status = child<QStatusBar>(w, "StatusBar1");
    list->item(3)->setCheckState(Qt::Checked);
    list->item(1)->setCheckState(Qt::Checked);
    QCOMPARE(text(w, "txttotalfiles"), QString("2"));

    QStringList counts, panels;
    // Records the count box at each change during extraction, and the status text at each progress
    // step.
    connect(child<QLineEdit>(w, "txttotalfiles"), &QLineEdit::textChanged,
            [&](const QString& t) { counts << t; });
    QSignalSpy progress(bar, &ExactProgressBar::exactValueSet);
    connect(bar, &ExactProgressBar::exactValueSet, [&] { panels << status->currentMessage(); });
    child<QPushButton>(w, "Cmdextract")->click();

    // BIG's 200,000 bytes go in steps of 65,535: 65,535 × 100 / 200,000 = 32.7675, then 65.535,
    // 98.3025, 100 and a reset to 0; SMALL goes straight to 100 and back to 0.
    QCOMPARE(values(progress),
             QList<float>({32.7675f, 65.535f, 98.3025f, 100.0f, 0.0f, 100.0f, 0.0f}));
    // The status bar names the file being copied, through its reset to 0 too, and is cleared only
    // after the last file.
    QCOMPARE(panels, QStringList({"BIG.WAV", "BIG.WAV", "BIG.WAV", "BIG.WAV", "BIG.WAV",
                                  "SMALL.ARE", "SMALL.ARE"}));
    // Each copied line is unchecked, so the count drops once per file: 1, then 0.
    QCOMPARE(counts, QStringList({"1", "0"}));
    QCOMPARE(hd::testing::readFile(g.workdir("BIG.WAV")), big);
    QCOMPARE(hd::testing::readFile(g.workdir("SMALL.ARE")), small);
    // Lines left unchecked are not written.
    QVERIFY(!fs::exists(g.workdir("SKIP.BMP")));
    QVERIFY(!fs::exists(g.workdir("ALSO.BMP")));
    for (int k = 0; k < list->count(); ++k)
        QCOMPARE(list->item(k)->checkState(), Qt::Unchecked);
    QCOMPARE(status->currentMessage(), QString());
    QCOMPARE(bar->exactValue(), 0.0f);
    QCOMPARE(rec.count(SeamEvent::Message), 0);
}

void FrmEditTest::extractReplacesALongerFile() {
    Recorder rec;
    const Bytes data = pattern(10, 5);
    Game g("AREA2600", {{"SHORT", 1, data}});
    hd::testing::writeFile(g.workdir("SHORT.BMP"), pattern(500, 6));
    FrmEdit w(g.selection, nullptr);
    child<QListWidget>(w, "List1")->item(0)->setCheckState(Qt::Checked);
    child<QPushButton>(w, "Cmdextract")->click();
    // The old 500-byte file is replaced as a whole, so no tail of it is left after the 10 new
    // bytes.
    QCOMPARE(hd::testing::readFile(g.workdir("SHORT.BMP")), data);
}

void FrmEditTest::extractStopsAtAFailureAndStaysUsable() {
    Recorder rec;
    Game g("AREA2600", {{"GOOD", 1, pattern(8)},
                        {"BAD", 1, pattern(8), 1000000},  // reaches past the end of the archive
                        {"LATER", 1, pattern(9)}});
    FrmEdit w(g.selection, nullptr);
    auto* list = child<QListWidget>(w, "List1");
    auto* bar = child<ExactProgressBar>(w, "PBbar1");
    for (int k = 0; k < 3; ++k)
        list->item(k)->setCheckState(Qt::Checked);
    child<QPushButton>(w, "Cmdextract")->click();

    // One message, naming the archive. GOOD was copied and unchecked; BAD stopped the run, so it
    // and LATER stay checked and unwritten, and the count reads 2.
    QCOMPARE(rec.count(SeamEvent::Message), 1);
    QVERIFY2(rec.events.last().text.contains("AREA2600.bif"), qPrintable(rec.events.last().text));
    QVERIFY(fs::exists(g.workdir("GOOD.BMP")));
    QVERIFY(!fs::exists(g.workdir("BAD.BMP")));
    QVERIFY(!fs::exists(g.workdir("LATER.BMP")));
    QCOMPARE(list->item(0)->checkState(), Qt::Unchecked);
    QCOMPARE(list->item(1)->checkState(), Qt::Checked);
    QCOMPARE(list->item(2)->checkState(), Qt::Checked);
    QCOMPARE(text(w, "txttotalfiles"), QString("2"));
    // The bar and the status bar are reset after a failed run just as after a good one.
    QCOMPARE(bar->exactValue(), 0.0f);
    QCOMPARE(child<QStatusBar>(w, "StatusBar1")->currentMessage(), QString());

    // The window goes on: without the bad line the rest is copied.
    list->item(1)->setCheckState(Qt::Unchecked);
    child<QPushButton>(w, "Cmdextract")->click();
    // No new message: the second run copies LATER alone.
    QCOMPARE(rec.count(SeamEvent::Message), 1);
    QCOMPARE(hd::testing::readFile(g.workdir("LATER.BMP")), pattern(9));
    QCOMPARE(text(w, "txttotalfiles"), QString("0"));
}

void FrmEditTest::menus() {
    Recorder rec;
    Game g("AREA2600", {{"A", 1, pattern(3)}});
    FrmEdit w(g.selection, nullptr);
    auto* edit = child<QMenu>(w, "MnuEdit");
    // The Edit menu is both hidden and disabled.
    QVERIFY(!edit->menuAction()->isVisible());
    QVERIFY(!edit->menuAction()->isEnabled());
    QCOMPARE(child<QAction>(w, "MnuClose")->text(), QString("Exit Harrowlook"));

    // Search opens the Search window modally over the editor.
    QString seen;
    // Fires once the modal loop started by the Search action runs; it reads the modal window's
    // name and frame title, then closes it so that trigger returns.
    QTimer::singleShot(0, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        seen = modal->objectName() + "|" + child<QGroupBox>(*modal, "FraCritere")->title();
        modal->close();
    });
    child<QAction>(w, "MnuSearch")->trigger();
    QCOMPARE(seen, QString("FrmSearch|Search file in AREA2600.bif"));

    // Exit Harrowlook ends the modal run of the editor.
    QTimer::singleShot(0, [&] { child<QAction>(w, "MnuClose")->trigger(); });
    // exec returns Rejected when Exit ends the run.
    QCOMPARE(w.exec(), int(QDialog::Rejected));
    QVERIFY(!w.isVisible());
}

// Each row gives a control's object name, used as the data tag, its parent's name, its geometry,
// font, text and style flags, in the form rowOf compares.
void FrmEditTest::controlsInTheirPlaces_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("font");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("flags");
    // The form's font and the flags shared by the flat read-only boxes.
    const QString form = "MS Sans Serif 8";
    const QString flatBox = "noborder readonly flat";
    // The window after Load on the archive AREA2600 with one entry; SIZE
    // stands for the archive's length.
    const hd::testing::LayoutRow rows[] = {
        {"Lblfilename",
         "client",
         {8, 8, 145, 25},
         "MS Sans Serif 12",
         "AREA2600",
         "border centred"},
        {"Label2", "client", {8, 56, 153, 17}, form, "Filenames", "border centred"},
        {"List1", "client", {8, 72, 153, 259}, "Arial 9", "", ""},
        {"FraFileinfo", "client", {168, 8, 145, 89}, form, "AREA2600 Infos", ""},
        {"Label6", "FraFileinfo", {16, 24, 97, 25}, form, "Size : ", ""},
        {"txtfilesize", "FraFileinfo", {64, 22, 65, 19}, form, "SIZE", flatBox},
        {"Label7", "FraFileinfo", {16, 56, 97, 17}, form, "Nb Files :", ""},
        {"txtnbfile", "FraFileinfo", {64, 56, 65, 19}, form, "1", flatBox},
        {"Fraselected", "client", {168, 104, 145, 273}, form, "Selection Infos", ""},
        {"Label5", "Fraselected", {24, 16, 97, 17}, form, "Nb of selected files", ""},
        {"txttotalfiles", "Fraselected", {32, 32, 73, 19}, form, "0", "readonly"},
        {"Label8", "Fraselected", {8, 56, 129, 17}, form, "Total Size :", ""},
        {"txttotalsize", "Fraselected", {64, 56, 73, 13}, form, "", flatBox},
        {"Line1", "Fraselected", {0, 72, 144, 1}, form, "", ""},
        {"LblName", "Fraselected", {8, 80, 41, 17}, form, "Name :", "hidden"},
        // The menu colour is the button face on this desktop.
        {"Txtname", "Fraselected", {48, 80, 89, 19}, form, "", "hidden noborder flat"},
        {"Label1", "Fraselected", {8, 104, 129, 25}, form, "File :", ""},
        {"txtfileselected", "Fraselected", {32, 104, 105, 19}, form, "", flatBox},
        {"Label3", "Fraselected", {8, 128, 129, 17}, form, "Address :", ""},
        {"txtaddress", "Fraselected", {56, 128, 81, 19}, form, "", "noborder flat"},
        {"Label4", "Fraselected", {8, 152, 129, 17}, form, "Size :", ""},
        {"txtsize", "Fraselected", {56, 152, 81, 19}, form, "", "noborder flat"},
        {"txtinfo", "Fraselected", {8, 176, 129, 89}, form, "", "readonly flat multiline noscroll"},
        {"Cmdextract", "client", {24, 344, 113, 25}, form, "Extract", ""},
        {"PBbar1", "client", {104, 384, 201, 17}, form, "", ""},
        {"StatusBar1", "client", {0, 381, 317, 25}, form, "", ""},
    };
    for (const auto& r : rows)
        QTest::newRow(r.name) << QString(r.in) << r.place << r.font << r.text << r.flags;
}

void FrmEditTest::controlsInTheirPlaces() {
    QFETCH(QString, in);
    QFETCH(QRect, place);
    QFETCH(QString, font);
    QFETCH(QString, text);
    QFETCH(QString, flags);
    Recorder rec;
    Game g("AREA2600", {{"A", 1010, pattern(3)}});
    FrmEdit w(g.selection, nullptr);
    text.replace("SIZE", QString::number(fs::file_size(g.archive())));
    // The data tag is the control's object name, so each row finds its own control.
    const auto* control = w.findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(control);
    const std::string inName = in.toStdString();
    QCOMPARE(hd::testing::rowOf(*control),
             hd::testing::rowOf({"", inName.c_str(), place, font, text, flags}));
}

void FrmEditTest::windowInItsPlace() {
    Recorder rec;
    Game g("AREA2600", {{"A", 1010, pattern(3)}});
    FrmEdit w(g.selection, nullptr);
    QCOMPARE(w.windowTitle(), QString("Harrowlook"));
    QCOMPARE(w.font().family(), QString("MS Sans Serif"));
    QCOMPARE(w.font().pointSizeF(), 8.0);
    // The client area is 317 by 406.
    QCOMPARE(child<QWidget>(w, "client")->size(), QSize(317, 406));
    // The window is sized to its contents before its minimum and maximum sizes are compared.
    w.adjustSize();
    QCOMPARE(w.minimumSize(), w.maximumSize());  // fixed single border
    QVERIFY(!(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    // Every "MS Sans Serif" text, the 12-point caption of Lblfilename too, is
    // drawn in the one family that stands in for it here.
    const QString standIn = QFontInfo(child<QLabel>(w, "Label2")->font()).family();
    QCOMPARE(QFontInfo(child<QLabel>(w, "Lblfilename")->font()).family(), standIn);
    QCOMPARE(QFontInfo(child<QGroupBox>(w, "Fraselected")->font()).family(), standIn);
}

void FrmEditTest::opensAtTheDefaultPlaceAndEscKeepsItOpen() {
    Recorder rec;
    Game g("AREA2600", {{"A", 1010, pattern(3)}});
    QWidget owner;
    owner.setGeometry(500, 400, 300, 380);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    // The owner sits at 500, 400, so a window centred over it would lie far from where the editor
    // opens.
    FrmEdit w(g.selection, nullptr, &owner);

    bool openAfterEsc = false, placedByProgram = true, centred = true;
    // Runs once exec's loop is going and the window is shown.
    QTimer::singleShot(0, [&] {
        // WA_Moved set would mean that the program chose the window's position.
        placedByProgram = w.testAttribute(Qt::WA_Moved);
        // Centring leaves a few pixels of frame margins between the two centres.
        const QPoint off = w.frameGeometry().center() - owner.frameGeometry().center();
        // Centres less than 40 pixels apart in Manhattan distance count as centred; the editor
        // must not be.
        centred = off.manhattanLength() < 40;
        // Esc on the window and on the list must leave it open; only the close box ends the run.
        QTest::keyClick(&w, Qt::Key_Escape);
        QTest::keyClick(child<QListWidget>(w, "List1"), Qt::Key_Escape);
        openAfterEsc = w.isVisible();
        w.close();  // the close box
    });
    w.exec();
    QVERIFY(!placedByProgram);
    QVERIFY(!centred);
    QVERIFY(openAfterEsc);
    QVERIFY(!w.isVisible());
}

void FrmEditTest::noCurrentLineBeforeTheUserActs() {
    Recorder rec;
    Game g("AREA2600", {{"A", 1010, pattern(3)}, {"B", 1010, pattern(4)}});
    FrmEdit w(g.selection, nullptr);
    auto* list = child<QListWidget>(w, "List1");
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    // The list has the focus, being first in tab order, yet no current line.
    QCOMPARE(QApplication::focusWidget(), list);  // first in the tab order
    QCOMPARE(list->currentRow(), -1);

    // The user's first key moves onto the first line.
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentRow(), 0);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentRow(), 1);
}

void FrmEditTest::framesDrawTheirOutlineThroughTheCaption() {
    Recorder rec;
    Game g("AREA2600", {{"A", 1010, pattern(3)}});
    FrmEdit w(g.selection, nullptr);
    for (const char* name : {"FraFileinfo", "Fraselected"}) {
        auto* frame = qobject_cast<hd::ui::Frame*>(child<QGroupBox>(w, name));
        QVERIFY2(frame, name);
        const int top = frame->outlineTop();
        const QRect caption = frame->captionRect();
        // The outline's top runs through the caption's height, not above it.
        QVERIFY2(caption.top() < top && top < caption.bottom(), name);
        const QImage image = frame->grab().toImage();
        const QRgb line = frame->palette().color(QPalette::Dark).rgb();
        // Pixels in the Dark palette colour near both ends of the top line and on the left edge
        // halfway down show the outline; the pixel just left of the caption is not that colour,
        // which is the gap.
        QCOMPARE(image.pixel(frame->width() - 8, top), line);  // the top line ...
        QCOMPARE(image.pixel(4, top), line);
        QVERIFY2(image.pixel(caption.left() - 1, top) != line, name);  // ... with its gap
        QCOMPARE(image.pixel(0, frame->height() / 2), line);
    }
    // The first control of "Selection Infos" lies below the line, off the border.
    auto* selected = qobject_cast<hd::ui::Frame*>(child<QGroupBox>(w, "Fraselected"));
    // Label5 starts more than a pixel below the outline.
    QVERIFY(child<QLabel>(w, "Label5")->y() > selected->outlineTop() + 1);
}

void FrmEditTest::textBoxesShowTheirStart() {
    Recorder rec;
    const QString longName = "Long Sword of the Very Far Northern Reaches +3";
    // String 1 is the long name; OTHER has type 32767, which has no type name, so checking it
    // brings the three-line description.
    Game g("ITEMS", {{"SW1H01", 1005, itemData(1)}, {"OTHER", 32767, itemData(1)}},
           {"zero", longName.toStdString()});
    FrmEdit w(g.selection, nullptr);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* list = child<QListWidget>(w, "List1");
    list->item(0)->setCheckState(Qt::Checked);
    auto* name = child<QLineEdit>(w, "Txtname");
    QCOMPARE(name->text(), longName);
    // With the caret at 0, the start of a long text stays in view.
    QCOMPARE(name->cursorPosition(), 0);
    for (const char* box : {"txtfileselected", "txtaddress", "txtsize", "txttotalsize"})
        QVERIFY2(child<QLineEdit>(w, box)->cursorPosition() == 0, box);

    // The three-line description wraps in its box, with no scroll bar.
    list->item(1)->setCheckState(Qt::Checked);
    auto* info = child<QPlainTextEdit>(w, "txtinfo");
    QCOMPARE(info->toPlainText().split('\n').size(), 3);
    QVERIFY(!info->verticalScrollBar()->isVisible());
    QVERIFY(!info->horizontalScrollBar()->isVisible());
    // The text cursor in the description also sits at the start.
    QCOMPARE(info->textCursor().position(), 0);
}

void FrmEditTest::enterPressesTheFocusedButton() {
    Recorder rec;
    Game g("AREA2600", {{"A", 1010, pattern(3)}});
    FrmEdit w(g.selection, nullptr);
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* list = child<QListWidget>(w, "List1");
    list->item(0)->setCheckState(Qt::Checked);

    // Enter with the focus in the list presses nothing.
    list->setFocus();
    // Return in the list extracts nothing: no file appears.
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(!fs::exists(g.workdir("A.ARE")));

    auto* extract = child<QPushButton>(w, "Cmdextract");
    extract->setFocus();
    // Return on the focused Extract copies A, unchecks its line and leaves the window open.
    QTest::keyClick(extract, Qt::Key_Return);
    QCOMPARE(hd::testing::readFile(g.workdir("A.ARE")), pattern(3));
    QCOMPARE(list->item(0)->checkState(), Qt::Unchecked);
    QVERIFY(w.isVisible());
}

QTEST_MAIN(FrmEditTest)
#include "frmedit_test.moc"
