// Draws the program's pictures at build time: the product family and company logos of the About
// window (24-bit colour, exact pixel sizes) and the program icon in every size the desktop asks for.
// Shapes only, no text, so the result does not depend on the fonts of the build machine.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <cstdio>

namespace {

// The icon, drawn on a 256-unit canvas and scaled to the target size.
void DrawIcon(QPainter &p)
{
    // Rounded tile in the colour of a TTY's display window.
    QLinearGradient tile(0, 0, 0, 256);
    tile.setColorAt(0, QColor(0x1f, 0x6f, 0x8b));
    tile.setColorAt(1, QColor(0x0e, 0x3d, 0x55));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

    // Sound leaving the pen: three arcs to the right.
    QPen wave(QColor(0xff, 0xd3, 0x5c), 14, Qt::SolidLine, Qt::RoundCap);
    p.setPen(wave);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        const qreal r = 34 + i * 26;
        p.drawArc(QRectF(150 - r, 150 - r, 2 * r, 2 * r), -40 * 16, 80 * 16);
    }

    // The quill: a curved vane with its shaft, writing from the lower left.
    QPainterPath vane;
    vane.moveTo(58, 206);
    vane.cubicTo(70, 130, 120, 62, 196, 34);
    vane.cubicTo(186, 92, 146, 160, 78, 196);
    vane.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf4, 0xf7, 0xfa));
    p.drawPath(vane);

    QPainterPath shaft;
    shaft.moveTo(42, 222);
    shaft.cubicTo(92, 150, 140, 92, 190, 42);
    p.setPen(QPen(QColor(0x9c, 0xb8, 0xc8), 6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shaft);
}

// Product family mark: a kingfisher (halcyon) diving over calm water, on a pale sky.
void DrawHalcyonLogo(QImage &image)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = image.width(), h = image.height();

    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, QColor(0xe8, 0xf4, 0xfb));
    sky.setColorAt(1, QColor(0xff, 0xff, 0xff));
    p.fillRect(image.rect(), sky);

    // Sun behind the bird.
    QRadialGradient sun(QPointF(w * 0.30, h * 0.46), h * 0.36);
    sun.setColorAt(0, QColor(0xff, 0xd8, 0x6a));
    sun.setColorAt(1, QColor(0xff, 0xb3, 0x3b));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(w * 0.30, h * 0.46), h * 0.34, h * 0.34);

    // Water lines.
    p.setPen(QPen(QColor(0x2a, 0x7f, 0xb8), 2.2, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 3; ++i) {
        QPainterPath line;
        const qreal y = h * 0.80 + i * 4.5;
        line.moveTo(6 + i * 8, y);
        for (int x = 6 + i * 8; x < w - 6 - i * 8; x += 12)
            line.quadTo(x + 3, y - 2.5, x + 6, y), line.quadTo(x + 9, y + 2.5, x + 12, y);
        p.drawPath(line);
    }

    // The bird: blue back and wings, orange breast, long dark bill.
    QPainterPath body;
    body.moveTo(w * 0.18, h * 0.40);
    body.cubicTo(w * 0.30, h * 0.18, w * 0.52, h * 0.16, w * 0.62, h * 0.34);
    body.cubicTo(w * 0.54, h * 0.58, w * 0.34, h * 0.62, w * 0.18, h * 0.40);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x14, 0x7a, 0xc2));
    p.drawPath(body);

    QPainterPath breast;
    breast.moveTo(w * 0.30, h * 0.50);
    breast.cubicTo(w * 0.40, h * 0.58, w * 0.54, h * 0.52, w * 0.60, h * 0.38);
    breast.cubicTo(w * 0.50, h * 0.44, w * 0.40, h * 0.48, w * 0.30, h * 0.50);
    p.setBrush(QColor(0xf0, 0x7a, 0x22));
    p.drawPath(breast);

    QPainterPath wing;
    wing.moveTo(w * 0.34, h * 0.32);
    wing.cubicTo(w * 0.40, h * 0.06, w * 0.52, h * 0.02, w * 0.60, h * 0.08);
    wing.cubicTo(w * 0.52, h * 0.18, w * 0.46, h * 0.28, w * 0.44, h * 0.36);
    wing.closeSubpath();
    p.setBrush(QColor(0x0c, 0x52, 0x8a));
    p.drawPath(wing);

    QPainterPath bill;
    bill.moveTo(w * 0.61, h * 0.30);
    bill.lineTo(w * 0.78, h * 0.42);
    bill.lineTo(w * 0.61, h * 0.38);
    bill.closeSubpath();
    p.setBrush(QColor(0x22, 0x22, 0x22));
    p.drawPath(bill);

    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(w * 0.565, h * 0.30), 1.8, 1.8);

    // Three ripples where the bird will touch the water.
    p.setPen(QPen(QColor(0x14, 0x7a, 0xc2), 1.6));
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 3; ++i)
        p.drawArc(QRectF(w * 0.86 - i * 5, h * 0.70 - i * 2, i * 10, i * 4), 0, 180 * 16);
}

// Company mark: a faceted "V" of two beams over a bar, in slate and copper.
void DrawVantrellLogo(QImage &image)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = image.width(), h = image.height();
    p.fillRect(image.rect(), Qt::white);

    QPolygonF left, right;
    left << QPointF(w * 0.14, h * 0.08) << QPointF(w * 0.34, h * 0.08) << QPointF(w * 0.54, h * 0.72)
         << QPointF(w * 0.44, h * 0.72);
    right << QPointF(w * 0.86, h * 0.08) << QPointF(w * 0.66, h * 0.08) << QPointF(w * 0.46, h * 0.72)
          << QPointF(w * 0.56, h * 0.72);

    QLinearGradient slate(0, 0, w, h);
    slate.setColorAt(0, QColor(0x3b, 0x4a, 0x5c));
    slate.setColorAt(1, QColor(0x1e, 0x27, 0x33));
    p.setPen(Qt::NoPen);
    p.setBrush(slate);
    p.drawPolygon(left);

    QLinearGradient copper(w, 0, 0, h);
    copper.setColorAt(0, QColor(0xd9, 0x8a, 0x4a));
    copper.setColorAt(1, QColor(0xa8, 0x5a, 0x24));
    p.setBrush(copper);
    p.drawPolygon(right);

    p.setBrush(QColor(0x3b, 0x4a, 0x5c));
    p.drawRect(QRectF(w * 0.14, h * 0.82, w * 0.72, h * 0.08));
}

bool Save(const QImage &image, const QString &path)
{
    if (image.save(path, "PNG"))
        return true;
    std::fprintf(stderr, "draw_artwork: cannot write %s\n", qPrintable(path));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw_artwork <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "draw_artwork: cannot create %s\n", argv[1]);
        return 1;
    }

    bool ok = true;
    QImage halcyon(146, 58, QImage::Format_RGB888);
    DrawHalcyonLogo(halcyon);
    ok &= Save(halcyon, out.filePath(QStringLiteral("halcyon-logo.png")));

    QImage vantrell(104, 62, QImage::Format_RGB888);
    DrawVantrellLogo(vantrell);
    ok &= Save(vantrell, out.filePath(QStringLiteral("vantrell-logo.png")));

    for (int size : {16, 32, 48, 256}) {
        QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
        icon.fill(Qt::transparent);
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 256.0, size / 256.0);
        DrawIcon(p);
        p.end();
        ok &= Save(icon, out.filePath(QStringLiteral("quillsong-%1.png").arg(size)));
    }
    return ok ? 0 : 1;
}
