// Harrowlook on small game folders: the listing, the selection details that
// follow every change of a check box, and the extraction of checked lines.
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <optional>

#include "archive.h"
#include "frmedit.h"
#include "gamewriter.h"
#include "recorder.h"
#include "selection.h"

namespace fs = std::filesystem;
using hd::testing::Bytes;
using hd::testing::pattern;
using hd::testing::Recorder;
using hd::testing::SeamEvent;
using hd::ui::ExactProgressBar;
using hd::ui::FrmEdit;

namespace {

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
            key.resources.push_back({r.name, r.type, static_cast<std::int16_t>(k), high});
            auto e = hd::testing::entry(static_cast<int>(k), r.type, r.data);
            e.size = r.size;
            bif.entries.push_back(e);
        }
        hd::testing::writeFile(dir_.path() / "game" / "chitin.key", hd::testing::keyBytes(key));
        hd::testing::writeFile(archive(), hd::testing::bifBytes(bif));
        if (!strings.empty()) {
            hd::testing::TlkSpec tlk;
            tlk.strings = strings;
            hd::testing::writeFile(dir_.path() / "game" / "Dialog.tlk", hd::testing::tlkBytes(tlk));
        }
        fs::create_directories(out());
        here_.emplace(out());
        auto chosen = hd::chooseArchive(selection, base + ".bif");
        if (!chosen)
            qFatal("cannot choose %s: %s", base.c_str(), hd::describe(chosen.error()).c_str());
    }

    fs::path archive() const { return dir_.path() / "game" / "data" / (base_ + ".bif"); }
    fs::path out() const { return dir_.path() / "out"; }
    fs::path workdir(const std::string& file) const { return out() / "WorkDir" / file; }

  private:
    std::string base_;
    hd::testing::TempDir dir_;
    std::optional<hd::testing::CurrentDir> here_;

  public:
    hd::Selection selection;
};

// Bytes whose item name number (at 12) is n.
Bytes itemData(std::int16_t n) {
    Bytes b(20, 0);
    b[12] = static_cast<std::uint8_t>(n);
    b[13] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(n) >> 8);
    return b;
}

template <typename T>
T* child(const QObject& w, const char* name) {
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    if (!c) qFatal("no child %s", name);
    return c;
}

QString text(const QObject& w, const char* name) {
    return child<QLineEdit>(w, name)->text();
}

// The details that ItemCheck writes, in one row for comparison.
QStringList details(const FrmEdit& w) {
    return {text(w, "txttotalfiles"),   text(w, "txttotalsize"),
            text(w, "txtfileselected"), text(w, "txtaddress"),
            text(w, "txtsize"),         child<QPlainTextEdit>(w, "txtinfo")->toPlainText()};
}

// A user's click on the check box of line row.
void clickCheckBox(QListWidget* list, int row) {
    QStyleOptionViewItem opt;
    opt.initFrom(list);
    opt.rect = list->visualItemRect(list->item(row));
    opt.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect box =
        list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, list);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, box.center());
}

QList<float> values(const QSignalSpy& spy) {
    QList<float> v;
    for (const auto& args : spy)
        v << args.at(0).toFloat();
    return v;
}

}  // namespace

class FrmEditTest : public QObject {
    Q_OBJECT

  private slots:
    void loadListsEveryEntryInTableOrder();
    void loadOfAnEmptyArchive();
    void nameFieldsShowOnlyForItems_data();
    void nameFieldsShowOnlyForItems();
    void checkingFollowsEveryChangeOnce();
    void descriptionByType_data();
    void descriptionByType();
    void itemNameFromTheStringTable();
    void unreadableArchiveShowsEmptyDetails();
    void extractCopiesCheckedLinesInOrder();
    void extractReplacesALongerFile();
    void extractStopsAtAFailureAndStaysUsable();
    void menus();
};

