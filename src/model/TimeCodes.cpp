#include "TimeCodes.h"

#include "Constants.h"

#include <climits>
#include <cmath>

namespace {

constexpr qint64 ticksPerMs = 90;

// Reads the four groups; false when the text does not match or a group is
// too large for any time that fits in 32-bit ticks.
bool matchGroups(const QString& text, qint64 g[4])
{
    const QRegularExpressionMatch m = timeCodeRegex.match(text);
    if (!m.hasMatch())
        return false;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const qint64 v = m.capturedView(i + 1).toLongLong(&ok);
        if (!ok || v > INT_MAX)
            return false;
        g[i] = v;
    }
    return true;
}

bool validRate(double fps)
{
    return std::isfinite(fps) && fps > 0.0;
}

QString pad(qint64 v, int width)
{
    return QStringLiteral("%1").arg(v, width, 10, QLatin1Char('0'));
}

} // namespace

int parseTimeString(const QString& text, bool* ok)
{
    if (ok)
        *ok = false;
    const bool negative = text.startsWith(QLatin1Char('-'));
    qint64 g[4];
    if (!matchGroups(negative ? text.mid(1) : text, g))
        return -1;
    // Each group is at most INT_MAX, so the sum stays far below the 64-bit limit.
    const qint64 t = g[0] * 324000000LL + g[1] * 5400000LL + g[2] * 90000LL + g[3] * ticksPerMs;
    if (t > INT_MAX)
        return -1;
    if (ok)
        *ok = true;
    return int(negative ? -t : t);
}

int parseBdnTimecode(const QString& text, double fps)
{
    qint64 g[4];
    if (!validRate(fps) || !matchGroups(text, g))
        return -1;
    const double frameMs = double(g[3]) / fps * 1000.0 + 0.5;
    if (!(frameMs < double(INT_MAX)))      // also false for NaN and infinity
        return -1;
    const qint64 ms = ((g[0] * 60 + g[1]) * 60 + g[2]) * 1000 + qint64(frameMs);
    const qint64 t = ms * ticksPerMs;
    if (t > INT_MAX)
        return -1;
    return int(t);
}

QVector<int> splitMilliseconds(int ms)
{
    const int hours = ms / 3600000;
    ms -= hours * 3600000;
    const int minutes = ms / 60000;
    ms -= minutes * 60000;
    const int seconds = ms / 1000;
    ms -= seconds * 1000;
    return {hours, minutes, seconds, ms};
}

QString formatTime(int ticks)
{
    return formatLongTime(ticks);
}

QString formatLongTime(qint64 t)
{
    // Far beyond any time a stream holds; keeps the negation below in range.
    constexpr qint64 limit = qint64(1) << 62;
    t = qBound(-limit, t, limit);
    const qint64 ms = ((t < 0 ? -t : t) + 45) / ticksPerMs;
    return QStringLiteral("%1%2:%3:%4.%5")
        .arg(t < 0 ? QStringLiteral("-") : QString(), pad(ms / 3600000, 2), pad(ms / 60000 % 60, 2),
             pad(ms / 1000 % 60, 2), pad(ms % 1000, 3));
}

QString formatBdnTimecode(int ticks, double fps)
{
    // The BDN form has no sign: a negative time is shown as zero.
    const qint64 t = ticks < 0 ? 0 : ticks;
    const QVector<int> p = splitMilliseconds(int((t + 45) / ticksPerMs));
    qint64 frame = 0;
    if (validRate(fps)) {
        const double f = fps * p[3] / 1000.0 + 0.5;
        frame = f < double(INT_MAX) ? qint64(f) : qint64(INT_MAX);
    }
    return QStringLiteral("%1:%2:%3:%4").arg(pad(p[0], 2), pad(p[1], 2), pad(p[2], 2), pad(frame, 2));
}
