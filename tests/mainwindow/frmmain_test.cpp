// The main window on game folders written into temporary folders: the archive
// list, the archive choice, the whole-archive extraction, Quit and About.
#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <filesystem>
#include <memory>
#include <optional>

#include "frmmain.h"
#include "gamewriter.h"
#include "hostfs.h"
#include "layout.h"
#include "recorder.h"
#include "seam.h"
#include "text.h"
#include "zipwriter.h"

using namespace hd::testing;
namespace fs = std::filesystem;
using hd::ui::FrmMain;
using hd::ui::Icon;

namespace {

// Expected text of the warning shown when a chosen archive is not on disk, with CRLF line breaks;
// tests compare it exactly against the recorded message text.
const QString kNotOnDisk =
    "This BIFF file is not on your hard drive,\r\n"
    "please copy it from CDROM to the appropriate\r\n"
    "folder (either the DATA or MOVIES folder).";
// Expected text under the "Cannot Extract" title, which archiveChoice checks for the SFXSOUND rows
// whether or not the file is present.
const QString kRefused = "This BIFF file will not extract properly in this version.";

// AREA0100's code: its position in the key's archive table (0 in these
// games) times 16, what its resources carry in the key.
constexpr std::int16_t kArea0100 = 0;

// An archive the key names (its path below the game folder, 8-bit) and what
// is on disk for it, if anything.
struct GameBif {
    // Written into the key as given: backslash separators, Windows-1252 bytes; hostPath turns it
    // into the file's place on disk.
    std::string path;
    // Empty means the key names the archive but no file is written, which is what drives the "FILE
    // NOT ON HARD DRIVE!" cases.
    std::optional<BifSpec> contents;
};

// A bif of n entries numbered 0, 1, 2, ... with a few bytes each.
BifSpec smallBif(int n) {
    // Each entry k has type 1010 and the data pattern(5, k), so entries differ and can be matched
    // after extraction; with no key resource naming them they come out as UNLISTED_k.ARE, as
    // progressOfSmallArchives checks.
    BifSpec layout;
    for (int k = 0; k < n; ++k)
        layout.entries.push_back(entry(k, 1010, pattern(5, k)));
    return layout;
}

// A game folder with its key and archives, and a Wine registry file whose
// Path value names it.
class Game {
  public:
    // The key's archive table follows the order of bifs, so an archive's index in the vector is
    // its key position; the tests expect the chosen code to be that position times 16. Resources
    // default to none, which leaves every entry unlisted.
    explicit Game(const std::vector<GameBif>& bifs, std::vector<KeyRes> resources = {}) {
        KeySpec key;
        for (const auto& b : bifs) {
            KeyBif bif;
            bif.path = b.path;
            key.bifs.push_back(bif);
            // Only archives with contents get a file; the others exist only in the key.
            if (b.contents) writeFile(hostPath(b.path), bifBytes(*b.contents));
        }
        key.resources = std::move(resources);
        writeFile(folder() / "chitin.key", keyBytes(key));
        // The registry names the folder in the form bgpathOf gives, which
        // startupListsSortedAndSelectsLast expects back in state.BGpath.
        setRegistryPath(bgpathOf(folder()));
    }

    // The game folder and system.reg are siblings in the temporary folder, so the registry can be
    // pointed at other places inside or outside the game.
    fs::path folder() const { return dir_.path() / "game"; }
    fs::path systemReg() const { return dir_.path() / "system.reg"; }
    // Converts the key's bytes from Windows-1252 to UTF-8 and backslashes to slashes, e.g.
    // "data\\AREA0100.bif" becomes folder()/data/AREA0100.bif; used both to write archives and to
    // remove or replace them later.
    fs::path hostPath(const std::string& gamePath) const {
        std::string p = hd::cp1252ToUtf8(gamePath);
        std::replace(p.begin(), p.end(), '\\', '/');
        return folder() / hd::hostPathFromUtf8(p);
    }
    // Rewrites the whole file each call, so a later call replaces the Path set by the constructor,
    // as startupWithoutArchives does.
    void setRegistryPath(const std::string& value) {
        // system.reg's strings escape backslashes and quotes: Windows' paths have backslashes.
        std::string escaped;
        // Example: C:\game becomes C:\\game inside the quoted value.
        for (char c : value) {
            if (c == '\\' || c == '"') escaped += '\\';
            escaped += c;
        }
        std::string reg =
            "WINE REGISTRY Version 2\n"
            ";; All keys relative to \\\\Machine\n\n"
            "[Software\\\\Microsoft\\\\DirectPlay\\\\Applications\\\\Baldur's Gate] 1700000000\n"
            "\"Path\"=\"" +
            escaped + "\"\n";
        // The file is written with plain LF line ends, byte for byte as built above.
        writeFile(systemReg(), Bytes(reg.begin(), reg.end()));
    }