void FrmEditTest::loadListsEveryEntryInTableOrder() {
    Recorder rec;
    Game g("AREA2600", {{"ZED", 1010, pattern(7)},
                        {"ABC", 4, pattern(3)},
                        {"MID", 1016, pattern(5)},
                        {"ABC2", 1002, pattern(1)}});
    ExactProgressBar main;
    QSignalSpy progress(&main, &ExactProgressBar::exactValueSet);
    FrmEdit w(g.selection, &main);

    auto* list = child<QListWidget>(w, "List1");
    QStringList lines;
    for (int k = 0; k < list->count(); ++k) {
        lines << list->item(k)->text();
        QCOMPARE(list->item(k)->checkState(), Qt::Unchecked);
        QVERIFY(list->item(k)->flags() & Qt::ItemIsUserCheckable);
    }
    QCOMPARE(lines, QStringList({"ZED.ARE", "ABC.WAV", "MID. 1016", "ABC2.CHU"}));
    QCOMPARE(values(progress), QList<float>({25.0f, 50.0f, 75.0f, 100.0f, 0.0f}));
    QCOMPARE(rec.count(SeamEvent::Beep), 1);
    QCOMPARE(rec.count(SeamEvent::Message), 0);

    QCOMPARE(w.windowTitle(), QString("Harrowlook"));
    QCOMPARE(child<QLabel>(w, "Lblfilename")->text(), QString("AREA2600"));
    QCOMPARE(child<QGroupBox>(w, "FraFileinfo")->title(), QString("AREA2600 Infos"));
    QCOMPARE(text(w, "txtfilesize"), QString::number(fs::file_size(g.archive())));
    QCOMPARE(text(w, "txtnbfile"), QString("4"));
    QCOMPARE(text(w, "txttotalfiles"), QString("0"));
    QCOMPARE(text(w, "txttotalsize"), QString());
    QCOMPARE(w.totalfiles(), 0);
    QCOMPARE(w.totalsize(), 0);
}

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
    QCOMPARE(details(w), QStringList({"1", "100", "A.ARE", offA, "100", "Area Definitions files"}));

    clickCheckBox(list, 1);  // and B
    QCOMPARE(details(w), QStringList({"2", "150", "B.MOS", offB, "50", "Area Data files "}));

    // Changes that are no change of a check box run nothing.
    list->item(1)->setCheckState(Qt::Checked);
    list->item(0)->setText("A.ARE");
    list->item(0)->setToolTip("A");
    QCOMPARE(details(w), QStringList({"2", "150", "B.MOS", offB, "50", "Area Data files "}));

    list->item(0)->setCheckState(Qt::Unchecked);  // code unchecks A: A's details stay shown
    QCOMPARE(details(w), QStringList({"1", "50", "A.ARE", offA, "100", "Area Definitions files"}));

    clickCheckBox(list, 1);  // the user unchecks B, the last one
    QCOMPARE(list->item(1)->checkState(), Qt::Unchecked);
    QCOMPARE(details(w), QStringList({"0", "0", "", "", "", ""}));
    QCOMPARE(w.totalfiles(), 0);
    QCOMPARE(w.totalsize(), 0);
    QCOMPARE(child<QLineEdit>(w, "Txtname")->text(), QString());
    QCOMPARE(rec.count(SeamEvent::Message), 0);
}

void FrmEditTest::descriptionByType_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("lines");
    const QStringList unknown = {"Unknow File Type, Please inform Mervane "};
    QTest::newRow("ARE") << 1010 << QStringList{"Area Definitions files"};
    QTest::newRow("WAV") << 4 << QStringList{"Sounds Files,", "Not yet playable"};
    QTest::newRow("2DA") << 1008 << QStringList{"Unidentified, part of Default.bif"};
    QTest::newRow("CHU") << 1002 << unknown;
    QTest::newRow("code in digits") << 1016 << unknown;
}

