/*
 * Paints the main window's stone-wall background, its gold-on-red title banner and the
 * spade-and-ring icon with QPainter, each into a new pixmap of the size asked. Each picture is
 * built in layers: a gradient base, then shapes or text, then a tint or outline over them. The
 * icon is drawn once in a 64-unit space and scaled, so all its sizes share one design.
 */
#include "artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace hd::ui {
namespace {

// kGold draws the banner's border and text and the icon's ring and crossbar; kDarkGold only
// outlines the blade.
const QColor kGold(233, 187, 3);
const QColor kDarkGold(140, 104, 10);

}  // namespace

QPixmap backgroundPicture(QSize size) {
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient light(0, 0, 0, size.height());
    light.setColorAt(0.0, QColor(92, 74, 58));
    light.setColorAt(1.0, QColor(28, 22, 18));
    p.fillRect(pixmap.rect(), light);

    // Rows of blocks, every other row shifted by half a block, with a lit upper
    // edge and a dark joint below each one.
    const int blockW = 48;
    const int blockH = 24;
    for (int row = 0; row * blockH < size.height(); ++row) {
        int y = row * blockH;
        // Odd rows start 24 pixels left of the edge, so their first block is half cut off.
        int shift = (row % 2) ? blockW / 2 : 0;
        for (int x = -shift; x < size.width(); x += blockW) {
            // A small, fixed variation per block so the wall does not look printed.
            int tone = ((row * 7 + (x + shift) / blockW * 13) % 5) * 4;
            // The tone uses the block's column: row 1, column 0 gives (7 % 5) * 4 = 8, so alpha
            // 28; alphas stay between 20 and 36.
            p.fillRect(QRect(x + 1, y + 1, blockW - 2, blockH - 2), QColor(0, 0, 0, 20 + tone));
            p.setPen(QColor(255, 240, 210, 40));
            p.drawLine(x + 1, y + 1, x + blockW - 2, y + 1);
            p.setPen(QColor(0, 0, 0, 110));
            p.drawLine(x, y + blockH - 1, x + blockW - 1, y + blockH - 1);
            p.drawLine(x + blockW - 1, y, x + blockW - 1, y + blockH - 1);
        }
    }
    // The glow is centred across and 35% down, with a radius of 0.8 widths; its edge darkens to
    // alpha 90.
    QRadialGradient glow(size.width() / 2.0, size.height() * 0.35, size.width() * 0.8);
    glow.setColorAt(0.0, QColor(255, 200, 120, 40));
    glow.setColorAt(1.0, QColor(0, 0, 0, 90));
    p.fillRect(pixmap.rect(), glow);
    return pixmap;
}

QPixmap bannerPicture(QSize size) {
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient red(0, 0, 0, size.height());
    red.setColorAt(0.0, QColor(120, 20, 16));
    red.setColorAt(1.0, QColor(54, 8, 6));
    p.fillRect(pixmap.rect(), red);
    p.setPen(QPen(kGold, 2));
    p.drawRect(QRectF(1, 1, size.width() - 2, size.height() - 2));

    QFont font("Times New Roman");
    font.setBold(true);
    // Letters take two thirds of the banner's height: 18 pixels for the 27-pixel banner.
    font.setPixelSize(size.height() * 2 / 3);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    p.setFont(font);
    p.setPen(QColor(0, 0, 0, 160));
    p.drawText(pixmap.rect().translated(1, 1), Qt::AlignCenter, "BALDUR'S GATE");
    p.setPen(kGold);
    p.drawText(pixmap.rect(), Qt::AlignCenter, "BALDUR'S GATE");
    return pixmap;
}

QPixmap iconPicture(int s) {
    QPixmap pixmap(s, s);
    // Without the transparent fill, the corners outside the ring would hold whatever the new
    // pixmap happened to contain.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // At s = 16 the scale is 0.25, so the ring's 4..60 box maps to 1..15.
    p.scale(s / 64.0, s / 64.0);

    // The ring.
    QRadialGradient disc(32, 28, 34);
    disc.setColorAt(0.0, QColor(96, 30, 20));
    disc.setColorAt(1.0, QColor(40, 10, 8));
    p.setBrush(disc);
    p.setPen(QPen(kGold, 5));
    p.drawEllipse(QRectF(4, 4, 56, 56));

    // The spade, handle up and to the left, blade down and to the right.
    p.translate(32, 32);
    // The handle runs up from the centre, so the rotation tilts it toward the upper left and the
    // blade toward the lower right.
    p.rotate(-40);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(150, 96, 48));
    p.drawRect(QRectF(-2.5, -24, 5, 26));
    p.setBrush(kGold);
    p.drawRect(QRectF(-7, -27, 14, 5));
    QPainterPath blade;
    blade.moveTo(-9, 2);
    blade.lineTo(9, 2);
    blade.lineTo(9, 14);
    blade.quadTo(9, 22, 0, 26);
    blade.quadTo(-9, 22, -9, 14);
    blade.closeSubpath();
    p.setBrush(QColor(210, 214, 220));
    p.setPen(QPen(kDarkGold, 1.5));
    p.drawPath(blade);
    p.end();
    return pixmap;
}

QIcon programIcon() {
    QIcon icon;
    for (int s : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(iconPicture(s));
    return icon;
}

}  // namespace hd::ui