  private:
    // Every path this class hands out lies inside this folder.
    TempDir dir_;
};

// A system.reg that does not exist is passed in startupListsSortedAndSelectsLast, where the window
// then finds the game through the current folder and leaves BGpath empty.
std::unique_ptr<FrmMain> openWindow(const fs::path& systemReg) {
    hd::WineRegistry registry(systemReg);
    return std::make_unique<FrmMain>(registry);
}

// Finds a control by object name; a missing one stops the whole run with qFatal rather than
// failing one check, so a renamed control shows at once.
template <typename T>
T* child(QObject* parent, const char* name) {
    T* c = parent->findChild<T*>(name);
    if (!c) qFatal("no child %s", name);
    return c;
}

// Item texts in the order the list shows them.
QStringList entries(QListWidget* list) {
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Making an item current is how the tests choose an archive: the window reacts to the change of
// current item, and archiveChoice sees its state and messages change after this call.
void select(FrmMain& w, const QString& text) {
    auto* list = child<QListWidget>(&w, "List1");
    auto found = list->findItems(text, Qt::MatchExactly);
    if (found.isEmpty()) qFatal("no list entry %s", qPrintable(text));
    list->setCurrentItem(found.first());
}

// Extract and Edit are expected to be enabled together; a mismatch is fatal, so each enablement
// check also checks that the two move as one.
bool buttonsEnabled(FrmMain& w) {
    bool extract = child<QPushButton>(&w, "cmdExtract")->isEnabled();
    bool edit = child<QPushButton>(&w, "cmdEdit")->isEnabled();
    if (extract != edit) qFatal("Extract and Edit disagree");
    return extract;
}

// Latin-1 maps each byte to one character, so CRLF and any byte value survive for exact comparison
// with the expected logs.
QString textOf(const fs::path& p) {
    Bytes b = readFile(p);
    return QString::fromLatin1(reinterpret_cast<const char*>(b.data()), b.size());
}

// Sorted, so the comparison does not depend on the order the directory iterator yields.
QStringList filesIn(const fs::path& dir) {
    QStringList names;
    for (const auto& e : fs::directory_iterator(dir))
        names << QString::fromStdString(e.path().filename().string());
    names.sort();
    return names;
}

}  // namespace

// Each *_data slot fills the table of rows that Qt Test runs the slot of the same name with, once
// per row.
class FrmMainTest : public QObject {
    Q_OBJECT
  private slots:
    // Runs once before the first test, so it is in place for every window the tests open.
    void initTestCase() { hd::ui::installStopHandler(); }

    void controlsInTheirPlaces_data();
    void controlsInTheirPlaces();
    void listKeepsOneEntrySelected_data();
    void listKeepsOneEntrySelected();
    void choiceShowsSelectedBeforeItsMessage();
    void repaintsNoMoreOftenThanTheScreenShows();
    void startupListsSortedAndSelectsLast_data();
    void startupListsSortedAndSelectsLast();
    void startupWithoutArchives_data();
    void startupWithoutArchives();
    void startupWarnsWhenLastArchiveIsMissing();
    void gameNamesKeepTheirBytes();
    void archiveChoice_data();
    void archiveChoice();
    void choiceRecoversAndEmptySelectionFails();
    void extractWritesFilesAndLog();
    void dlcArchivesFollowTheKeysAndExtract();
    void aDamagedDlcIsLeftOutWithAWarning();
    void progressOfSmallArchives_data();
    void progressOfSmallArchives();
    void extractionFailureLeavesWindowUsable_data();
    void extractionFailureLeavesWindowUsable();
    void quit_data();
    void quit();
    void modalWindows_data();
    void modalWindows();
};

// Each row is tagged with the control's object name; the test slot finds the control through the
// current data tag.
void FrmMainTest::controlsInTheirPlaces_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("font");  // empty: the table names none
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("flags");
    // Font of the list and the two buttons, written in the form the layout rows compare.
    const QString times = "Times New Roman 15.75 bold";
    // The window as it opens on a key that names no archive.
    const LayoutRow rows[] = {
        {"Picture1", "client", {0, 0, 297, 385}, "", "", ""},
        {"Image1",
         "Picture1",
         {52, 40, 192, 27},
         "",
         "",
         "tip=Baldur's Gate is a trademark of TSR inc."},
        {"List1", "Picture1", {48, 72, 201, 148}, times, "", ""},
        {"cmdExtract", "Picture1", {48, 224, 81, 25}, times, "Extract", "disabled"},
        {"cmdEdit", "Picture1", {168, 224, 81, 25}, times, "Edit", "disabled"},
        {"LblExtract", "Picture1", {48, 256, 201, 57}, "", "", "border"},
        {"PBprogress", "client", {40, 320, 217, 17}, "", "", ""},
    };
    for (const auto& r : rows)
        QTest::newRow(r.name) << QString(r.in) << r.place << r.font << r.text << r.flags;
}

// Opens on a key with no archives, so nothing is chosen and both buttons stay disabled, as the
// rows expect.
void FrmMainTest::controlsInTheirPlaces() {
    QFETCH(QString, in);
    QFETCH(QRect, place);
    QFETCH(QString, font);
    QFETCH(QString, text);
    QFETCH(QString, flags);
    Game game({});
    Recorder recorder;
    auto w = openWindow(game.systemReg());
    // The row tag is the control's object name.
    const auto* control = w->findChild<QWidget*>(QString::fromLatin1(QTest::currentDataTag()));
    QVERIFY(control);
    const std::string inName = in.toStdString();
    // rowOf is told whether the row names a font, so rows with an empty font column are compared
    // without one.
    QCOMPARE(rowOf(*control, !font.isEmpty()),
             rowOf({"", inName.c_str(), place, font, text, flags}));

    // The window itself: its caption, a fixed size, a minimize but no
    // maximize button; the menu bar's two commands in their order.
    QCOMPARE(w->windowTitle(), QString("Harrowdig"));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
    QStringList menu;
    for (QAction* a : w->menuBar()->actions())
        menu << a->objectName() + "=" + a->text() + (a->menu() ? "+items" : "");
    QCOMPARE(menu, QStringList({"CmdQuit=Quit", "MNUabout=About"}));
    // Opening a game whose key names no archive shows no message and makes no sound.
    QVERIFY(recorder.events.isEmpty());
}

