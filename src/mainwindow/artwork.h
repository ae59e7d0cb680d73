// The main window's pictures and the program's icon, drawn in code so the
// project ships no image files.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QSize>

namespace hd::ui {

// Picture1's background: dark stone blocks lit from the top.
QPixmap backgroundPicture(QSize size);

// Image1: the game's name in gold on a dark red banner.
QPixmap bannerPicture(QSize size);

// The program's icon: a spade over a gold ring, drawn for size x size pixels.
QPixmap iconPicture(int size);

// The icon at the usual icon sizes.
QIcon programIcon();

}  // namespace hd::ui
