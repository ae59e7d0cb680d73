// The sound page of the preview: a sound's length, channels and rate, a
// picture of its waveform, Play, Stop and a position slider. The samples are
// the core's, decoded before they come here; a Qt Multimedia audio sink plays
// them. Where no sound device answers (a machine without one, the offscreen
// platform) the position runs on a clock of its own and the page says so.
#pragma once

#include <QElapsedTimer>
#include <QWidget>
#include <memory>

#include "sound.h"

class QAudioSink;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace hd::ui {

class SampleSource;

class SoundView : public QWidget {
    Q_OBJECT
  public:
    explicit SoundView(QWidget* parent = nullptr);
    ~SoundView() override;

    // Shows `sound` and starts playing it from its start.
    void showSound(hd::Sound sound);
    // Stops and forgets the sound.
    void clear();

    void play();
    void stop();

    // What is shown and played, for tests.
    const hd::Sound& sound() const { return sound_; }
    bool playing() const { return playing_; }
    // The frame playing now (or where play will start).
    qint64 position() const;
    // Whether the last play reached a sound device.
    bool deviceOpen() const { return deviceOpen_; }
    QImage waveformImage() const;

    static constexpr int kWaveWidth = 480, kWaveHeight = 96;

  signals:
    // The sink was started with the first samples queued, or the clock of
    // its own began where there is no device.
    void started();

  private:
    void startAt(qint64 frame);
    void halt();
    void tick();
    void showPosition(qint64 frame);
    void seek(int sliderValue);

    hd::Sound sound_;
    bool playing_ = false;
    bool deviceOpen_ = false;
    qint64 startFrame_ = 0;  // where the current play began
    qint64 stoppedAt_ = 0;   // where play starts next
    QElapsedTimer clock_;    // for play without a device

    std::unique_ptr<QAudioSink> sink_;
    std::unique_ptr<SampleSource> source_;

    QLabel* info_;
    QLabel* wave_;
    QLabel* deviceNote_;
    QPushButton* play_;
    QPushButton* stop_;
    QSlider* position_;
    QLabel* positionText_;
    QTimer* timer_;
};

}  // namespace hd::ui
