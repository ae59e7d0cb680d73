// The picture preview, opened from Harrowlook by a double click on a line:
// what it shows of an animation, a tileset and a line that is no picture,
// and that Harrowlook's own state stays as it was.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSlider>
#include <QtTest>
#include <map>

#include "demogame.h"
#include "frmedit.h"
#include "frmpreview.h"
#include "gamewriter.h"
#include "picturewriter.h"
#include "recorder.h"
#include "selection.h"
#include "widgets.h"

using hd::testing::Bytes;
using hd::testing::child;
using hd::testing::doubleClick;
using hd::testing::Recorder;
using hd::testing::Rgb;
using hd::ui::FrmEdit;
using hd::ui::FrmPreview;

namespace {

// Resource types written into the key and the archive entries for the animation, the WED and the
// item lines; kBam is also passed straight to showResource further down.
constexpr std::int16_t kBam = 1000, kWed = 1001, kItm = 1005;
// Expected colours in the form the preview returns them, with alpha. Palette index 0 of the
// animation is green, yet the frame-2 check expects kClear, so that index comes back as fully
// transparent.
const QRgb kRed = qRgba(255, 0, 0, 255), kBlue = qRgba(0, 0, 255, 255),
           kWhite = qRgba(255, 255, 255, 255), kClear = qRgba(0, 0, 0, 0);

// Six tiles of one colour each.
const Rgb kTileColours[] = {{255, 0, 0}, {0, 0, 255},   {255, 255, 255},
                            {0, 0, 0},   {255, 255, 0}, {0, 255, 255}};

// GALLERY.bif: line 0 an animation (cycle 0: frames 0, 1 and 2; cycle 1:
// frame 2), line 1 an item, line 2 the area's WED (3 tiles across), and after
// the entries line 3, the area's tileset of six tiles.
class Gallery {
  public:
    // Writes the archive and the key into the temporary directory before calling chooseArchive,
    // which needs both on disk. A failure there stops the whole test run through qFatal rather
    // than failing one slot.
    Gallery() {
        selection.BGpath = hd::testing::bgpathOf(dir_.path());
        hd::testing::BamSpec anim;
        // Palette index 1 is red, 2 is blue and 3 is white; these are the indices the frames below
        // use.
        anim.palette = {{0, 255, 0}, {255, 0, 0}, {0, 0, 255}, {255, 255, 255}};
        // Each frame begins with its width and height, then its pixel indices. Frame 0 is 2x1
        // {1,2}, giving red then blue; frame 1 is 1x2 white; frame 2 is 3x1 {0,1,0}, giving clear,
        // red, clear.
        anim.frames = {
            {2, 1, 0, 0, {1, 2}, true}, {1, 2, 0, 0, {3, 3}, true}, {3, 1, 0, 0, {0, 1, 0}, true}};
        // Cycle 0 runs through frames 0, 1 and 2. Cycle 1 holds only frame 2, which the last part
        // of the first test relies on.
        anim.cycles = {{0, 1, 2}, {2}};
        std::vector<hd::testing::TisTileSpec> tiles;
        // One tile per colour, in kTileColours order, so tile k can later be checked against
        // kTileColours[k].
        for (const Rgb& c : kTileColours)
            tiles.push_back({{c}, {}});

        hd::testing::BifSpec bif;
        // The item is 0x72 zero bytes, enough to be listed but not a picture. wedBytes(3, 2) lays
        // the area out 3 tiles across and 2 down, which gives the 192x128 tileset size checked
        // later.
        bif.entries = {hd::testing::entry(0, kBam, hd::testing::bamBytes(anim)),
                       hd::testing::entry(1, kItm, Bytes(0x72, 0)),
                       hd::testing::entry(2, kWed, hd::testing::wedBytes(3, 2))};
        bif.tilesets = {hd::testing::tileset(1, 5120, hd::testing::tisBytes(tiles, false))};
        hd::testing::writeFile(dir_.path() / "data" / "GALLERY.bif", hd::testing::bifBytes(bif));
        hd::testing::KeySpec key;
        hd::testing::KeyBif b;
        b.path = "data\\GALLERY.bif";
        key.bifs = {b};
        key.resources = {
            hd::testing::res("ANIM", kBam, 0, 0), hd::testing::res("SWORD", kItm, 0, 1),
            hd::testing::res("AREA", kWed, 0, 2), hd::testing::tilesetRes("AREA", 0, 1)};
        hd::testing::writeFile(dir_.path() / "chitin.key", hd::testing::keyBytes(key));
        auto chosen = hd::chooseArchive(selection, "GALLERY.bif");
        if (!chosen) qFatal("cannot choose GALLERY.bif: %s", hd::describe(chosen.error()).c_str());
    }

