/*
 * Plays and shows one decoded 16-bit sound: an info line, a waveform picture, Play and Stop, and a
 * position slider with its time text. startAt builds a SampleSource that reads sound_ by reference
 * and a QAudioSink on the default output; when no device takes the format, playback runs on an
 * elapsed-time clock alone, so the position still moves. A 30 ms timer calls tick, which reads
 * position() and either moves the slider or stops at the end. halt must always run before sound_
 * is replaced, because the source points into it.
 */
#include "soundview.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QHBoxLayout>
#include <QIODevice>
#include <QImage>
#include <QLabel>
#include <QMediaDevices>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "soundfile.h"

namespace hd::ui {

// The decoded samples as a device the audio sink pulls from, from a frame on.
class SampleSource : public QIODevice {
  public:
    // pos_ counts bytes, two per sample per channel: frame 100 of a stereo sound starts at byte
    // 400.
    SampleSource(const hd::Sound& s, qint64 frame) : sound_(s) {
        pos_ = frame * s.channels * 2;
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    // The samples still unread plus whatever QIODevice has buffered.
    qint64 bytesAvailable() const override { return total() - pos_ + QIODevice::bytesAvailable(); }

  protected:
    // Copies at most max bytes from pos_; once all bytes are read it returns 0, so the sink runs
    // dry and goes idle.
    qint64 readData(char* data, qint64 max) override {
        const qint64 n = std::min(max, total() - pos_);
        if (n <= 0) return 0;
        std::memcpy(data, reinterpret_cast<const char*>(sound_.samples.data()) + pos_,
                    static_cast<std::size_t>(n));
        pos_ += n;
        return n;
    }
    // Read-only: every write is refused with -1.
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    // Whole sound in bytes: frames times channels times 2.
    qint64 total() const { return static_cast<qint64>(sound_.frames()) * sound_.channels * 2; }
    const hd::Sound& sound_;
    qint64 pos_ = 0;
};

namespace {

// Rounds to tenths first: 75.46 s gives 755 tenths, 755 / 600 = 1 minute, 75 % 60 = 15 seconds,
// 755 % 10 = 5, read as "1:15.5".
QString timeText(double seconds) {
    const int tenths = static_cast<int>(seconds * 10 + 0.5);
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600)
        .arg(tenths / 10 % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

}  // namespace

// Timer ticks every 30 ms while playing; clear() at the end starts the view empty and disabled.
SoundView::SoundView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SoundView"));
    info_ = new QLabel(this);
    info_->setObjectName(QStringLiteral("SoundInfo"));
    wave_ = new QLabel(this);
    wave_->setObjectName(QStringLiteral("Waveform"));
    wave_->setAlignment(Qt::AlignCenter);
    deviceNote_ = new QLabel(this);
    deviceNote_->setObjectName(QStringLiteral("DeviceNote"));
    deviceNote_->setWordWrap(true);
    deviceNote_->hide();
    play_ = new QPushButton(QStringLiteral("Play"), this);
    play_->setObjectName(QStringLiteral("PlaySound"));
    stop_ = new QPushButton(QStringLiteral("Stop"), this);
    stop_->setObjectName(QStringLiteral("StopSound"));
    position_ = new QSlider(Qt::Horizontal, this);
    position_->setObjectName(QStringLiteral("Position"));
    positionText_ = new QLabel(this);
    positionText_->setObjectName(QStringLiteral("PositionText"));
    timer_ = new QTimer(this);
    timer_->setInterval(30);