// Gestures that in a multi-selection list could clear the current entry's selection or move the
// current entry without selecting it.
void FrmMainTest::listKeepsOneEntrySelected_data() {
    QTest::addColumn<QString>("gesture");
    QTest::newRow("Ctrl+click on the selected entry") << "ctrl+click";
    QTest::newRow("click below the last entry") << "below";
    QTest::newRow("Ctrl+Space on the selected entry") << "ctrl+space";
    QTest::newRow("Ctrl+Down then Ctrl+Space") << "ctrl+down ctrl+space";
}

// Two archives give Ctrl+Down a second entry to move to; whatever the gesture, one entry stays
// selected and it is the window's chosen archive.
void FrmMainTest::listKeepsOneEntrySelected() {
    QFETCH(QString, gesture);
    Game game({{"data\\AREA0100.bif", smallBif(1)}, {"data\\AREA0200.bif", smallBif(2)}});
    Recorder recorder;
    auto w = openWindow(game.systemReg());
    w->show();
    // Mouse clicks need the list laid out on screen, so the test waits until the window is
    // exposed.
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto* list = child<QListWidget>(w.get(), "List1");
    select(*w, "AREA0100.bif");
    list->setFocus();
    auto* first = list->item(0);
    // Taken before any gesture, while the first entry's place is known.
    const QRect firstRect = list->visualItemRect(first);

    for (const QString& step : gesture.split(' ')) {
        if (step == "ctrl+click")
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              firstRect.center());
        else if (step == "below")
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              QPoint(firstRect.center().x(), list->viewport()->height() - 3));
        else if (step == "ctrl+space")
            QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
        else if (step == "ctrl+down")
            QTest::keyClick(list, Qt::Key_Down, Qt::ControlModifier);
    }
    // Exactly the current entry is selected, and it is the chosen archive.
    QCOMPARE(list->selectedItems().size(), 1);
    QCOMPARE(list->selectedItems().first(), list->currentItem());
    // targetfile has no extension: AREA0200 plus ".bif" must equal the current entry's text.
    QCOMPARE(QString::fromStdString(w->state.targetfile) + ".bif", list->currentItem()->text());
    QVERIFY(buttonsEnabled(*w));
    QVERIFY(recorder.events.isEmpty());
}

// AREA0200 is missing and SFXSOUND is refused, so each click raises a message; the test checks
// that the list had already painted the new selection when each message appeared.
void FrmMainTest::choiceShowsSelectedBeforeItsMessage() {
    Game game({{"data\\AREA0100.bif", smallBif(1)},
               {"data\\AREA0200.bif", std::nullopt},
               {"data\\SFXSOUND.BIF", smallBif(1)}});
    Recorder recorder;
    auto w = openWindow(game.systemReg());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto* list = child<QListWidget>(w.get(), "List1");
    select(*w, "AREA0100.bif");
    // Drops the events from opening and the first choice, so only the two clicks are recorded.
    recorder.clear();

    // The entry selected at each paint of the list.
    struct PaintLog : QObject {
        QListWidget* list;
        QStringList selectedAtPaint;
        // Records the selection at each paint of the viewport and lets the paint go on.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) {
                const auto sel = list->selectedItems();
                selectedAtPaint << (sel.isEmpty() ? QString() : sel.first()->text());
            }
            return false;
        }
    } log;
    log.list = list;
    list->viewport()->installEventFilter(&log);
    QStringList shownAtMessage;
    // Called when a message is recorded, at the moment it would be shown.
    recorder.onMessage = [&](const SeamEvent& e) {
        const auto sel = list->selectedItems();
        // Example line: "Cannot Extract: SFXSOUND.BIF painted SFXSOUND.BIF".
        shownAtMessage << e.title + ": " + (sel.isEmpty() ? QString() : sel.first()->text()) +
                              (log.selectedAtPaint.isEmpty()
                                   ? " unpainted"
                                   : " painted " + log.selectedAtPaint.last());
    };
    for (const char* name : {"AREA0200.bif", "SFXSOUND.BIF"}) {
        auto* item = list->findItems(name, Qt::MatchExactly).first();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(item).center());
    }
    // Removed so later paints add nothing to the log before it is compared.
    list->viewport()->removeEventFilter(&log);
    QCOMPARE(shownAtMessage,
             QStringList({"FILE NOT ON HARD DRIVE!: AREA0200.bif painted AREA0200.bif",
                          "Cannot Extract: SFXSOUND.BIF painted SFXSOUND.BIF"}));
}

// 3000 entries make the pass long enough to measure how often the window is painted during it.
void FrmMainTest::repaintsNoMoreOftenThanTheScreenShows() {
    constexpr int n = 3000;
    Game game({{"data\\AREA0100.bif", smallBif(n)}});
    TempDir out;
    // Extraction writes into the current folder, so the output lands in this temporary folder.
    CurrentDir cwd(out.path());
    Recorder recorder;
    auto w = openWindow(game.systemReg());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The client shows whole below the menu bar, so a paint can cover it all.
    QCOMPARE(w->centralWidget()->geometry(),
             QRect(0, w->menuBar()->height(), w->width(), w->height() - w->menuBar()->height()));
    // Counts the paints of the whole window; the progress bar also redraws
    // its own place whenever its shown value moves, at most 101 times a pass.
    struct PaintCounter : QObject {
        QWidget* client;
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            // Only paints whose area covers the whole client count, so the progress bar's own
            // redraws are left out.
            paints += e->type() == QEvent::Paint &&
                      static_cast<QPaintEvent*>(e)->rect().contains(client->rect());
            return false;
        }
    } counter;
    QWidget* client = w->centralWidget();
    counter.client = client;
    client->installEventFilter(&counter);
    int paintsDuringPass = -1;
    qint64 passMs = 0;
    QElapsedTimer clock;
    // The end message marks the end of the pass: its time and the paint count are taken then.
    recorder.onMessage = [&](const SeamEvent&) {
        passMs = clock.elapsed();
        paintsDuringPass = counter.paints;
    };
    clock.start();
    // Called directly; it returns after the whole pass and its closing message.
    w->cmdExtract_Click();
    client->removeEventFilter(&counter);

    QCOMPARE(recorder.titles(), QStringList({"End of Extraction"}));
    QVERIFY(
        fs::exists(out.path() / "AREA0100" / QString("UNLISTED_%1.ARE").arg(n - 1).toStdString()));
    // One paint as the pass begins, at most one per 16 ms of it, and one at its end.
    QVERIFY2(paintsDuringPass >= 2 && paintsDuringPass <= 2 + passMs / 16,
             qPrintable(QString("%1 paints in %2 ms").arg(paintsDuringPass).arg(passMs)));
}

