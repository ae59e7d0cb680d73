// The movie page of the preview: a movie's pictures in time with its sound
// track, which the sound page below them plays (Play, Stop, position, the
// track's waveform). Pictures are decoded as they are due, never all at once.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "error.h"

class QLabel;
class QTimer;

namespace hd {
class MovieReader;
}

namespace hd::ui {

class SoundView;

class MovieView : public QWidget {
    Q_OBJECT
  public:
    explicit MovieView(QWidget* parent = nullptr);
    ~MovieView() override;

    // Shows the movie in `bytes` and plays it, or gives the error.
    hd::Result<void> showMovie(std::vector<std::uint8_t> bytes, const std::string& file);
    void clear();

    // What is shown, for tests.
    QImage shownPicture() const { return picture_; }
    int shownIndex() const { return shown_; }
    SoundView* soundView() const { return sound_; }

  private:
    void follow();
    bool reopen();

    std::vector<std::uint8_t> bytes_;
    std::string file_;
    std::unique_ptr<hd::MovieReader> reader_;
    double fps_ = 15;
    int shown_ = -1;
    bool ended_ = false;
    QImage picture_;

    QLabel* info_;
    QLabel* pictureLabel_;
    SoundView* sound_;
    QTimer* timer_;
};

}  // namespace hd::ui