  private:
    // Declared before selection, so it is destroyed after it: the directory outlives the Selection
    // that points into it.
    hd::testing::TempDir dir_;

  public:
    hd::Selection selection;
};

// Collects the pixels row by row, left to right, so a list such as {kRed, kBlue} reads the frame
// as drawn.
QList<QRgb> pixels(const QImage& img) {
    QList<QRgb> p;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            p << img.pixel(x, y);
    return p;
}

// The size of the pixmap on the label, which includes the zoom. shownImage stays at the frame's
// own size.
QSize shownSize(const FrmPreview& p) {
    return child<QLabel>(p, "Picture")->pixmap().size();
}

}  // namespace

// Each slot builds its own gallery and windows, so no state carries over between tests.
class FrmPreviewTest : public QObject {
    Q_OBJECT
  private slots:
    void animationShowsFramesAtEitherSize();
    void laterDoubleClicksUpdateTheSameWindow();
    void harrowlookStaysAsItWas();
    void everyPictureOfTheDemoGalleryPreviews();
    void textResourcesShowAsTextDecrypted();
};

void FrmPreviewTest::animationShowsFramesAtEitherSize() {
    Recorder rec;
    Gallery g;
    FrmEdit w(g.selection, nullptr);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* list = child<QListWidget>(w, "List1");
    QCOMPARE(w.preview(), nullptr);
    doubleClick(list, 0);
    FrmPreview* p = w.preview();
    QVERIFY(p);
    QVERIFY(p->isVisible());
    QVERIFY(child<QLabel>(*p, "Note")->isHidden());

    QCOMPARE(p->frameCount(), 3);
    QCOMPARE(p->shownFrame(), 0);
    QCOMPARE(p->shownImage().size(), QSize(2, 1));
    QCOMPARE(pixels(p->shownImage()), QList<QRgb>({kRed, kBlue}));
    QCOMPARE(shownSize(*p), QSize(2, 1));
    QCOMPARE(child<QLabel>(*p, "FrameText")->text(), QString("1 / 3"));

    auto* slider = child<QSlider>(*p, "Frame");
    slider->setValue(2);
    QCOMPARE(p->shownFrame(), 2);
    QCOMPARE(pixels(p->shownImage()), QList<QRgb>({kClear, kRed, kClear}));  // the run of clear
    QCOMPARE(child<QLabel>(*p, "FrameText")->text(), QString("3 / 3"));

    // 2x: every pixel twice as wide and high, frame and slider unmoved.
    child<QComboBox>(*p, "Zoom")->setCurrentIndex(1);
    // At 2x, frame 2 (3x1) becomes 6x2. Shown pixels (2,1) and (3,0) both map back to source x=1,
    // which is red; (1,0) maps to x=0, which is clear.
    QCOMPARE(shownSize(*p), QSize(6, 2));
    const QImage big = child<QLabel>(*p, "Picture")->pixmap().toImage();
    QCOMPARE(big.pixel(2, 1), kRed);
    QCOMPARE(big.pixel(3, 0), kRed);
    QCOMPARE(big.pixel(1, 0), kClear);
    QCOMPARE(p->shownFrame(), 2);
    child<QComboBox>(*p, "Zoom")->setCurrentIndex(0);
    // Back at 1x the pixmap is 3x1, because frame 2 is still shown.
    QCOMPARE(shownSize(*p), QSize(3, 1));

    // Play steps through the cycle, round to the start, until pressed again.
    auto* play = child<QPushButton>(*p, "Play");
    QVERIFY(play->isEnabled());
    QTest::mouseClick(play, Qt::LeftButton);
    // Play starts from frame 2, so reaching 0 and then 1 shows it wraps to the start. QTRY waits
    // for the timer.
    QTRY_COMPARE(p->shownFrame(), 0);
    QTRY_COMPARE(p->shownFrame(), 1);
    QCOMPARE(play->text(), QString("Stop"));
    QTest::mouseClick(play, Qt::LeftButton);
    QCOMPARE(play->text(), QString("Play"));
    // After Stop the slider must hold its value for the whole 200 ms wait.
    const int stopped = slider->value();
    QTest::qWait(200);
    QCOMPARE(slider->value(), stopped);

    // Cycle 1 holds frame 2 alone: nothing to slide or play.
    child<QComboBox>(*p, "Cycle")->setCurrentIndex(1);
    QCOMPARE(p->frameCount(), 1);
    QCOMPARE(p->shownFrame(), 2);
    QVERIFY(!slider->isEnabled());
    QVERIFY(!play->isEnabled());
}