// The two ways the window finds the game folder.
void FrmMainTest::startupListsSortedAndSelectsLast_data() {
    QTest::addColumn<bool>("throughRegistry");
    QTest::newRow("game folder from the registry") << true;
    QTest::newRow("game folder as the current folder") << false;
}

// The list sorts without regard to case, and the last entry, MOVIECD1 at key position 2 with 4
// entries, is chosen at start.
void FrmMainTest::startupListsSortedAndSelectsLast() {
    QFETCH(bool, throughRegistry);
    // Sorted with letter case, the order would be Items, MOVIECD1, area0100, gui.
    Game game({{"data\\Items.bif", smallBif(1)},
               {"data\\area0100.bif", smallBif(1)},
               {"movies\\MOVIECD1.bif", smallBif(4)},
               {"data\\gui.bif", smallBif(1)}});
    Recorder recorder;
    TempDir elsewhere;
    // Only the current-folder row changes the working folder, for the length of the test.
    std::optional<CurrentDir> cwd;
    if (!throughRegistry) cwd.emplace(game.folder());
    // A system.reg that does not exist, in another folder, so the registry gives no game path.
    auto w = openWindow(throughRegistry ? game.systemReg() : elsewhere.path() / "system.reg");

    auto* list = child<QListWidget>(w.get(), "List1");
    QCOMPARE(entries(list), QStringList({"area0100.bif", "gui.bif", "Items.bif", "MOVIECD1.bif"}));
    QCOMPARE(list->currentRow(), 3);
    // Found through the current folder, the game leaves BGpath empty.
    QCOMPARE(w->state.BGpath, throughRegistry ? bgpathOf(game.folder()) : std::string());
    QCOMPARE(w->state.targetdir, std::string("movies\\"));
    QCOMPARE(w->state.targetfile, std::string("MOVIECD1"));
    QCOMPARE(w->state.nbfile, 4);
    QCOMPARE(w->state.nbfile_2, 4);
    QCOMPARE(w->state.begin_i, 1);
    // Key position 2 gives the code 2 * 16 = 32.
    QCOMPARE(w->state.biffid, std::int16_t(2 * 16));  // MOVIECD1's key position times 16
    QVERIFY(buttonsEnabled(*w));
    QVERIFY(recorder.events.isEmpty());
    QCOMPARE(w->windowTitle(), QString("Harrowdig"));
    QCOMPARE(w->minimumSize(), w->maximumSize());
}

void FrmMainTest::startupWithoutArchives_data() {
    QTest::addColumn<QString>("registryPath");  // "GAME" stands for the game folder
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<bool>("ended");
    // The folder exists but holds no key: the list stays empty, with no message and no ending.
    QTest::newRow("no key in the folder") << "GAME/sub/" << QStringList() << false;
    QTest::newRow("folder without its closing separator") << "GAME" << QStringList() << false;
    // A folder that does not exist shows ERROR and ends the program.
    QTest::newRow("folder that does not exist")
        << "GAME/missing/deeper/" << QStringList({"ERROR"}) << true;
}

void FrmMainTest::startupWithoutArchives() {
    QFETCH(QString, registryPath);
    QFETCH(QStringList, titles);
    QFETCH(bool, ended);
    Game game({{"data\\AREA0100.bif", smallBif(1)}});
    fs::create_directories(game.folder() / "sub");
    std::string folder = game.folder().string();
    // Puts the real game folder in place of GAME in the row's path.
    game.setRegistryPath(
        registryPath.replace("GAME", QString::fromStdString(folder)).toStdString());
    TempDir out;
    // Run from an empty folder, so is_empty below shows nothing was written.
    CurrentDir cwd(out.path());
    Recorder recorder;
    auto w = openWindow(game.systemReg());

    QCOMPARE(child<QListWidget>(w.get(), "List1")->count(), 0);
    QCOMPARE(child<QListWidget>(w.get(), "List1")->currentRow(), -1);
    QVERIFY(!buttonsEnabled(*w));
    QCOMPARE(recorder.titles(), titles);
    QCOMPARE(recorder.ended(), ended);
    // The second recorded event carries the error icon.
    if (ended) QCOMPARE(recorder.events[1].icon, Icon::Error);

    // Extract from code with nothing chosen: "Select a file", and nothing written.
    recorder.clear();
    // Called directly, since the button is disabled and a click on it does nothing.
    w->cmdExtract_Click();
    QCOMPARE(recorder.count(SeamEvent::Beep), 1);
    QCOMPARE(recorder.titles(), QStringList({"Error"}));
    QCOMPARE(recorder.events.last().text, QString("Select a file"));
    QCOMPARE(recorder.events.last().icon, Icon::Error);
    QVERIFY(fs::is_empty(out.path()));
}

