// render-icon DIR [ICO]: writes the program's icon, as the program draws it,
// into DIR/NxN/apps/harrowdig.png for each hicolor size, for installing, and
// with ICO all of them into that .ico file, the Windows programs' icon. Runs
// without a display.
#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QSaveFile>
#include <cstdio>

#include "artwork.h"
#include "icowriter.h"

int main(int argc, char* argv[]) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "Usage: render-icon DIR [ICO]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString root = QString::fromLocal8Bit(argv[1]);
    std::vector<hd::icon::IcoImage> images;
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(root).arg(size);
        const QString file = dir + QStringLiteral("/harrowdig.png");
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QSaveFile out(file);
        if (!QDir().mkpath(dir) || !hd::ui::iconPicture(size).save(&buffer, "PNG") ||
            !out.open(QIODevice::WriteOnly) || out.write(png) != png.size() || !out.commit()) {
            std::fprintf(stderr, "render-icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
        images.push_back({size, std::vector<std::uint8_t>(png.begin(), png.end())});
    }
    if (argc == 2) return 0;
    const auto ico = hd::icon::icoBytes(images);
    const QString file = QString::fromLocal8Bit(argv[2]);
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(reinterpret_cast<const char*>(ico.data()), static_cast<qint64>(ico.size())) !=
            static_cast<qint64>(ico.size()) ||
        !out.commit()) {
        std::fprintf(stderr, "render-icon: cannot write %s\n", qPrintable(file));
        return 1;
    }
    return 0;
}
