/*
 * Loads the pictures that draw_artwork writes from the program's resources by name.
 */
#include "gui/resources/artwork/Artwork.h"

#include <QString>

namespace artwork {

QIcon ProgramIcon()
{
    QIcon icon;
    // Keep these sizes in step with draw_artwork's: 16 loads quillsong-16.png.
    for (int size : {16, 32, 48, 256})
        icon.addFile(QStringLiteral(":/artwork/quillsong-%1.png").arg(size), QSize(size, size));
    return icon;
}

QPixmap HalcyonLogo()
{
    return QPixmap(QStringLiteral(":/artwork/halcyon-logo.png"));
}

QPixmap VantrellLogo()
{
    return QPixmap(QStringLiteral(":/artwork/vantrell-logo.png"));
}

} // namespace artwork