// The missing archive sorts last and so is chosen at start: it warns without a beep and leaves the
// buttons disabled.
void FrmMainTest::startupWarnsWhenLastArchiveIsMissing() {
    Game game({{"data\\AREA0100.bif", smallBif(1)}, {"data\\ZZTOP01.bif", std::nullopt}});
    Recorder recorder;
    auto w = openWindow(game.systemReg());
    QCOMPARE(child<QListWidget>(w.get(), "List1")->currentItem()->text(), QString("ZZTOP01.bif"));
    QCOMPARE(recorder.titles(), QStringList({"FILE NOT ON HARD DRIVE!"}));
    QCOMPARE(recorder.events.first().text, kNotOnDisk);
    QCOMPARE(recorder.count(SeamEvent::Beep), 0);
    QVERIFY(!buttonsEnabled(*w));
}

void FrmMainTest::gameNamesKeepTheirBytes() {
    // The key holds Windows-1252: 0xC4 is "Ä". The list shows it as Unicode and
    // the choice finds the archive named so on disk.
    Game game({{"data\\\xC4REA0100.bif", smallBif(2)}});
    Recorder recorder;
    auto w = openWindow(game.systemReg());
    QCOMPARE(child<QListWidget>(w.get(), "List1")->currentItem()->text(),
             QString::fromUtf8("ÄREA0100.bif"));
    QCOMPARE(w->state.targetfile, std::string("\xC3\x84REA0100"));  // UTF-8 inside the program
    QCOMPARE(w->state.nbfile, 2);
    QVERIFY(buttonsEnabled(*w));
    QVERIFY(recorder.events.isEmpty());
}

// What is on disk for the archive a row chooses.
enum Disk { Missing, Present, TooShort };

// Each row names the second archive's key path, what lies on disk for it, and the buttons,
// messages and selection state expected after choosing it.
void FrmMainTest::archiveChoice_data() {
    QTest::addColumn<QString>("keyPath");
    QTest::addColumn<int>("disk");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("targetdir");
    QTest::addColumn<QString>("targetfile");
    QTest::addColumn<int>("nbfile");
    QTest::addColumn<int>("biffid");
    const QStringList none;
    const QStringList missing{"FILE NOT ON HARD DRIVE!"};
    // Each row chooses AREA0100 (3 entries, key position 0) first, then the
    // row's archive (key position 1, so code 16; 2 entries when present). A
    // failed choice keeps AREA0100's counts and code, with the new targetdir
    // and targetfile.
    QTest::newRow("present") << "data\\AREA0200.bif" << int(Present) << true << none << "data\\"
                             << "AREA0200" << 2 << 16;
    // The MOVIE folder in mixed case is still chosen and extractable.
    QTest::newRow("MOVIE in mixed case")
        << "movies\\MovieCD2.bif" << int(Present) << true << none << "movies\\"
        << "MovieCD2" << 2 << 16;
    // A present SFXSOUND.BIF is refused, yet its counts and code of 16 are taken before the
    // refusal.
    QTest::newRow("SFXSOUND.BIF present") << "data\\SFXSOUND.BIF" << int(Present) << false
                                          << QStringList({"Cannot Extract"}) << "data\\"
                                          << "SFXSOUND" << 2 << 16;
    // A missing sfxsound.bif shows the refusal and then the not-on-disk warning, in that order,
    // and keeps AREA0100's counts and code.
    QTest::newRow("sfxsound.bif missing")
        << "data\\sfxsound.bif" << int(Missing) << false
        << QStringList({"Cannot Extract", "FILE NOT ON HARD DRIVE!"}) << "data\\"
        << "sfxsound" << 3 << int(kArea0100);
    QTest::newRow("other missing")
        << "movies\\MOVIECD3.bif" << int(Missing) << false << missing << "movies\\"
        << "MOVIECD3" << 3 << int(kArea0100);
    // A file of only four bytes is on disk but unreadable as an archive, so AREA0100's counts and
    // code stay.
    QTest::newRow("on disk but not an archive") << "data\\AREA0300.bif" << int(TooShort) << false
                                                << QStringList({"Archive not readable"}) << "data\\"
                                                << "AREA0300" << 3 << int(kArea0100);
}

