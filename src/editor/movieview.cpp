#include "movieview.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "movie.h"
#include "soundview.h"

namespace hd::ui {

MovieView::MovieView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("MovieView"));
    info_ = new QLabel(this);
    info_->setObjectName(QStringLiteral("MovieInfo"));
    pictureLabel_ = new QLabel(this);
    pictureLabel_->setObjectName(QStringLiteral("MoviePicture"));
    pictureLabel_->setAlignment(Qt::AlignCenter);
    sound_ = new SoundView(this);
    timer_ = new QTimer(this);
    timer_->setInterval(15);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(info_);
    layout->addWidget(pictureLabel_, 1);
    layout->addWidget(sound_);
    connect(timer_, &QTimer::timeout, this, [this] { follow(); });
}

MovieView::~MovieView() = default;

void MovieView::clear() {
    timer_->stop();
    sound_->clear();
    reader_.reset();
    bytes_.clear();
    shown_ = -1;
    ended_ = false;
    picture_ = QImage();
    pictureLabel_->clear();
    info_->clear();
}

bool MovieView::reopen() {
    auto r = hd::MovieReader::open(bytes_, file_);
    if (!r) return false;
    reader_ = std::move(*r);
    shown_ = -1;
    ended_ = false;
    return true;
}

hd::Result<void> MovieView::showMovie(std::vector<std::uint8_t> bytes, const std::string& file) {
    clear();
    bytes_ = std::move(bytes);
    file_ = file;
    auto r = hd::MovieReader::open(bytes_, file_);
    if (!r) return r.error();
    reader_ = std::move(*r);
    fps_ = reader_->picturesPerSecond() > 0 ? reader_->picturesPerSecond() : 15;
    auto track = hd::movieSound(bytes_, file_);
    if (!track) return track.error();
    hd::Sound sound = std::move(*track);
    const bool silent = sound.channels == 0;
    if (silent) {
        // No sound track: silence as long as the movie, so the pictures keep time.
        sound.channels = 1;
        sound.rate = 22050;
        const double seconds = reader_->seconds() > 0 ? reader_->seconds() : 60;
        sound.samples.assign(static_cast<std::size_t>(seconds * sound.rate), 0);
    }
    info_->setText(QStringLiteral("%1 x %2, %3 pictures a second%4")
                       .arg(reader_->width())
                       .arg(reader_->height())
                       .arg(fps_, 0, 'g', 4)
                       .arg(silent ? QStringLiteral(", no sound") : QString()));
    follow();  // the first picture, before anything plays
    sound_->showSound(std::move(sound));
    timer_->start();
    return {};
}

// Shows the picture due at the sound's position, decoding up to it; a step
// back (Stop, a seek) starts the pictures again from the first.
void MovieView::follow() {
    if (!reader_) return;
    const int rate = sound_->sound().rate;
    const double at = rate > 0 ? static_cast<double>(sound_->position()) / rate : 0;
    const int due = static_cast<int>(std::floor(at * fps_ + 1e-6));
    if (due < shown_ && !reopen()) return;
    std::optional<hd::MoviePicture> last;
    // At most a second of pictures a tick keeps the window answering.
    for (int step = 0; shown_ < due || shown_ < 0; ++step) {
        if (ended_ || step > static_cast<int>(fps_) + 1) break;
        auto next = reader_->next();
        if (!next || !*next) {
            ended_ = true;
            break;
        }
        last = std::move(**next);
        ++shown_;
    }
    if (!last) return;
    QImage view(last->rgba.data(), last->width, last->height, last->width * 4,
                QImage::Format_RGBA8888);
    picture_ = view.copy();
    pictureLabel_->setPixmap(QPixmap::fromImage(picture_));
}

}  // namespace hd::ui

// The meta-object code compiles here, not in a translation unit of its own.
#include "moc_movieview.cpp"
