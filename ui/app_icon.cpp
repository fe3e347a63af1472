/*
 * Paints the icon with QPainter, once for each of its two sizes, from one drawing laid out on a 32
 * by 32 grid.
 */
#include "app_icon.h"

#include <QPainter>
#include <QPixmap>

namespace {

QPixmap drawIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Lengths below, pen widths included, are on the 32 grid; at 16 pixels they are halved.
    painter.scale(size / 32.0, size / 32.0);
    // The switch's box.
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(0, 0, 128));
    painter.drawRect(8, 4, 16, 24);
    // Eight inputs on the left, one output on the right, one input selected.
    for (int i = 0; i < 8; ++i) {
        // Input i lies at 6 + 3i, so the yellow one, i = 3, is at 15, where the lever below
        // starts.
        const int y = 6 + i * 3;
        painter.setPen(QPen(i == 3 ? Qt::yellow : Qt::gray, 1));
        painter.drawLine(1, y, 8, y);
    }
    painter.setPen(QPen(Qt::yellow, 2));
    painter.drawLine(10, 15, 22, 16);
    painter.drawLine(24, 16, 31, 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::red);
    painter.drawEllipse(QPointF(22, 16), 2, 2);
    return pixmap;
}

} // namespace

QIcon KorvaneIcon()
{
    QIcon icon;
    icon.addPixmap(drawIcon(32));
    icon.addPixmap(drawIcon(16));
    return icon;
}