void FrmMainTest::archiveChoice() {
    QFETCH(QString, keyPath);
    QFETCH(int, disk);
    QFETCH(bool, enabled);
    QFETCH(QStringList, titles);
    QFETCH(QString, targetdir);
    QFETCH(QString, targetfile);
    QFETCH(int, nbfile);
    QFETCH(int, biffid);
    const std::string path = keyPath.toStdString();
    Game game({{"data\\AREA0100.bif", smallBif(3)},
               {path, disk == Present ? std::optional<BifSpec>(smallBif(2)) : std::nullopt}});
    // For TooShort the key entry has no contents, so Game wrote nothing and only these four bytes
    // are on disk.
    if (disk == TooShort) writeFile(game.hostPath(path), Bytes{'B', 'I', 'F', 'F'});
    Recorder recorder;
    auto w = openWindow(game.systemReg());
    // Choosing AREA0100 first gives a known state that a failed choice must keep.
    select(*w, "AREA0100.bif");
    QVERIFY(buttonsEnabled(*w));
    recorder.clear();

    // The list shows the path after its first backslash: "data\\AREA0200.bif" is listed as
    // "AREA0200.bif".
    select(*w, QString::fromStdString(path.substr(path.find('\\') + 1)));
    QCOMPARE(buttonsEnabled(*w), enabled);
    QCOMPARE(recorder.titles(), titles);
    for (const auto& e : recorder.events) {
        QVERIFY(e.kind == SeamEvent::Message);  // no beep
        QVERIFY(!e.yesNo);
        if (e.title == "Archive not readable") {
            // Names the file and what it holds instead of a signature.
            QCOMPARE(e.icon, Icon::Error);
            QVERIFY2(e.text.contains("AREA0300.bif") && e.text.contains("\"BIFF\""),
                     qPrintable(e.text));
            continue;
        }
        QCOMPARE(e.icon, Icon::Warning);
        // Warnings carry one of two fixed texts, chosen by their title.
        QCOMPARE(e.text, e.title == "Cannot Extract" ? kRefused : kNotOnDisk);
    }
    QCOMPARE(QString::fromStdString(w->state.targetdir), targetdir);
    QCOMPARE(QString::fromStdString(w->state.targetfile), targetfile);
    QCOMPARE(w->state.nbfile, nbfile);
    // nbfile and nbfile_2 always agree, and begin_i is 1 in every row.
    QCOMPARE(w->state.nbfile_2, nbfile);
    QCOMPARE(w->state.begin_i, 1);
    QCOMPARE(int(w->state.biffid), biffid);
}

// AREA0200 is missing and chosen at start; a good choice enables the buttons, and clearing the
// current row counts as a missing archive while the state keeps AREA0100.
void FrmMainTest::choiceRecoversAndEmptySelectionFails() {
    Game game({{"data\\AREA0100.bif", smallBif(3)}, {"data\\AREA0200.bif", std::nullopt}});
    Recorder recorder;
    auto w = openWindow(game.systemReg());
    QVERIFY(!buttonsEnabled(*w));  // AREA0200, chosen at start, is missing

    select(*w, "AREA0100.bif");
    QVERIFY(buttonsEnabled(*w));

    recorder.clear();
    // Row -1 leaves the list with no current entry.
    child<QListWidget>(w.get(), "List1")->setCurrentRow(-1);
    QVERIFY(!buttonsEnabled(*w));
    QCOMPARE(recorder.titles(), QStringList({"FILE NOT ON HARD DRIVE!"}));
    QCOMPARE(w->state.targetdir, std::string("data\\"));
    QCOMPARE(w->state.targetfile, std::string("AREA0100"));
    QCOMPARE(w->state.nbfile, 3);
}

// A DLC zip beside the game: its archives come after the key's, by where they
// lie, and extract as any other, named by the DLC's own key.
void FrmMainTest::dlcArchivesFollowTheKeysAndExtract() {
    // Case-insensitive sorting would put the DLC entry between AREA0100 and ZZZ; it comes last
    // instead, after the key's archives.
    Game game({{"data\\AREA0100.bif", smallBif(1)}, {"data\\ZZZ.bif", smallBif(1)}},
              {KeyRes{"AR0100", 1010, 0, kArea0100}});
    // The DLC's own key names one archive holding two resources, entries 0 and 1.
    KeySpec mod;
    mod.bifs = {{"data\\SoDArea.bif"}};
    mod.resources = {res("BD0010", 1010, 0, 0), res("BD0020", 1010, 0, 1)};
    ZipSpec dlc;
    dlc.items = {stored("mod.key", keyBytes(mod)),
                 stored("data/SoDArea.bif", bifBytes(smallBif(2)))};
    // Placed in the game's dlc folder, where the window looks for it at start.
    writeZip(game.folder() / "dlc" / "sod-dlc.zip", dlc);
    TempDir out;
    CurrentDir cwd(out.path());
    Recorder recorder;
    auto w = openWindow(game.systemReg());
    auto* list = child<QListWidget>(w.get(), "List1");
    QCOMPARE(entries(list),
             (QStringList{"AREA0100.bif", "ZZZ.bif", "dlc/sod-dlc.zip/data/SoDArea.bif"}));
    // The DLC archive, being last, is chosen at start.
    QCOMPARE(list->currentRow(), 2);
    QVERIFY(buttonsEnabled(*w));
    QCOMPARE(recorder.events.size(), 0);
    child<QPushButton>(w.get(), "cmdExtract")->click();
    // Names come from the DLC's key, and the log and folder take the archive's name without its
    // extension.
    QCOMPARE(textOf(out.path() / "SoDArea.log"), QString("BD0010.ARE\r\nBD0020.ARE\r\n"));
    // BD0020 is entry 1, whose data is pattern(5, 1).
    QCOMPARE(readFile(out.path() / "SoDArea" / "BD0020.ARE"), pattern(5, 1));
    // Back to the key's archive: chosen as before.
    select(*w, "ZZZ.bif");
    QVERIFY(buttonsEnabled(*w));
    QCOMPARE(w->state.targetfile, std::string("ZZZ"));
    // Choosing a key archive again clears the DLC choice.
    QVERIFY(!w->state.dlcEntry);
}

// 64 bytes of pattern data are not a zip: the window warns once, naming the file, and lists only
// the key's archive.
void FrmMainTest::aDamagedDlcIsLeftOutWithAWarning() {
    Game game({{"data\\AREA0100.bif", smallBif(1)}}, {KeyRes{"AR0100", 1010, 0, kArea0100}});
    writeFile(game.folder() / "dlc" / "broken.zip", pattern(64, 3));
    Recorder recorder;
    auto w = openWindow(game.systemReg());
    QCOMPARE(entries(child<QListWidget>(w.get(), "List1")), QStringList{"AREA0100.bif"});
    QCOMPARE(recorder.count(SeamEvent::Message), 1);
    const SeamEvent& shown = recorder.events.first();
    QCOMPARE(shown.icon, Icon::Warning);
    QVERIFY2(shown.text.contains("broken.zip"), qPrintable(shown.text));
    QVERIFY(buttonsEnabled(*w));
}

