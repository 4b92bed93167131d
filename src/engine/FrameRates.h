#pragma once

#include <QString>

#include "Constants.h"

// Frame-rate helpers shared by the processor, the readers and the command line.

// A frame-rate text ("pal", "24p", "29.97", "25", ...) to a rate; -1.0 when the
// text is neither a known name nor a number. Numbers within 0.001 of a
// standard rate snap to it.
double parseFrameRate(const QString& text);

// A time in ticks moved to the frame grid of fps. Snapping a snapped time again
// leaves it unchanged. A rate that is not finite and positive leaves the time as it is.
int snapToFrameGrid(int ticks, double fps);

// The usual rate of a target resolution: 30000/1001 for Ntsc, 25 for Pal,
// 24000/1001 for every other value.
double defaultFrameRate(Resolution r);