void FrmPreviewTest::laterDoubleClicksUpdateTheSameWindow() {
    Recorder rec;
    Gallery g;
    FrmEdit w(g.selection, nullptr);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* list = child<QListWidget>(w, "List1");
    // The tileset line follows the three entries, so row 3 is the one double-clicked below.
    QCOMPARE(list->item(3)->text(), QString("AREA.TIS"));
    doubleClick(list, 0);
    FrmPreview* p = w.preview();
    QVERIFY(p);

    // A line that is no picture: the note alone, nothing to play.
    doubleClick(list, 1);
    // A later double click reuses the one preview window instead of opening another.
    QCOMPARE(w.preview(), p);
    auto* note = child<QLabel>(*p, "Note");
    QVERIFY(!note->isHidden());
    QCOMPARE(note->text(), QString("SWORD.ITM is not a picture."));
    QVERIFY(p->shownImage().isNull());
    QVERIFY(!child<QPushButton>(*p, "Play")->isEnabled());
    QVERIFY(p->windowTitle().endsWith("SWORD.ITM"));

    // The tileset laid out as its area's WED is wide: 3 tiles across, 2 down.
    doubleClick(list, 3);
    QCOMPARE(w.preview(), p);
    QVERIFY(note->isHidden());
    const QImage area = p->shownImage();
    QCOMPARE(area.size(), QSize(192, 128));
    // Samples one point inside each 64-pixel tile. For k=4 the point is (74, 114): column 1, row
    // 1, which should be yellow.
    for (int k = 0; k < 6; ++k) {
        const Rgb c = kTileColours[k];
        QCOMPARE(area.pixel(k % 3 * 64 + 10, k / 3 * 64 + 50), qRgba(c.r, c.g, c.b, 255));
    }
    QVERIFY(p->windowTitle().endsWith("AREA.TIS"));
    // Showing the item and the tileset raises no message box.
    QCOMPARE(rec.count(hd::testing::SeamEvent::Message), 0);
}

void FrmPreviewTest::harrowlookStaysAsItWas() {
    Recorder rec;
    Gallery g;
    FrmEdit w(g.selection, nullptr);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* list = child<QListWidget>(w, "List1");
    list->item(1)->setCheckState(Qt::Checked);
    auto state = [&] {
        QStringList s;
        for (int k = 0; k < list->count(); ++k)
            s << QString::number(list->item(k)->checkState());
        for (const char* box :
             {"txttotalfiles", "txttotalsize", "txtfileselected", "txtaddress", "txtsize"})
            s << child<QLineEdit>(w, box)->text();
        s << QString::number(w.totalfiles()) << QString::number(w.totalsize());
        return s;
    };
    const QStringList before = state();
    const QRect geometry = w.geometry();
    // Cleared so that only events from the double clicks below are counted.
    rec.clear();
    // The rows cover an animation, the non-picture line and the tileset, then end on the animation
    // again; shownFrame 0 then shows it starts afresh at its first frame.
    for (int row : {0, 1, 3, 0})
        doubleClick(list, row);
    QVERIFY(w.preview());
    QCOMPARE(w.preview()->shownFrame(), 0);
    QCOMPARE(state(), before);
    QCOMPARE(w.geometry(), geometry);
    QCOMPARE(rec.events.size(), 0);  // no message, no beep
}

