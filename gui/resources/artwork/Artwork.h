// The program's own pictures, compiled into the program: the window icon and the About logos.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace artwork {

QIcon ProgramIcon();    // every drawn size, so each window and the task bar pick a sharp one
QPixmap HalcyonLogo();  // product family logo, 146 by 58
QPixmap VantrellLogo(); // company logo, 104 by 62

} // namespace artwork