void FrmEditTest::descriptionByType() {
    QFETCH(int, type);
    QFETCH(QStringList, lines);
    Recorder rec;
    Game g("AREA2600", {{"RES", static_cast<std::int16_t>(type), pattern(4)}});
    FrmEdit w(g.selection, nullptr);
    child<QListWidget>(w, "List1")->item(0)->setCheckState(Qt::Checked);
    const QStringList shown = child<QPlainTextEdit>(w, "txtinfo")->toPlainText().split('\n');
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
    QCOMPARE(name->text(), QString());
    QCOMPARE(text(w, "txttotalfiles"), QString("0"));
    QCOMPARE(rec.count(SeamEvent::Message), 0);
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
    QCOMPARE(details(w), QStringList({"2", "100", "B.ARE", "", "", "Area Definitions files"}));

    fs::remove(g.archive());
    list->item(0)->setCheckState(Qt::Unchecked);  // takes back the 100 it counted
    QCOMPARE(details(w), QStringList({"1", "0", "A.ARE", "", "", "Area Definitions files"}));
    list->item(1)->setCheckState(Qt::Unchecked);
    QCOMPARE(details(w), QStringList({"0", "0", "", "", "", ""}));
    QCOMPARE(rec.count(SeamEvent::Message), 0);
}

void FrmEditTest::extractCopiesCheckedLinesInOrder() {
    Recorder rec;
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
    connect(child<QLineEdit>(w, "txttotalfiles"), &QLineEdit::textChanged,
            [&](const QString& t) { counts << t; });
    QSignalSpy progress(bar, &ExactProgressBar::exactValueSet);
    connect(bar, &ExactProgressBar::exactValueSet, [&] { panels << status->currentMessage(); });
    child<QPushButton>(w, "Cmdextract")->click();

    QCOMPARE(values(progress),
             QList<float>({32.7675f, 65.535f, 98.3025f, 100.0f, 0.0f, 100.0f, 0.0f}));
    QCOMPARE(panels, QStringList({"BIG.WAV", "BIG.WAV", "BIG.WAV", "BIG.WAV", "BIG.WAV",
                                  "SMALL.ARE", "SMALL.ARE"}));
    QCOMPARE(counts, QStringList({"1", "0"}));
    QCOMPARE(hd::testing::readFile(g.workdir("BIG.WAV")), big);
    QCOMPARE(hd::testing::readFile(g.workdir("SMALL.ARE")), small);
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

    QCOMPARE(rec.count(SeamEvent::Message), 1);
    QVERIFY2(rec.events.last().text.contains("AREA2600.bif"), qPrintable(rec.events.last().text));
    QVERIFY(fs::exists(g.workdir("GOOD.BMP")));
    QVERIFY(!fs::exists(g.workdir("BAD.BMP")));
    QVERIFY(!fs::exists(g.workdir("LATER.BMP")));
    QCOMPARE(list->item(0)->checkState(), Qt::Unchecked);
    QCOMPARE(list->item(1)->checkState(), Qt::Checked);
    QCOMPARE(list->item(2)->checkState(), Qt::Checked);
    QCOMPARE(text(w, "txttotalfiles"), QString("2"));
    QCOMPARE(bar->exactValue(), 0.0f);
    QCOMPARE(child<QStatusBar>(w, "StatusBar1")->currentMessage(), QString());

    // The window goes on: without the bad line the rest is copied.
    list->item(1)->setCheckState(Qt::Unchecked);
    child<QPushButton>(w, "Cmdextract")->click();
    QCOMPARE(rec.count(SeamEvent::Message), 1);
    QCOMPARE(hd::testing::readFile(g.workdir("LATER.BMP")), pattern(9));
    QCOMPARE(text(w, "txttotalfiles"), QString("0"));
}

void FrmEditTest::menus() {
    Recorder rec;
    Game g("AREA2600", {{"A", 1, pattern(3)}});
    FrmEdit w(g.selection, nullptr);
    auto* edit = child<QMenu>(w, "MnuEdit");
    QVERIFY(!edit->menuAction()->isVisible());
    QVERIFY(!edit->menuAction()->isEnabled());
    QCOMPARE(child<QAction>(w, "MnuClose")->text(), QString("Exit Harrowlook"));

    // Search opens the Search window modally over the editor.
    QString seen;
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
    QCOMPARE(w.exec(), int(QDialog::Rejected));
    QVERIFY(!w.isVisible());
}

QTEST_MAIN(FrmEditTest)
#include "frmedit_test.moc"
