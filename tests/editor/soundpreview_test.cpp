// The sound and movie pages of the preview, opened from Harrowlook by a
// double click on a line: the decoded samples, the waveform, and Play, Stop
// and the position slider; a movie's pictures in time with its sound; on the
// offscreen platform with no sound device.
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include "ffhelpers.h"
#include "frmedit.h"
#include "frmpreview.h"
#include "gamewriter.h"
#include "movieview.h"
#include "picturewriter.h"
#include "recorder.h"
#include "selection.h"
#include "soundview.h"
#include "soundwriter.h"
#include "widgets.h"

using hd::testing::Bytes;
using hd::testing::child;
using hd::testing::doubleClick;
using hd::testing::Recorder;
using hd::ui::FrmEdit;
using hd::ui::FrmPreview;
using hd::ui::MovieView;
using hd::ui::SoundView;

namespace {

constexpr std::int16_t kWav = 4, kBam = 1000;
constexpr int kFrames = 11025;  // 0.5 s at 22,050 Hz

// Half a second of stereo: silence, then from the middle on +-20,000 on the
// left and 1,000 on the right.
std::vector<int> halfSilent() {
    std::vector<int> v;
    for (int f = 0; f < kFrames; ++f) {
        v.push_back(f < kFrames / 2 ? 0 : (f % 2 ? 20000 : -20000));
        v.push_back(f < kFrames / 2 ? 0 : 1000);
    }
    return v;
}

// A WAVC sound whose samples are `values`.
Bytes wavc(const std::vector<int>& values, int channels) {
    return hd::testing::wavcBytes({channels, 22050},
                                  hd::testing::acmBytes(hd::testing::plainAcm(values)));
}

// SOUNDS.bif: line 0 the half-silent sound, line 1 a cut one, line 2 a WAV
// that is no sound, line 3 an animation.
class Sounds {
  public:
    Sounds() {
        selection.BGpath = hd::testing::bgpathOf(dir_.path());
        Bytes cut = wavc(halfSilent(), 2);
        cut.resize(cut.size() / 2);
        hd::testing::BamSpec anim;
        anim.palette = {{0, 0, 0}, {255, 0, 0}};
        anim.frames = {{1, 1, 0, 0, {1}, false}};
        anim.cycles = {{0}};
        hd::testing::BifSpec bif;
        bif.entries = {hd::testing::entry(0, kWav, wavc(halfSilent(), 2)),
                       hd::testing::entry(1, kWav, cut),
                       hd::testing::entry(2, kWav, Bytes{'p', 'l', 'a', 'i', 'n'}),
                       hd::testing::entry(3, kBam, hd::testing::bamBytes(anim))};
        hd::testing::writeFile(dir_.path() / "data" / "SOUNDS.bif", hd::testing::bifBytes(bif));
        hd::testing::KeySpec key;
        hd::testing::KeyBif b;
        b.path = "data\\SOUNDS.bif";
        key.bifs = {b};
        key.resources = {hd::testing::res("VOICE", kWav, 0, 0), hd::testing::res("CUT", kWav, 0, 1),
                         hd::testing::res("JUNK", kWav, 0, 2),
                         hd::testing::res("ANIM", kBam, 0, 3)};
        hd::testing::writeFile(dir_.path() / "chitin.key", hd::testing::keyBytes(key));
        auto chosen = hd::chooseArchive(selection, "SOUNDS.bif");
        if (!chosen) qFatal("cannot choose SOUNDS.bif: %s", hd::describe(chosen.error()).c_str());
    }

  private:
    hd::testing::TempDir dir_;

  public:
    hd::Selection selection;
};

// MOVIES.bif: line 0 a WBM of a second, five red pictures, five green, five
// blue, with a second of sound; line 1 the same without sound; line 2 an MVE
// that is no movie.
class Movies {
  public:
    Movies() {
        selection.BGpath = hd::testing::bgpathOf(dir_.path());
        hd::testing::MovieSpec layout;
        for (std::uint32_t c : {0xFF0000u, 0x00FF00u, 0x0000FFu})
            layout.colours.insert(layout.colours.end(), 5, c);
        layout.samples.assign(22050, 0);
        const auto withSound = hd::testing::ffmpegMovie(layout);
        layout.samples.clear();
        const auto silent = hd::testing::ffmpegMovie(layout);
        if (!withSound || !silent) qFatal("FFmpeg could not make the movies");
        hd::testing::BifSpec bif;
        bif.entries = {hd::testing::entry(0, kWbm, *withSound),
                       hd::testing::entry(1, kWbm, *silent),
                       hd::testing::entry(2, kMve, Bytes(100, 7))};
        hd::testing::writeFile(dir_.path() / "movies" / "MOVIES.bif", hd::testing::bifBytes(bif));
        hd::testing::KeySpec key;
        hd::testing::KeyBif b;
        b.path = "movies\\MOVIES.bif";
        key.bifs = {b};
        key.resources = {hd::testing::res("INTRO", kWbm, 0, 0),
                         hd::testing::res("QUIET", kWbm, 0, 1),
                         hd::testing::res("OLD", kMve, 0, 2)};
        hd::testing::writeFile(dir_.path() / "chitin.key", hd::testing::keyBytes(key));
        auto chosen = hd::chooseArchive(selection, "MOVIES.bif");
        if (!chosen) qFatal("cannot choose MOVIES.bif: %s", hd::describe(chosen.error()).c_str());
    }