// Entry sizes from empty to 131070 bytes, some past 65535, are checked to be copied whole; the
// types give the extensions in names below.
void FrmMainTest::extractWritesFilesAndLog() {
    BifSpec bif;
    bif.entries = {entry(0, 1010, pattern(10, 1)),     entry(1, 1, {}),
                   entry(2, 4, pattern(65535, 2)),     entry(3, 4, pattern(65536, 3)),
                   entry(4, 1000, pattern(131070, 4)), entry(5, 1004, pattern(7, 5))};
    // Entry 5 is not in the key.
    Game game({{"data\\AREA0100.bif", bif}},
              {KeyRes{"AR0100", 1010, 0, kArea0100}, KeyRes{"AR0100", 1, 1, kArea0100},
               KeyRes{"SND01", 4, 2, kArea0100}, KeyRes{"SND02", 4, 3, kArea0100},
               KeyRes{"BIG", 1000, 4, kArea0100}});
    TempDir out;
    CurrentDir cwd(out.path());
    // An earlier pass left a folder with a stale file and a file of the user's, and a log.
    writeFile(out.path() / "AREA0100" / "SND01.WAV", Bytes{'o', 'l', 'd'});
    writeFile(out.path() / "AREA0100" / "KEEP.TXT", Bytes{'k'});
    writeFile(out.path() / "AREA0100.log", Bytes{'O', 'L', 'D', '\r', '\n'});
    Recorder recorder;
    auto w = openWindow(game.systemReg());
    QVERIFY(buttonsEnabled(*w));

    const QStringList names{"AR0100.ARE", "AR0100.BMP", "SND01.WAV",
                            "SND02.WAV",  "BIG.BAM",    "UNLISTED_5.MOS"};
    // Two passes show that running again gives the same files and log.
    for (int pass = 0; pass < 2; ++pass) {
        recorder.clear();
        child<QPushButton>(w.get(), "cmdExtract")->click();

        // The log is rewritten, not added to: the old "OLD" line is gone.
        QCOMPARE(textOf(out.path() / "AREA0100.log"), names.join("\r\n") + "\r\n");
        QStringList expectedFiles = names;
        expectedFiles << "KEEP.TXT";
        expectedFiles.sort();
        // The folder is not emptied first: KEEP.TXT is still there beside the extracted files.
        QCOMPARE(filesIn(out.path() / "AREA0100"), expectedFiles);
        // names[k] is the file for bif entry k.
        for (int k = 0; k < names.size(); ++k) {
            QCOMPARE(readFile(out.path() / "AREA0100" / names[k].toStdString()),
                     bif.entries[k].data);
        }
        QCOMPARE(readFile(out.path() / "AREA0100" / "KEEP.TXT"), Bytes{'k'});

        // A beep, then the closing message.
        QCOMPARE(recorder.events.size(), 2);
        QCOMPARE(recorder.events[0].kind, SeamEvent::Beep);
        QCOMPARE(recorder.events[1].text, QString("              Done !"));
        QCOMPARE(recorder.events[1].title, QString("End of Extraction"));
        QCOMPARE(recorder.events[1].icon, Icon::Information);
        // After the pass the bar is back at 0 and the label is empty.
        QCOMPARE(w->PBprogress->exactValue(), 0.0f);
        QCOMPARE(child<QLabel>(w.get(), "LblExtract")->text(), QString());
    }
    // Nothing is written into the game folder; output goes only to the current folder.
    QVERIFY(!fs::exists(game.folder() / "AREA0100"));
    QVERIFY(!fs::exists(game.folder() / "AREA0100.log"));
}

// The bar is set to k * 100 / count before entry k and back to 0 at the end; three entries give 0,
// 33.333332, 66.666664, 0, and no entries give only the final 0.
void FrmMainTest::progressOfSmallArchives_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<float>>("values");
    QTest::newRow("no entries") << 0 << QList<float>{0.0f};
    QTest::newRow("three entries") << 3 << QList<float>{0.0f, 33.333332f, 66.666664f, 0.0f};
    QTest::newRow("four entries") << 4 << QList<float>{0.0f, 25.0f, 50.0f, 75.0f, 0.0f};
}

void FrmMainTest::progressOfSmallArchives() {
    QFETCH(int, count);
    QFETCH(QList<float>, values);
    Game game({{"data\\AREA0100.bif", smallBif(count)}});
    TempDir out;
    CurrentDir cwd(out.path());
    Recorder recorder;
    auto w = openWindow(game.systemReg());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));

    // Counts the window's paints, to see one after the pass.
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    QWidget* client = w->centralWidget();
    client->installEventFilter(&counter);
    // The count stops when the closing message appears, so a paint counted after the last value
    // shows the window drawn before the message.
    recorder.onMessage = [&](const SeamEvent&) { client->removeEventFilter(&counter); };
    QList<float> seen;
    QList<int> paintsBefore;
    // Records each value set on the bar with the paint count at that moment.
    connect(w->PBprogress, &hd::ui::ExactProgressBar::exactValueSet, this, [&](float v) {
        seen << v;
        paintsBefore << counter.paints;
    });
    w->cmdExtract_Click();

    QCOMPARE(seen, values);
    // The window is drawn at once after the pass, showing the bar back at 0.
    QVERIFY(counter.paints > paintsBefore.last());
    QVERIFY(fs::is_directory(out.path() / "AREA0100"));
    QString log;
    // Unlisted entries are logged as UNLISTED_k.ARE, one per CRLF line.
    for (int k = 0; k < count; ++k)
        log += QString("UNLISTED_%1.ARE\r\n").arg(k);
    QCOMPARE(textOf(out.path() / "AREA0100.log"), log);
    QCOMPARE(recorder.titles(), QStringList({"End of Extraction"}));
}

