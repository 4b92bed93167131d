#pragma once

#include <QColor>
#include <QIcon>

namespace ColorSwatch {

// A 12 x 12 square of the colour, made opaque: how the palette dialogs show
// a colour beside its name or index.
QIcon icon(const QColor& colour);

} // namespace ColorSwatch
