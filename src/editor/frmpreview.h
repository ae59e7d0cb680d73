// The preview beside Harrowlook: one resource's picture at 1x or 2x, an
// animation's frames with a slider and play, a tileset's tiles laid out, a
// text resource as text, a sound with its waveform, Play, Stop and position,
// a movie in time with its sound, or a one-line note for a resource it does
// not show. Decoding is the
// core's; this window only shows what it gets.
#pragma once

#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QTimer;

namespace hd::ui {

class MovieView;
class SoundView;

class FrmPreview : public QWidget {
    Q_OBJECT
  public:
    explicit FrmPreview(QWidget* parent = nullptr);

    // Shows resource lineText (NAME.EXT) of type `type`, from its bytes;
    // other resources it points at come through resolve.
    void showResource(const std::string& lineText, std::uint16_t type,
                      const std::vector<std::uint8_t>& bytes, const hd::Resolver& resolve);
    // Shows a one-line note in place of a picture.
    void showNote(const QString& note);
    // Shows a text resource as text, decrypted when it is stored encrypted.
    void showText(const std::vector<std::uint8_t>& bytes);

    // Whether showResource shows resources of `type`: pictures, and sounds
    // and movies where their decoders are built.
    static bool previews(std::uint16_t type);
    // The sound and movie pages, or null where the decoders are not built.
    SoundView* soundView() const { return sound_; }
    MovieView* movieView() const { return movie_; }

    // What is shown, for tests.
    int frameCount() const;
    int shownFrame() const;
    QImage shownImage() const;

  private:
    enum class Page { Picture, Sound, Movie };
    void showPage(Page page);
    void showFrame(int index);
    void cycleChosen(int cycle);
    void zoomChosen();
    void playToggled();

    hd::Animation picture_;
    std::vector<int> cycleFrames_;  // the frames of the chosen cycle
    int shown_ = -1;

    QLabel* note_;
    QPlainTextEdit* text_;
    QScrollArea* scroll_;
    QLabel* picture_label_;
    QComboBox* zoom_;
    QComboBox* cycle_;
    QSlider* frame_;
    QLabel* frameText_;
    QPushButton* play_;
    QTimer* timer_;
    SoundView* sound_ = nullptr;
    MovieView* movie_ = nullptr;

    static constexpr std::uint16_t kTypeWav = 4, kTypeMve = 2, kTypeWbm = 1023;
};

// The picture of a frame as a QImage (a deep copy).
QImage toQImage(const hd::Image& img);

}  // namespace hd::ui
