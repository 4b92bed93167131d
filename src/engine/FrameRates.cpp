#include "FrameRates.h"

#include <QLocale>

#include <climits>
#include <cmath>

namespace {

constexpr double fps23976 = 24000.0 / 1001.0;
constexpr double fps2997 = 30000.0 / 1001.0;
constexpr double fps5994 = 60000.0 / 1001.0;

struct NamedRate { const char* name; double fps; };

const NamedRate namedRates[] = {
    {"pal", 25.0},       {"25p", 25.0},       {"25", 25.0},
    {"ntsc", fps2997},   {"30p", fps2997},    {"29.97", fps2997}, {"29.970", fps2997},
    {"24p", fps23976},   {"23.976", fps23976},
    {"23.975", 23.975},
    {"24", 24.0},
    {"50i", 50.0},       {"50", 50.0},
    {"60i", fps5994},    {"59.94", fps5994},
};

// Numbers this close to a standard rate are taken as that rate (checked in order).
const double snapRates[] = {23.975, fps23976, 24.0, 25.0, fps2997, fps5994, 50.0};

qint64 clampToInt(qint64 v)
{
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : v;
}

// Nearest frame on a grid of num/den ticks per frame, exact in integers;
// half is added to den * ticks before the division.
// Rounding is half up at every time: the division floors, because a
// truncating one would map a negative frame -k onto frame -(k-1), and
// snapping twice would then move a time again.
int snapRational(qint64 ticks, qint64 num, qint64 den, qint64 half)
{
    auto frameOf = [&](qint64 t) {
        const qint64 n = den * t + half;
        qint64 q = n / num;
        if (n % num != 0 && n < 0)
            --q;
        return q;
    };
    auto timeOf = [&](qint64 q) { return q * num / den; };
    qint64 q = frameOf(ticks);
    while (timeOf(q) > INT_MAX)
        --q;
    while (timeOf(q) < INT_MIN)
        ++q;
    return int(timeOf(q));
}

// The start of the frame holding the time, on a grid of length ticks per frame.
// The half tick added before the floor keeps a time that is itself a rounded
// frame start inside its own frame, so snapping twice changes nothing.
int snapReal(int ticks, double length)
{
    auto once = [length](qint64 t) {
        double n = std::floor((double(t) + 0.5) / length);
        while (std::floor(n * length + 0.5) > double(INT_MAX))
            n -= 1.0;
        while (std::floor(n * length + 0.5) < double(INT_MIN))
            n += 1.0;
        return qint64(std::floor(n * length + 0.5));
    };
    qint64 r = once(ticks);
    // Guard against a product that rounds onto a frame boundary: settle on a fixed point.
    for (int i = 0; i < 4; ++i) {
        const qint64 again = once(r);
        if (again == r)
            break;
        r = again;
    }
    return int(clampToInt(r));
}

} // namespace

double parseFrameRate(const QString& text)
{
    const QString t = text.trimmed().toLower();
    for (const NamedRate& r : namedRates)
        if (t == QLatin1String(r.name))
            return r.fps;
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double v = c.toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return -1.0;
    for (double r : snapRates)
        if (std::fabs(v - r) < 0.001)
            return r;
    return v;
}

int snapToFrameGrid(int ticks, double fps)
{
    if (!std::isfinite(fps) || fps <= 0.0)
        return ticks;
    if (fps == 25.0 || fps == fps2997 || fps == 24.0) {
        const qint64 f = qint64((90000.0 + fps / 2) / fps);
        return snapRational(ticks, f, 1, f / 2);
    }
    if (fps == fps23976)
        return snapRational(ticks, 15015, 4, 7508);
    const double length = 90000.0 / fps;
    if (!std::isfinite(length))
        return 0;                 // a frame longer than any time: all of it is frame 0
    if (length < 1.0)
        return ticks;             // frames shorter than a tick: every tick is on the grid
    return snapReal(ticks, length);
}

double defaultFrameRate(Resolution r)
{
    return r == Ntsc ? fps2997 : r == Pal ? 25.0 : fps23976;
}
