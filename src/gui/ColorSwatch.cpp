/*
 * Makes list icons from a copied colour whose alpha is forced opaque.
 */
#include "ColorSwatch.h"

#include <QPixmap>

namespace ColorSwatch {

QIcon icon(const QColor& colour)
{
    QColor c = colour;
    c.setAlpha(255);
    QPixmap pixmap(12, 12);
    pixmap.fill(c);
    return QIcon(pixmap);
}

} // namespace ColorSwatch
