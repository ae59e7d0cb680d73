// take-screenshots DIR: opens the main window on the game the registry names
// (or the one of the current folder), chooses the item archive, and saves
// what the window shows as DIR/mainwindow.png; then opens Harrowlook over it,
// checks a few resources and saves DIR/harrowlook.png, and its Search window
// as DIR/search.png (the program keeps Search's menu hidden: only code opens
// it); the About window as DIR/about.png; where the pictures are built, opens
// Harrowlook on Gallery.bif, previews the spinning coin at 2x and saves
// DIR/preview.png. tools/screenshots runs it under Xvfb on the demo game, and
// the Windows stage (tools/test-windows) under Wine.
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QListWidget>
#include <QSlider>
#include <QTimer>
#include <cstdio>

#include "artwork.h"
#include "frmabout.h"
#include "frmedit.h"
#include "frmmain.h"
#include "registry.h"
#ifdef HARROWDIG_PICTURES
#include "frmpreview.h"
#endif

namespace {

// Lets the windows lay themselves out and paint.
void settle() {
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
}

bool save(QWidget* w, const QString& file) {
    if (w->grab().save(file, "PNG")) return true;
    std::fprintf(stderr, "take-screenshots: cannot write %s\n", qPrintable(file));
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: take-screenshots DIR\n");
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(hd::ui::kProgramTitle);
    QApplication::setWindowIcon(hd::ui::programIcon());
    const QString dir = QString::fromLocal8Bit(argv[1]);

    auto registry = hd::systemRegistry();
    hd::ui::FrmMain window(*registry);
    window.show();
    auto* list = window.findChild<QListWidget*>("List1");
    const auto items =
        list ? list->findItems("Items.bif", Qt::MatchFixedString) : QList<QListWidgetItem*>{};
    if (items.isEmpty()) {
        std::fprintf(stderr,
                     "take-screenshots: no Items.bif in the list; run it in the demo game\n");
        return 1;
    }
    list->setCurrentItem(items.first());
    list->scrollToItem(items.first());
    settle();
    if (!save(&window, dir + "/mainwindow.png")) return 1;

    bool saved = false, searchSaved = false;
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<hd::ui::FrmEdit*>(QApplication::activeModalWidget());
        if (!editor) return;
        settle();
        auto* resources = editor->findChild<QListWidget*>("List1");
        for (int row : {1, 3, 4})
            if (resources && row < resources->count())
                resources->item(row)->setCheckState(Qt::Checked);
        settle();
        saved = save(editor, dir + "/harrowlook.png");
        QTimer::singleShot(0, [&] {
            QWidget* search = QApplication::activeModalWidget();
            if (!search || search == editor) return;
            settle();
            searchSaved = save(search, dir + "/search.png");
            search->close();
        });
        editor->MnuSearch_Click();
        editor->close();
    });
    window.cmdEdit_Click();
    if (!saved) return 1;
    if (!searchSaved) {
        std::fprintf(stderr, "take-screenshots: no Search window\n");
        return 1;
    }

    saved = false;
    QTimer::singleShot(0, [&] {
        QWidget* about = QApplication::activeModalWidget();
        if (!about) return;
        settle();
        saved = save(about, dir + "/about.png");
        about->close();
    });
    window.MNUabout_Click();
    if (!saved) {
        std::fprintf(stderr, "take-screenshots: no About window\n");
        return 1;
    }

#ifdef HARROWDIG_PICTURES
    const auto gallery = list->findItems("Gallery.bif", Qt::MatchFixedString);
    if (gallery.isEmpty()) {
        std::fprintf(stderr, "take-screenshots: no Gallery.bif in the list\n");
        return 1;
    }
    list->setCurrentItem(gallery.first());
    saved = false;
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<hd::ui::FrmEdit*>(QApplication::activeModalWidget());
        if (!editor) return;
        auto* resources = editor->findChild<QListWidget*>("List1");
        const auto coin = resources ? resources->findItems("COIN.BAM", Qt::MatchFixedString)
                                    : QList<QListWidgetItem*>{};
        if (!coin.isEmpty()) {
            resources->setCurrentItem(coin.first());
            editor->showPreview(resources->row(coin.first()));
            auto* preview = editor->preview();
            preview->findChild<QComboBox*>("Zoom")->setCurrentIndex(1);
            preview->findChild<QSlider*>("Frame")->setValue(2);
            preview->resize(360, 220);
            settle();
            saved = save(preview, dir + "/preview.png");
        }
        editor->close();
    });
    window.cmdEdit_Click();
    if (!saved) {
        std::fprintf(stderr, "take-screenshots: no preview of COIN.BAM\n");
        return 1;
    }
#endif
    return 0;
}