    static constexpr std::int16_t kMve = 2, kWbm = 1023;

  private:
    hd::testing::TempDir dir_;

  public:
    hd::Selection selection;
};

// The middle pixel of a picture, as 0xRRGGBB.
std::uint32_t middle(const QImage& img) {
    return img.pixel(img.width() / 2, img.height() / 2) & 0xFFFFFF;
}

bool near(std::uint32_t a, std::uint32_t b) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)) > 32)
            return false;
    return true;
}

}  // namespace

class SoundPreviewTest : public QObject {
    Q_OBJECT
  private slots:
    void aSoundShowsItsFactsAndWaveformAndPlays();
    void playStopAndThePositionSlider();
    void damagedAndOtherLinesShowANote();
    void aMovieShowsItsPicturesInTimeWithItsSound();
};

void SoundPreviewTest::aSoundShowsItsFactsAndWaveformAndPlays() {
    Recorder rec;
    Sounds g;
    FrmEdit w(g.selection, nullptr);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    doubleClick(child<QListWidget>(w, "List1"), 0);
    FrmPreview* p = w.preview();
    QVERIFY(p && p->isVisible());
    SoundView* s = p->soundView();
    QVERIFY2(s && s->isVisible(), qPrintable(child<QLabel>(*p, "Note")->text()));
    QVERIFY(!child<QWidget>(*p, "PictureArea")->isVisible());

    // The samples as written, in two channels as the WAVC header says.
    QCOMPARE(s->sound().channels, 2);
    QCOMPARE(s->sound().rate, 22050);
    const auto& samples = s->sound().samples;
    QCOMPARE(samples.size(), std::size_t{2 * kFrames});
    const std::vector<int> expected = halfSilent();
    QVERIFY(std::equal(samples.begin(), samples.end(), expected.begin()));
    QCOMPARE(child<QLabel>(*s, "SoundInfo")->text(), QString("0.50 s, 2 channels, 22050 Hz"));

    // The waveform: the first half the middle line alone, the second half
    // drawn up to +-20,000 (about a fifth of the way from the edges).
    const QImage wave = child<QLabel>(*s, "Waveform")->pixmap().toImage();
    QCOMPARE(wave.size(), QSize(SoundView::kWaveWidth, SoundView::kWaveHeight));
    const QRgb background = wave.pixel(5, 5);
    const int top = SoundView::kWaveHeight / 4, bottom = SoundView::kWaveHeight * 3 / 4;
    for (int x : {10, SoundView::kWaveWidth / 4, SoundView::kWaveWidth / 2 - 10}) {
        QCOMPARE(wave.pixel(x, top), background);
        QCOMPARE(wave.pixel(x, bottom), background);
    }
    for (int x : {SoundView::kWaveWidth / 2 + 10, SoundView::kWaveWidth * 3 / 4}) {
        QVERIFY(wave.pixel(x, top) != background);
        QVERIFY(wave.pixel(x, bottom) != background);
        QCOMPARE(wave.pixel(x, 2), background);  // no higher than 20,000
    }

    // Playing at once: the position runs, with a device or on its own clock.
    QVERIFY(s->playing());
    QVERIFY(!child<QPushButton>(*s, "PlaySound")->isEnabled());
    QVERIFY(child<QPushButton>(*s, "StopSound")->isEnabled());
    QCOMPARE(child<QLabel>(*s, "DeviceNote")->isVisible(), !s->deviceOpen());
    QTRY_VERIFY(child<QSlider>(*s, "Position")->value() > 0);
    // At the end it stands ready again at the start.
    QTRY_VERIFY_WITH_TIMEOUT(!s->playing(), 3000);
    QCOMPARE(s->position(), qint64{0});
    QVERIFY(child<QPushButton>(*s, "PlaySound")->isEnabled());
    QCOMPARE(rec.count(hd::testing::SeamEvent::Message), 0);
}

