/*
 * Shows one resource in a top-level window by handing its bytes to the core's decoders and putting
 * the result on one of three pages: picture, sound or movie, with text shown in place of the
 * picture. showResource picks the path by type, and every path first calls showNote, which resets
 * all shown state and disables the picture controls. The picture path keeps the decoded animation
 * in picture_, fills the cycle box, and cycleChosen copies the chosen cycle's frame numbers into
 * cycleFrames_. The slider, the zoom box and the play timer all end in showFrame, which draws one
 * frame and records its number in shown_.
 */
#include "frmpreview.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "picture.h"
#include "textres.h"
#ifdef HARROWDIG_MEDIA
#include "movieview.h"
#include "sound.h"
#include "soundview.h"
#endif

namespace hd::ui {

// Wraps the RGBA bytes without copying, with a row stride of width * 4, so rgba is expected to
// hold width * height * 4 bytes; copy() detaches the result from img's buffer. A zero or negative
// side gives a null QImage.
QImage toQImage(const hd::Image& img) {
    if (img.width <= 0 || img.height <= 0) return {};
    QImage view(img.rgba.data(), img.width, img.height, img.width * 4, QImage::Format_RGBA8888);
    return view.copy();
}

FrmPreview::FrmPreview(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("FrmPreview"));
    setWindowTitle(QStringLiteral("Harrowlook preview"));
    resize(480, 420);

    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("Note"));
    note_->setWordWrap(true);

    // Created without a parent because setWidget below hands it to the scroll area.
    picture_label_ = new QLabel;
    picture_label_->setObjectName(QStringLiteral("Picture"));
    picture_label_->setAlignment(Qt::AlignCenter);
    // Pixels stay pixels at 2x: no smoothing.
    picture_label_->setScaledContents(false);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("PictureArea"));
    scroll_->setWidget(picture_label_);
    scroll_->setWidgetResizable(true);
    scroll_->setBackgroundRole(QPalette::Dark);

    zoom_ = new QComboBox(this);
    zoom_->setObjectName(QStringLiteral("Zoom"));
    zoom_->addItem(QStringLiteral("1x"), 1);
    zoom_->addItem(QStringLiteral("2x"), 2);
    cycle_ = new QComboBox(this);
    cycle_->setObjectName(QStringLiteral("Cycle"));
    frame_ = new QSlider(Qt::Horizontal, this);
    frame_->setObjectName(QStringLiteral("Frame"));
    frameText_ = new QLabel(this);
    frameText_->setObjectName(QStringLiteral("FrameText"));
    play_ = new QPushButton(QStringLiteral("Play"), this);
    play_->setObjectName(QStringLiteral("Play"));
    timer_ = new QTimer(this);
    // Integer division gives 66 ms a tick, so playback runs slightly above 15 frames a second.
    timer_->setInterval(1000 / 15);  // the games play animations at 15 frames a second

    auto* controls = new QHBoxLayout;
    controls->addWidget(zoom_);
    controls->addWidget(cycle_);
    controls->addWidget(frame_, 1);
    controls->addWidget(frameText_);
    controls->addWidget(play_);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("Text"));
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);  // a 2DA's columns stay columns
    text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note_);
    layout->addWidget(scroll_, 1);
    layout->addWidget(text_, 1);
    layout->addLayout(controls);
#ifdef HARROWDIG_MEDIA
    sound_ = new SoundView(this);
    sound_->hide();
    layout->addWidget(sound_, 1);
    movie_ = new MovieView(this);
    movie_->hide();
    layout->addWidget(movie_, 1);
#endif

    connect(zoom_, &QComboBox::currentIndexChanged, this, [this] { zoomChosen(); });
    connect(cycle_, &QComboBox::currentIndexChanged, this, [this](int c) { cycleChosen(c); });
    connect(frame_, &QSlider::valueChanged, this, [this](int v) { showFrame(v); });
    connect(play_, &QPushButton::clicked, this, [this] { playToggled(); });
    // Advancing the slider emits valueChanged, which calls showFrame; the modulo wraps, so with 4
    // frames the value goes 3 to 0.
    connect(timer_, &QTimer::timeout, this, [this] {
        if (cycleFrames_.empty()) return;
        frame_->setValue((frame_->value() + 1) % static_cast<int>(cycleFrames_.size()));
    });
    // Starts in the empty state: no note, no picture, all picture controls disabled.
    showNote(QString());
}