void FrmPreviewTest::everyPictureOfTheDemoGalleryPreviews() {
    Recorder rec;
    hd::testing::TempDir dir;
    hd::demo::writeDemoGame(dir.path());
    hd::Selection selection;
    selection.BGpath = hd::testing::bgpathOf(dir.path());
    QVERIFY(hd::chooseArchive(selection, "Gallery.bif"));
    FrmEdit w(selection, nullptr);
    // The window is never shown; showPreview(row) is called directly instead of a double click.
    auto* list = child<QListWidget>(w, "List1");
    // Each line's picture size, or none for the area's WED.
    const std::map<QString, QSize> expected = {
        {"COIN.BAM", {40, 40}},       {"TORCH.BAM", {24, 56}},      {"SCROLL.MOS", {160, 96}},
        {"NIGHT.MOS", {128, 128}},    {"AR9902.WED", {}},           {"A990200.PVRZ", {256, 256}},
        {"A990201.PVRZ", {256, 256}}, {"BANNER.MOS", {200, 120}},   {"GEM.BAM", {48, 48}},
        {"MOS0000.PVRZ", {128, 128}}, {"MOS0001.PVRZ", {128, 128}}, {"MOS0002.PVRZ", {256, 64}},
        {"AR9902.TIS", {384, 256}}};
    QCOMPARE(list->count(), static_cast<int>(expected.size()));
    for (int row = 0; row < list->count(); ++row) {
        const QString line = list->item(row)->text();
        // Every listed line must be in the map; a failure reports the line's name.
        QVERIFY2(expected.count(line), qPrintable(line));
        w.showPreview(row);
        FrmPreview* p = w.preview();
        const QSize size = expected.at(line);
        QCOMPARE(child<QLabel>(*p, "Note")->isHidden(), size.isValid());
        QCOMPARE(p->shownImage().size(), size.isValid() ? size : QSize(0, 0));
        if (!size.isValid()) continue;
        // Something drawn: the picture is not one colour throughout.
        const QImage img = p->shownImage();
        QSet<QRgb> colours;
        // Every fourth pixel in each direction is sampled. More than two colours means more than a
        // background and one fill.
        for (int y = 0; y < img.height(); y += 4)
            for (int x = 0; x < img.width(); x += 4)
                colours.insert(img.pixel(x, y));
        QVERIFY2(colours.size() > 2, qPrintable(line));
    }
    QCOMPARE(rec.count(hd::testing::SeamEvent::Message), 0);
}

void FrmPreviewTest::textResourcesShowAsTextDecrypted() {
    // A preview used on its own, with no editor window.
    FrmPreview p;
    auto* text = child<QPlainTextEdit>(p, "Text");
    const std::string table =
        "2DA V1.0\r\n*\r\n        HP\r\nFIGHTER 10\r\nMAGE    4\r\n"
        "THIEF   6\r\nCLERIC  8\r\n";
    // The encrypted table must come back decrypted, with each CRLF turned into a plain line break.
    p.showResource("CLASSES.2DA", 1012, hd::testing::encryptedText(table), {});
    QVERIFY(!text->isHidden());
    QVERIFY(child<QScrollArea>(p, "PictureArea")->isHidden());
    QCOMPARE(text->toPlainText(), QString::fromStdString(table).replace("\r\n", "\n"));
    // Plain bytes are shown without decryption; 0xE9 becomes é.
    p.showResource("RACE.IDS", 1008, Bytes{'c', 'a', 'f', 0xE9}, {});  // Windows-1252
    QCOMPARE(text->toPlainText(), QStringLiteral("caf\u00e9"));

    // A picture afterwards puts the picture back in its place.
    hd::testing::BamSpec one;
    // One 1x1 frame of palette index 1 in a single cycle, just enough to switch back to the
    // picture page.
    one.palette = {{0, 255, 0}, {255, 0, 0}};
    one.frames = {{1, 1, 0, 0, {1}, true}};
    one.cycles = {{0}};
    p.showResource("ONE.BAM", kBam, hd::testing::bamBytes(one), {});
    QVERIFY(text->isHidden());
    QVERIFY(!child<QScrollArea>(p, "PictureArea")->isHidden());
    QCOMPARE(p.frameCount(), 1);
}

// Q_OBJECT in a .cpp file needs the generated moc file included after the class for the slots to
// link.
QTEST_MAIN(FrmPreviewTest)
#include "frmpreview_test.moc"