void SoundPreviewTest::playStopAndThePositionSlider() {
    SoundView s;
    hd::Sound sound;
    sound.channels = 1;
    sound.rate = 22050;
    sound.samples.assign(4 * 22050, 100);  // 4 s
    s.showSound(sound);
    auto* play = child<QPushButton>(s, "PlaySound");
    auto* stop = child<QPushButton>(s, "StopSound");
    auto* slider = child<QSlider>(s, "Position");
    QVERIFY(s.playing());

    QTest::mouseClick(stop, Qt::LeftButton);
    QVERIFY(!s.playing());
    QCOMPARE(s.position(), qint64{0});
    QCOMPARE(slider->value(), 0);
    QVERIFY(play->isEnabled());
    QVERIFY(!stop->isEnabled());

    // A page of the slider while stopped: one second on, where play begins.
    slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QTRY_COMPARE(s.position(), qint64{22050});
    QCOMPARE(child<QLabel>(s, "PositionText")->text(), QString("0:01.0 / 0:04.0"));
    QTest::mouseClick(play, Qt::LeftButton);
    QVERIFY(s.playing());
    QVERIFY(s.position() >= 22050);
    QTRY_VERIFY(slider->value() > 22050);

    // Seeking while playing plays on from there.
    slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QTRY_VERIFY(s.position() >= 2 * 22050);
    QVERIFY(s.playing());

    s.clear();
    QVERIFY(!s.playing());
    QVERIFY(!play->isEnabled());
    QVERIFY(!stop->isEnabled());
    QVERIFY(!slider->isEnabled());
}

void SoundPreviewTest::damagedAndOtherLinesShowANote() {
    Recorder rec;
    Sounds g;
    FrmEdit w(g.selection, nullptr);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* list = child<QListWidget>(w, "List1");
    doubleClick(list, 0);
    FrmPreview* p = w.preview();
    SoundView* s = p->soundView();
    QVERIFY(s->playing());
    auto* note = child<QLabel>(*p, "Note");

    doubleClick(list, 1);
    QVERIFY(!s->playing());
    QVERIFY(!s->isVisible());
    QVERIFY(note->isVisible());
    QVERIFY2(note->text().startsWith("CUT.WAV: CUT.WAV") && note->text().contains("ends inside"),
             qPrintable(note->text()));

    doubleClick(list, 2);
    QVERIFY2(note->text().contains("not a sound"), qPrintable(note->text()));

    // Back to a picture: its page, the sound's gone.
    doubleClick(list, 0);
    QVERIFY(s->playing());
    doubleClick(list, 3);
    QVERIFY(!s->playing());
    QVERIFY(!s->isVisible());
    QVERIFY(child<QWidget>(*p, "PictureArea")->isVisible());
    QCOMPARE(p->shownImage().size(), QSize(1, 1));
    QCOMPARE(rec.count(hd::testing::SeamEvent::Message), 0);
}

void SoundPreviewTest::aMovieShowsItsPicturesInTimeWithItsSound() {
    Recorder rec;
    Movies g;
    FrmEdit w(g.selection, nullptr);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* list = child<QListWidget>(w, "List1");
    for (int row : {0, 1}) {
        doubleClick(list, row);
        FrmPreview* p = w.preview();
        MovieView* m = p->movieView();
        QVERIFY2(m && m->isVisible(), qPrintable(child<QLabel>(*p, "Note")->text()));
        QVERIFY(!p->soundView()->isVisible());  // the preview's own sound page
        QCOMPARE(child<QLabel>(*m, "MovieInfo")->text(),
                 row == 0 ? QString("64 x 48, 15 pictures a second")
                          : QString("64 x 48, 15 pictures a second, no sound"));
        // Red first; then, as the sound plays, green and blue in their time.
        QVERIFY(m->shownIndex() <= 4);
        QVERIFY2(near(middle(m->shownPicture()), 0xFF0000),
                 qPrintable(QString("%1 index %2 size %3x%4 format %5")
                                .arg(middle(m->shownPicture()), 0, 16)
                                .arg(m->shownIndex())
                                .arg(m->shownPicture().width())
                                .arg(m->shownPicture().height())
                                .arg(m->shownPicture().format())));
        QVERIFY(m->soundView()->playing());
        QTRY_VERIFY(near(middle(m->shownPicture()), 0x00FF00));
        QTRY_VERIFY(near(middle(m->shownPicture()), 0x0000FF));
        QVERIFY(m->shownIndex() >= 10);
        // Stop goes back to the first picture.
        QTest::mouseClick(child<QPushButton>(*m, "StopSound"), Qt::LeftButton);
        QTRY_COMPARE(m->shownIndex(), 0);
        QVERIFY(near(middle(m->shownPicture()), 0xFF0000));
    }

    doubleClick(list, 2);
    auto* note = child<QLabel>(*w.preview(), "Note");
    QVERIFY(note->isVisible());
    QVERIFY2(note->text().startsWith("OLD.MVE: "), qPrintable(note->text()));
    QVERIFY(!w.preview()->movieView()->isVisible());
    QCOMPARE(rec.count(hd::testing::SeamEvent::Message), 0);
}

QTEST_MAIN(SoundPreviewTest)
#include "soundpreview_test.moc"