    auto* controls = new QHBoxLayout;
    controls->addWidget(play_);
    controls->addWidget(stop_);
    controls->addWidget(position_, 1);
    controls->addWidget(positionText_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(info_);
    layout->addWidget(wave_, 1);
    layout->addWidget(deviceNote_);
    layout->addLayout(controls);

    connect(play_, &QPushButton::clicked, this, [this] { play(); });
    connect(stop_, &QPushButton::clicked, this, [this] { stop(); });
    connect(timer_, &QTimer::timeout, this, [this] { tick(); });
    // The slider moved by the user, not by the position's own updates: a
    // drag seeks where it is let go, a click or a key at once (after the
    // slider has taken its new value).
    connect(position_, &QSlider::actionTriggered, this, [this](int action) {
        // Drag steps are left to sliderMoved and sliderReleased below, so a drag seeks only once,
        // when it is let go.
        if (action == QAbstractSlider::SliderMove) return;
        QTimer::singleShot(0, this, [this] { seek(position_->value()); });
    });
    // While dragging, only the slider and the time text move; the sound keeps playing from where
    // it was.
    connect(position_, &QSlider::sliderMoved, this, [this](int v) { showPosition(v); });
    connect(position_, &QSlider::sliderReleased, this, [this] { seek(position_->value()); });
    clear();
}

// Stops the sink before the sound and source it reads are destroyed.
SoundView::~SoundView() {
    halt();
}

// halt comes first so the sink and source stop reading the old sound_ before it is replaced.
void SoundView::clear() {
    halt();
    sound_ = {};
    stoppedAt_ = 0;
    info_->clear();
    wave_->clear();
    deviceNote_->hide();
    position_->setRange(0, 0);
    positionText_->clear();
    play_->setEnabled(false);
    stop_->setEnabled(false);
    position_->setEnabled(false);
}

// A sound with frames starts playing as soon as it is shown.
void SoundView::showSound(hd::Sound sound) {
    clear();
    sound_ = std::move(sound);
    info_->setText(QStringLiteral("%1 s, %2, %3 Hz")
                       .arg(sound_.seconds(), 0, 'f', 2)
                       .arg(sound_.channels == 1
                                ? QStringLiteral("1 channel")
                                : QStringLiteral("%1 channels").arg(sound_.channels))
                       .arg(sound_.rate));
    wave_->setPixmap(QPixmap::fromImage(waveformImage()));
    // The slider holds an int, so the frame count is capped at INT32_MAX.
    const auto frames = static_cast<int>(std::min<std::size_t>(sound_.frames(), INT32_MAX));
    position_->setRange(0, std::max(frames - 1, 0));
    // One step is a tenth of a second and a page one second: at 22050 Hz, 2205 and 22050 frames;
    // max(…, 1) covers rates below 10.
    position_->setSingleStep(std::max(sound_.rate / 10, 1));
    position_->setPageStep(std::max(sound_.rate, 1));
    position_->setEnabled(frames > 0);
    showPosition(0);
    if (frames > 0) startAt(0);
}

// Dark background with a middle line; each x gets one vertical line from a column's high to its
// low sample.
QImage SoundView::waveformImage() const {
    QImage img(kWaveWidth, kWaveHeight, QImage::Format_RGB32);
    img.fill(QColor(32, 32, 40));
    if (sound_.frames() == 0) return img;
    QPainter p(&img);
    p.setPen(QColor(60, 60, 72));
    p.drawLine(0, kWaveHeight / 2, kWaveWidth - 1, kWaveHeight / 2);
    p.setPen(QColor(120, 200, 140));
    const auto columns = hd::waveform(sound_, kWaveWidth);
    // Maps 32767 to the top row and -32768 to the bottom row, kWaveHeight - 1.
    auto y = [](int v) { return (32767 - v) * (kWaveHeight - 1) / 65535; };
    for (int x = 0; x < kWaveWidth; ++x) {
        const auto& c = columns[static_cast<std::size_t>(x)];
        if (c.low == 0 && c.high == 0) continue;  // silence: the middle line alone
        p.drawLine(x, y(c.high), x, y(c.low));
    }
    return img;
}

// Does nothing while playing or with no frames; resumes from stoppedAt_, or from 0 when that is at
// or past the end.
void SoundView::play() {
    if (playing_ || sound_.frames() == 0) return;
    startAt(stoppedAt_ >= static_cast<qint64>(sound_.frames()) ? 0 : stoppedAt_);
}

// Stopping rewinds to 0, so the next Play starts from the beginning.
void SoundView::stop() {
    halt();
    stoppedAt_ = 0;
    showPosition(0);
}

// Stops the sink where it is, keeping nothing playing.
void SoundView::halt() {
    timer_->stop();
    if (sink_) {
        sink_->stop();
        sink_.reset();
    }
    source_.reset();
    playing_ = false;
    if (play_) {
        play_->setEnabled(sound_.frames() > 0);
        stop_->setEnabled(false);
    }
}

// Plays 16-bit signed samples at the sound's own rate and channel count on the default output
// only. When the device is missing or refuses the format, or the sink reports an error after
// start, no sink is kept and position() runs on clock_. playing_, the timer and started() follow
// in every case.
void SoundView::startAt(qint64 frame) {
    halt();
    startFrame_ = frame;
    QAudioFormat format;
    format.setSampleRate(sound_.rate);
    format.setChannelCount(sound_.channels);
    format.setSampleFormat(QAudioFormat::Int16);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    deviceOpen_ = false;
    if (!device.isNull() && device.isFormatSupported(format)) {
        source_ = std::make_unique<SampleSource>(sound_, frame);
        sink_ = std::make_unique<QAudioSink>(device, format);
        sink_->start(source_.get());
        deviceOpen_ = sink_->error() == QAudio::NoError;
        if (!deviceOpen_) {
            sink_.reset();
            source_.reset();
        }
    }
    deviceNote_->setText(deviceOpen_ ? QString()
                                     : QStringLiteral("No sound device answers: the position "
                                                      "runs, but nothing is heard."));
    deviceNote_->setVisible(!deviceOpen_);
    clock_.start();
    playing_ = true;
    play_->setEnabled(false);
    stop_->setEnabled(true);
    timer_->start();
    emit started();
}

// While playing, the position is startFrame_ plus elapsed time: starting at frame 0, 500000 µs at
// 22050 Hz gives frame 11025. It is capped at the frame count.
qint64 SoundView::position() const {
    if (!playing_) return stoppedAt_;
    const qint64 us = sink_ ? sink_->processedUSecs() : clock_.nsecsElapsed() / 1000;
    return std::min<qint64>(startFrame_ + us * sound_.rate / 1'000'000,
                            static_cast<qint64>(sound_.frames()));
}

// Playback ends at the last frame or when the sink has gone idle after the source ran dry,
// whichever comes first.
void SoundView::tick() {
    const qint64 at = position();
    const bool drained = sink_ && sink_->state() == QAudio::IdleState;
    if (at >= static_cast<qint64>(sound_.frames()) || drained) {
        // The end: back to the start, ready to play again.
        stop();
        return;
    }
    // Leaves the slider alone while the user holds it.
    if (!position_->isSliderDown()) showPosition(at);
}

void SoundView::showPosition(qint64 frame) {
    {
        // setValue here must not reach any handler listening on the slider.
        const QSignalBlocker block(position_);
        position_->setValue(static_cast<int>(frame));
    }
    // A rate of 0 falls back to 1 to avoid dividing by zero.
    const double rate = sound_.rate > 0 ? sound_.rate : 1;
    positionText_->setText(timeText(static_cast<double>(frame) / rate) + QStringLiteral(" / ") +
                           timeText(sound_.seconds()));
}

// The value is clamped to 0..frames - 1. While playing, the sink restarts at that frame; while
// stopped, the frame is kept for the next Play.
void SoundView::seek(int sliderValue) {
    if (sound_.frames() == 0) return;
    const qint64 frame =
        std::clamp<qint64>(sliderValue, 0, static_cast<qint64>(sound_.frames()) - 1);
    if (playing_) {
        startAt(frame);
    } else {
        stoppedAt_ = frame;
    }
    showPosition(frame);
}

}  // namespace hd::ui

// The meta-object code compiles here, not in a translation unit of its own.
#include "moc_soundview.cpp"
