// take-screenshots DIR: opens the main window on the game of the current
// folder, chooses the item archive, and saves what the window shows as
// DIR/mainwindow.png; then opens Harrowlook over it, checks a few resources
// and saves DIR/harrowlook.png. tools/screenshots runs it under Xvfb on the
// demo game.
#include <QApplication>
#include <QEventLoop>
#include <QListWidget>
#include <QTimer>
#include <cstdio>

#include "artwork.h"
#include "frmabout.h"
#include "frmedit.h"
#include "frmmain.h"
#include "registry.h"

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

    bool saved = false;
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
        editor->close();
    });
    window.cmdEdit_Click();
    return saved ? 0 : 1;
}