// Without the media decoders built, only picture and text types qualify.
bool FrmPreview::previews(std::uint16_t type) {
#ifdef HARROWDIG_MEDIA
    if (type == kTypeWav || type == kTypeMve || type == kTypeWbm) return true;
#endif
    return hd::isPictureType(type) || hd::isTextType(static_cast<std::int16_t>(type));
}

// The picture's widgets, the sound's or the movie's.
void FrmPreview::showPage(Page page) {
    // The sound and movie pages hide the scroll area and every picture control; the note and the
    // text view are left to the caller.
    const bool picture = page == Page::Picture;
    scroll_->setVisible(picture);
    for (QWidget* w : {static_cast<QWidget*>(zoom_), static_cast<QWidget*>(cycle_),
                       static_cast<QWidget*>(frame_), static_cast<QWidget*>(play_),
                       static_cast<QWidget*>(frameText_)})
        w->setVisible(picture);
#ifdef HARROWDIG_MEDIA
    sound_->setVisible(page == Page::Sound);
    movie_->setVisible(page == Page::Movie);
#endif
}

// Each showResource path calls this first, so a playing sound or movie, a running frame timer and
// the old cycle's frames never carry over to the next resource. shown_ = -1 makes shownImage
// return a null image until a frame is drawn, and the controls stay disabled until a decode
// re-enables them.
void FrmPreview::showNote(const QString& note) {
#ifdef HARROWDIG_MEDIA
    sound_->clear();
    movie_->clear();
#endif
    showPage(Page::Picture);
    timer_->stop();
    play_->setText(QStringLiteral("Play"));
    picture_ = {};
    cycleFrames_.clear();
    shown_ = -1;
    note_->setText(note);
    note_->setVisible(!note.isEmpty());
    text_->clear();
    text_->hide();
    scroll_->show();
    picture_label_->clear();
    for (QWidget* w : {static_cast<QWidget*>(zoom_), static_cast<QWidget*>(cycle_),
                       static_cast<QWidget*>(frame_), static_cast<QWidget*>(play_),
                       static_cast<QWidget*>(frameText_)})
        w->setEnabled(false);
}

void FrmPreview::showResource(const std::string& lineText, std::uint16_t type,
                              const std::vector<std::uint8_t>& bytes, const hd::Resolver& resolve) {
    const QString title = QString::fromStdString(lineText);
    setWindowTitle(QStringLiteral("Harrowlook preview - ") + title);
    // Text types are tested before sounds, movies and pictures, so they take this path even when
    // another test would also match.
    if (hd::isTextType(static_cast<std::int16_t>(type))) {
        showText(bytes);
        return;
    }
#ifdef HARROWDIG_MEDIA
    if (type == kTypeWav) {
        auto sound = hd::decodeSound(bytes, lineText);
        if (!sound) {
            showNote(title + QStringLiteral(": ") +
                     QString::fromStdString(hd::describe(sound.error())));
            return;
        }
        // showNote switches to the picture page, so it must come before showPage(Page::Sound), not
        // after.
        showNote(QString());
        showPage(Page::Sound);
        sound_->showSound(std::move(*sound));
        return;
    }
    if (type == kTypeMve || type == kTypeWbm) {
        // Clears any earlier movie before showMovie opens the new one; if that fails, the second
        // showNote also clears the partly shown movie.
        showNote(QString());
        if (auto shown = movie_->showMovie(bytes, lineText); !shown) {
            showNote(title + QStringLiteral(": ") +
                     QString::fromStdString(hd::describe(shown.error())));
            return;
        }
        showPage(Page::Movie);
        return;
    }
#endif
    if (!hd::isPictureType(type)) {
        showNote(title + QStringLiteral(" is not a picture."));
        return;
    }
    // Drops the extension, so "AR0100.TIS" gives "AR0100"; with no dot, rfind returns npos and the
    // whole text is kept.
    const std::string name = lineText.substr(0, lineText.rfind('.'));
    auto decoded = hd::decodePicture(bytes, name, type, resolve);
    if (!decoded) {
        showNote(title + QStringLiteral(": ") +
                 QString::fromStdString(hd::describe(decoded.error())));
        return;
    }
    showNote(QString());
    picture_ = std::move(*decoded);
    zoom_->setEnabled(true);

    // Keeps clear() and addItem() from firing cycleChosen with passing indexes; the call at the
    // end shows cycle 0 once, on purpose.
    const QSignalBlocker block(cycle_);
    cycle_->clear();
    // Cycles are numbered from 0 in the box.
    for (std::size_t c = 0; c < picture_.cycles.size(); ++c)
        cycle_->addItem(QStringLiteral("Cycle %1").arg(c));
    // A single cycle needs no choice, so the box appears only with two or more.
    cycle_->setVisible(picture_.cycles.size() > 1);
    cycle_->setEnabled(picture_.cycles.size() > 1);
    cycleChosen(0);
}

