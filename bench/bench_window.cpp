// The main window's whole-archive pass (on the offscreen platform, window
// shown) against the core pass it runs, on one archive of many small entries:
// what the window adds, its progress bar and repaints, is printed with its
// goal at the end; and the time from a double click on a 200-frame BAM in
// Harrowlook to its first frame shown in the preview. --smoke runs each once
// on a small archive.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "extract.h"
#include "frmmain.h"
#include "gamewriter.h"
#include "heap.h"
#ifdef HARROWDIG_PICTURES
#include <QListWidget>

#include "frmedit.h"
#include "frmpreview.h"
#include "picturewriter.h"
#include "selection.h"
#endif
#if defined(HARROWDIG_PICTURES) && defined(HARROWDIG_MEDIA)
#include "soundview.h"
#include "soundwriter.h"
#endif
#include "registry.h"
#include "seam.h"

namespace {

namespace fs = std::filesystem;
namespace t = hd::testing;

int entries = 20000;
constexpr std::size_t kEntryBytes = 10;
bool smoke = false;

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "harrowdig-gui-bench: %s failed\n", what);
        std::exit(1);
    }
}

// Answers every message box at once: Done would otherwise wait for a click.
class SilentSeam : public hd::ui::Seam {
  public:
    bool message(QWidget*, const QString&, const QString& title, hd::ui::Buttons,
                 hd::ui::Icon) override {
        lastTitle = title;
        return true;
    }
    void beep() override {}
    void endProgram(int) override { check(false, "the window's pass (it ended the program)"); }
    QString lastTitle;
};

// A game whose one archive holds `entries` resources of 10 bytes, all listed
// in the key, and the main window opened on it.
struct Fixture {
    t::TempDir dir;
    SilentSeam seam;
    std::unique_ptr<hd::ui::FrmMain> window;

    Fixture() {
        const fs::path game = dir.path() / "game";
        t::KeySpec key;
        t::KeyBif bif0;
        bif0.path = "data\\Default.bif";  // code 0: position 0
        key.bifs.push_back(bif0);
        t::BifSpec bif;
        for (int k = 0; k < entries; ++k) {
            bif.entries.push_back(t::entry(k, 1005, t::pattern(kEntryBytes, k)));
            key.resources.push_back(t::res("R" + std::to_string(k), 1005, 0, k));
        }
        t::writeFile(game / "chitin.key", t::keyBytes(key));
        t::writeFile(game / "data" / "Default.bif", t::bifBytes(bif));
        const std::string reg =
            "WINE REGISTRY Version 2\n\n"
            "[Software\\\\Microsoft\\\\DirectPlay\\\\Applications\\\\Baldur's Gate] 1700000000\n"
            "\"Path\"=\"" +
            t::bgpathOf(game) + "\"\n";
        t::writeFile(dir.path() / "system.reg", t::Bytes(reg.begin(), reg.end()));
        hd::ui::setSeam(&seam);
        hd::WineRegistry registry(dir.path() / "system.reg");
        window = std::make_unique<hd::ui::FrmMain>(registry);
        window->show();
        QApplication::processEvents();
        check(window->state.nbfile == entries, "choosing the archive");
    }
    ~Fixture() { hd::ui::setSeam(nullptr); }
};

// Made on first use, and gone before the application object.
std::unique_ptr<Fixture> theFixture;
Fixture& fixture() {
    if (!theFixture) theFixture = std::make_unique<Fixture>();
    return *theFixture;
}

// Runs pass in a fresh output folder each iteration.
template <typename Pass>
void timePasses(benchmark::State& state, const char* folder, Pass pass) {
    Fixture& f = fixture();
    const fs::path out = f.dir.path() / folder;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        t::CurrentDir in(out);
        state.ResumeTiming();
        pass(f);
        state.PauseTiming();
        check(fs::exists(out / "Default" / ("R" + std::to_string(entries - 1) + ".ITM")), folder);
        state.ResumeTiming();
    }
    fs::remove_all(out);
}

void BM_WindowPass(benchmark::State& state) {
    timePasses(state, "out-window", [](Fixture& f) {
        f.seam.lastTitle.clear();
        f.window->cmdExtract_Click();
        check(f.seam.lastTitle == "End of Extraction", "the window's pass");
    });
}