// Both failures are reported naming the archive.
void FrmMainTest::extractionFailureLeavesWindowUsable_data() {
    QTest::addColumn<bool>("removeArchive");
    QTest::addColumn<QString>("fileNamed");
    QTest::newRow("entry reaching past the end of the archive") << false << "AREA0100.bif";
    QTest::newRow("archive gone after the choice") << true << "AREA0100.bif";
}

void FrmMainTest::extractionFailureLeavesWindowUsable() {
    QFETCH(bool, removeArchive);
    QFETCH(QString, fileNamed);
    BifSpec bif = smallBif(3);
    // Entry 1 points past the end of the archive; entry 0 comes before it and is extracted first.
    bif.entries[1].offset = 100000;
    Game game({{"data\\AREA0100.bif", bif}});
    TempDir out;
    CurrentDir cwd(out.path());
    Recorder recorder;
    auto w = openWindow(game.systemReg());
    // Removed after the window opened, so the choice was made while the file existed.
    if (removeArchive) fs::remove(game.hostPath("data\\AREA0100.bif"));
    recorder.clear();

    w->cmdExtract_Click();
    QCOMPARE(recorder.titles(), QStringList({"Extraction stopped"}));
    QCOMPARE(recorder.events.last().icon, Icon::Error);
    QVERIFY2(recorder.events.last().text.contains(fileNamed),
             qPrintable(recorder.events.last().text));
    // The program does not end after this failure.
    QVERIFY(!recorder.ended());
    QCOMPARE(w->PBprogress->exactValue(), 0.0f);
    QVERIFY(buttonsEnabled(*w));
    if (!removeArchive) {
        // The entry before the damaged one was written and logged.
        QCOMPARE(readFile(out.path() / "AREA0100" / "UNLISTED_0.ARE"), bif.entries[0].data);
        QCOMPARE(textOf(out.path() / "AREA0100.log"), QString("UNLISTED_0.ARE\r\n"));
    }
}

// The answer given to the quit question.
void FrmMainTest::quit_data() {
    QTest::addColumn<bool>("answer");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

// The recorder gives the queued answer to the yes/no question.
void FrmMainTest::quit() {
    QFETCH(bool, answer);
    Game game({{"data\\AREA0100.bif", smallBif(1)}});
    Recorder recorder;
    auto w = openWindow(game.systemReg());
    // The choice before Quit, to show Quit leaves it unchanged.
    const hd::Selection before = w->state;
    recorder.answers = {answer};
    child<QAction>(w.get(), "CmdQuit")->trigger();

    // Yes adds an End event after the question; No leaves only the question.
    QCOMPARE(recorder.events.size(), answer ? 2 : 1);
    QCOMPARE(recorder.events[0].text, QString("Are you sure you want to quit ?"));
    QCOMPARE(recorder.events[0].title, QString("Exit Program"));
    QVERIFY(recorder.events[0].yesNo);
    QCOMPARE(recorder.events[0].icon, Icon::Question);
    if (answer) QCOMPARE(recorder.events[1].kind, SeamEvent::End);
    if (answer) QCOMPARE(recorder.events[1].text, QString("0"));
    QCOMPARE(w->state.targetfile, before.targetfile);
    QVERIFY(buttonsEnabled(*w));
}

// The command that opens each modal window, the object name expected for it, and whether Esc
// closes it.
void FrmMainTest::modalWindows_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("escCloses");
    QTest::newRow("About") << "MNUabout"
                           << "frmAbout" << true;
    // The editor has no cancel button: only Exit Harrowlook and the close box close it.
    QTest::newRow("Edit") << "cmdEdit"
                          << "FrmEdit" << false;
}

// The click or trigger returns only once the modal window has closed, so the checks run inside the
// timer.
void FrmMainTest::modalWindows() {
    QFETCH(QString, command);
    QFETCH(QString, window);
    QFETCH(bool, escCloses);
    Game game({{"data\\AREA0100.bif", smallBif(1)}});
    Recorder recorder;
    auto w = openWindow(game.systemReg());
    w->show();

    // Runs inside the modal window's own event loop.
    QString seen;
    bool ownedModal = false, closedByEsc = false;
    // A zero timeout fires once the modal window's own event loop runs.
    QTimer::singleShot(0, this, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // With no modal window, seen stays empty and the comparison below fails.
        if (!modal) return;
        seen = modal->objectName();
        ownedModal = modal->parentWidget() == w.get() && modal->isModal();
        QTest::keyClick(modal, Qt::Key_Escape);
        closedByEsc = !modal->isVisible();
        // Closes the window even when Esc did not, so the opening call can return.
        modal->close();
    });
    if (command == "cmdEdit")
        child<QPushButton>(w.get(), "cmdEdit")->click();
    else
        child<QAction>(w.get(), "MNUabout")->trigger();
    QCOMPARE(seen, window);
    QVERIFY(ownedModal);
    QCOMPARE(closedByEsc, escCloses);
    // No modal window is left open afterwards.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

// Creates the application that the windows and event loops need, then runs every test slot.
QTEST_MAIN(FrmMainTest)
#include "frmmain_test.moc"