void FrmPreview::showText(const std::vector<std::uint8_t>& bytes) {
    showNote(QString());
    scroll_->hide();
    text_->setPlainText(QString::fromStdString(hd::textResourceUtf8(bytes)));
    text_->show();
}

// An index outside the cycles, such as -1 from an empty box, leaves cycleFrames_ empty, and the
// fallback below then lists every frame.
void FrmPreview::cycleChosen(int cycle) {
    cycleFrames_.clear();
    if (cycle >= 0 && static_cast<std::size_t>(cycle) < picture_.cycles.size())
        cycleFrames_ = picture_.cycles[static_cast<std::size_t>(cycle)];
    // A BAM whose cycles name no frame still has frames worth seeing.
    if (cycleFrames_.empty())
        for (std::size_t f = 0; f < picture_.frames.size(); ++f)
            cycleFrames_.push_back(static_cast<int>(f));
    const int n = static_cast<int>(cycleFrames_.size());
    const QSignalBlocker block(frame_);
    // With no frames, n is 0 and the range collapses to 0..0. The blocker keeps setRange and
    // setValue from calling showFrame, and shown_ is reset first, so it stays -1 if frame 0 cannot
    // be drawn.
    frame_->setRange(0, n > 0 ? n - 1 : 0);
    frame_->setValue(0);
    frame_->setEnabled(n > 1);
    play_->setEnabled(n > 1);
    frameText_->setEnabled(n > 1);
    shown_ = -1;
    showFrame(0);
}

void FrmPreview::showFrame(int index) {
    // Reached with an empty cycleFrames_, such as a picture with no frames, and blanks the picture
    // and counter.
    if (index < 0 || index >= static_cast<int>(cycleFrames_.size())) {
        picture_label_->clear();
        frameText_->clear();
        return;
    }
    const int f = cycleFrames_[static_cast<std::size_t>(index)];
    // A cycle entry naming a missing frame leaves the previous picture and shown_ as they were.
    if (f < 0 || f >= static_cast<int>(picture_.frames.size())) return;
    shown_ = f;
    QImage img = toQImage(picture_.frames[static_cast<std::size_t>(f)].image);
    // The zoom box holds 1 or 2 as item data; with no item, the data converts to 0 and no scaling
    // is done. A 32 x 24 frame at 2x becomes 64 x 48 with nearest-neighbour pixels.
    const int zoom = zoom_->currentData().toInt();
    if (zoom > 1 && !img.isNull())
        img = img.scaled(img.width() * zoom, img.height() * zoom, Qt::IgnoreAspectRatio,
                         Qt::FastTransformation);
    picture_label_->setPixmap(QPixmap::fromImage(img));
    // Counts from 1 for display: slider value 2 of 10 frames reads "3 / 10".
    frameText_->setText(QStringLiteral("%1 / %2").arg(index + 1).arg(cycleFrames_.size()));
}

// Redraws the frame under the slider at the new zoom.
void FrmPreview::zoomChosen() {
    showFrame(frame_->value());
}

// Only starts or stops the timer; the timeout handler in the constructor moves the frames.
void FrmPreview::playToggled() {
    if (timer_->isActive()) {
        timer_->stop();
        play_->setText(QStringLiteral("Play"));
    } else {
        timer_->start();
        play_->setText(QStringLiteral("Stop"));
    }
}

// The chosen cycle's length, not the animation's frame total.
int FrmPreview::frameCount() const {
    return static_cast<int>(cycleFrames_.size());
}

// An index into picture_.frames, not the slider position; -1 when nothing is drawn.
int FrmPreview::shownFrame() const {
    return shown_;
}

// Converts the frame afresh, without the zoom, on each call.
QImage FrmPreview::shownImage() const {
    if (shown_ < 0 || shown_ >= static_cast<int>(picture_.frames.size())) return {};
    return toQImage(picture_.frames[static_cast<std::size_t>(shown_)].image);
}

}  // namespace hd::ui

// The meta-object code compiles here, not in a translation unit of its own.
#include "moc_frmpreview.cpp"