void BM_CorePass(benchmark::State& state) {
    timePasses(state, "out-core", [](Fixture& f) {
        check(static_cast<bool>(hd::extractArchive(f.window->state, {})), "the core pass");
    });
}

#ifdef HARROWDIG_PICTURES
// A game of one archive, data\ARCHIVE.bif, holding one resource, chosen.
hd::Selection oneResourceGame(const fs::path& game, const std::string& archive,
                              const std::string& name, std::int16_t type, const t::Bytes& data) {
    t::KeySpec key;
    t::KeyBif bif0;
    bif0.path = "data\\" + archive + ".bif";
    key.bifs.push_back(bif0);
    key.resources.push_back(t::res(name, type, 0, 0));
    t::BifSpec bif;
    bif.entries.push_back(t::entry(0, type, data));
    t::writeFile(game / "chitin.key", t::keyBytes(key));
    t::writeFile(game / "data" / (archive + ".bif"), t::bifBytes(bif));
    hd::Selection selection;
    selection.BGpath = t::bgpathOf(game);
    check(static_cast<bool>(hd::chooseArchive(selection, archive + ".bif")),
          "choosing the archive");
    return selection;
}
// A creature's animation: 200 frames of 96 x 96 in 8 cycles, run-length
// compressed around a figure on a transparent ground.
constexpr int kPreviewFrames = 200, kPreviewEdge = 96;

t::Bytes bigBam() {
    t::BamSpec s;
    for (int i = 0; i < 256; ++i)
        s.palette.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i),
                             static_cast<std::uint8_t>(i / 2)});
    s.palette[0] = {0, 255, 0};
    for (int f = 0; f < kPreviewFrames; ++f) {
        t::BamFrameSpec frame{kPreviewEdge,     kPreviewEdge, kPreviewEdge / 2,
                              kPreviewEdge - 8, {},           true};
        for (int y = 0; y < kPreviewEdge; ++y)
            for (int x = 0; x < kPreviewEdge; ++x) {
                const int dx = x - kPreviewEdge / 2 - f % 7, dy = y - kPreviewEdge / 2;
                const bool inside = dx * dx + dy * dy < 36 * 36;
                frame.indices.push_back(inside ? static_cast<std::uint8_t>(1 + (x + y + f) % 255)
                                               : 0);
            }
        s.frames.push_back(std::move(frame));
    }
    for (int c = 0; c < 8; ++c) {
        std::vector<std::uint16_t> cycle;
        for (int f = c * 25; f < c * 25 + 25; ++f)
            cycle.push_back(static_cast<std::uint16_t>(f));
        s.cycles.push_back(std::move(cycle));
    }
    return t::bamBytes(s);
}

// Harrowlook on an archive whose one line is that BAM, opened afresh for each
// run: the double click opens the preview, which shows the first frame once
// the events it raised have run.
void BM_PreviewFirstFrame(benchmark::State& state) {
    t::TempDir dir;
    SilentSeam seam;
    hd::ui::setSeam(&seam);
    const hd::Selection selection =
        oneResourceGame(dir.path() / "game", "CREANIM", "MBEAR", 1000, bigBam());
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = std::make_unique<hd::ui::FrmEdit>(selection, nullptr);
        editor->show();
        QApplication::processEvents();
        auto* list = editor->findChild<QListWidget*>("List1");
        check(list && list->count() == 1, "listing the BAM");
        state.ResumeTiming();
        emit list->itemDoubleClicked(list->item(0));
        QApplication::processEvents();
        state.PauseTiming();
        hd::ui::FrmPreview* preview = editor->preview();
        check(preview && preview->isVisible() && preview->frameCount() == 25 &&
                  preview->shownFrame() == 0 &&
                  preview->shownImage().size() == QSize(kPreviewEdge, kPreviewEdge),
              "the preview's first frame");
        editor.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    hd::ui::setSeam(nullptr);
}
#endif

#if defined(HARROWDIG_PICTURES) && defined(HARROWDIG_MEDIA)
// Harrowlook on an archive whose one line is a 3 s WAVC sound, opened afresh
// for each run: the double click opens the preview, which decodes the sound,
// draws its waveform and starts the audio sink (or, with no sound device, its
// own clock) before the events it raised have run.
void BM_PreviewFirstSample(benchmark::State& state) {
    t::TempDir dir;
    SilentSeam seam;
    hd::ui::setSeam(&seam);
    const hd::Selection selection =
        oneResourceGame(dir.path() / "game", "VOICES", "GREET1", 4,
                        t::wavcBytes({1, 22050}, t::acmBytes(t::soundLikeAcm(3.0, 22050, 7))));
    for (auto _ : state) {
        state.PauseTiming();
        auto editor = std::make_unique<hd::ui::FrmEdit>(selection, nullptr);
        editor->show();
        QApplication::processEvents();
        auto* list = editor->findChild<QListWidget*>("List1");
        check(list && list->count() == 1, "listing the sound");
        state.ResumeTiming();
        emit list->itemDoubleClicked(list->item(0));
        QApplication::processEvents();
        state.PauseTiming();
        hd::ui::FrmPreview* preview = editor->preview();
        check(preview && preview->soundView() && preview->soundView()->playing() &&
                  preview->soundView()->sound().frames() == 3 * 22050,
              "the preview's sound playing");
        editor.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    hd::ui::setSeam(nullptr);
}
#endif

class Recorder : public benchmark::ConsoleReporter {
  public:
    Recorder() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                seconds[r.benchmark_name()] =
                    r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

double secondsOf(const std::map<std::string, double>& s, const std::string& name) {
    for (const auto& [run, secs] : s)
        if (run == name || run.rfind(name + "/", 0) == 0) return secs;
    return -1.0;
}

}  // namespace

int main(int argc, char** argv) {
    hd::keepFreedHeap();  // as the programs do
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0)
            smoke = true;
        else
            args.push_back(argv[i]);
    }
    if (smoke) entries = 200;
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;
    for (auto [name, fn] : {std::pair{"WindowPass", &BM_WindowPass}, {"CorePass", &BM_CorePass}}) {
        auto* b = benchmark::RegisterBenchmark(name, fn);
        b->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(smoke ? 1 : 5);
    }
#ifdef HARROWDIG_PICTURES
    benchmark::RegisterBenchmark("PreviewFirstFrame", &BM_PreviewFirstFrame)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(smoke ? 1 : 10);
#endif
#if defined(HARROWDIG_PICTURES) && defined(HARROWDIG_MEDIA)
    benchmark::RegisterBenchmark("PreviewFirstSample", &BM_PreviewFirstSample)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(smoke ? 1 : 10);
#endif
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    theFixture.reset();

    const double window = secondsOf(recorder.seconds, "WindowPass");
    const double core = secondsOf(recorder.seconds, "CorePass");
    const double preview = secondsOf(recorder.seconds, "PreviewFirstFrame");
    const double sound = secondsOf(recorder.seconds, "PreviewFirstSample");
    if (window < 0 && core < 0 && preview < 0 && sound < 0) {
        std::printf("\nFigures: no benchmark ran (a filter?); none printed.\n");
        return 0;
    }
    std::printf("\nFigures%s (time per run, real):\n",
                smoke ? " of the smoke run (tiny sizes)" : "");
    if (window >= 0 && core >= 0) {
        const double ratio = window / core;
        std::printf(
            "  main window's whole-archive pass (offscreen), %d entries of %zu bytes: %.1f ms; "
            "core pass %.1f ms; ratio %.2f   goal <= 1.5  %s\n",
            entries, kEntryBytes, window * 1e3, core * 1e3, ratio, ratio <= 1.5 ? "met" : "MISSED");
    }
#ifdef HARROWDIG_PICTURES
    if (preview >= 0)
        std::printf(
            "  preview of a %d-frame BAM (%d x %d frames), double click to its first frame shown "
            "(offscreen): %.1f ms   goal < 100 ms  %s\n",
            kPreviewFrames, kPreviewEdge, kPreviewEdge, preview * 1e3,
            preview < 0.1 ? "met" : "MISSED");
#endif
    if (sound >= 0)
        std::printf(
            "  preview of a 3 s WAVC sound, double click to its audio sink started (offscreen): "
            "%.1f ms   goal < 100 ms  %s\n",
            sound * 1e3, sound < 0.1 ? "met" : "MISSED");
    return 0;
}
