/*
 * Turns a fixture's caption list and a set of command-line options into the captions a conversion
 * should produce, then reports where decoded output differs. settingsFor reads the options into a
 * Settings, expectedCaptions applies it to times, forced flags and positions, and compare pairs
 * the result by index with what a decoder found. The first two round times through snap, so
 * options and captions land on the same frame grid. No state is kept between calls; differences
 * are appended to the caller's list.
 */
#include "ConformanceCheck.h"

#include <cmath>

namespace ConformanceCheck {

namespace CF = ConformanceFixtures;
using CaptionDecoders::Decoded;

// The frame is 3600 ticks at 25 fps, 3003 at 30000/1001 and 3750 at 24. At 25 fps, 5399 gives
// (5399 + 1800) / 3600 = 1 frame, so 3600, while 5400 gives 2 frames, so 7200: a halfway time goes
// up. At the four named rates a value already on the grid comes back unchanged, so it can be
// snapped again.
int snap(qint64 t, double fps)
{
    // nearest frame; a negative time goes to the frame below when it lies
    // between two (a floor), so a negative frame time stays where it is
    auto floorDiv = [](qint64 n, qint64 d) { return n / d - ((n % d != 0 && n < 0) ? 1 : 0); };
    // The rates are compared exactly, which works because rate() and settingsFor build them with
    // the same expressions. A typed 59.94 matches none of them and reaches the last branch.
    if (fps == 25.0 || fps == 30000.0 / 1001.0 || fps == 24.0) {
        const qint64 f = qint64((90000 + fps / 2) / fps);
        return int(floorDiv(t + f / 2, f) * f);
    }
    // A frame is 3753.75 ticks here, so the sum runs in quarter ticks, 15015 to a frame, and the
    // fraction is cut only at the end: frame 2 is 30030 / 4 = 7507.
    if (fps == 24000.0 / 1001.0)
        return int(floorDiv(4 * t + 7508, 15015) * 15015 / 4);
    // The cast cuts the frame number instead of rounding it: at 50 fps a frame is 1800 ticks, and
    // 3599 gives 1800.
    const double len = 90000.0 / fps;
    const qint64 n = qint64(double(t) / len);
    return int(double(n) * len + 0.5);
}

namespace {

// Has to return the very doubles that snap tests for, so "29.97" becomes 30000/1001 and not 29.97.
// Text that is no number gives 0.
double rate(const QString& text)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("pal") || t == QLatin1String("25p") || t == QLatin1String("25"))
        return 25.0;
    if (t == QLatin1String("ntsc") || t == QLatin1String("30p") || t == QLatin1String("29.97"))
        return 30000.0 / 1001.0;
    if (t == QLatin1String("24p") || t == QLatin1String("23.976"))
        return 24000.0 / 1001.0;
    return t.toDouble();
}

// The last occurrence wins when an option is repeated, and the word after it is taken as it
// stands, even if it is another option. An absent option, or one at the end of the list, gives an
// empty text.
QString value(const QStringList& args, const QString& name)
{
    const int i = int(args.lastIndexOf(QStringLiteral("--") + name));
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : QString();
}

bool given(const QStringList& args, const QString& name) { return args.contains(QStringLiteral("--") + name); }

} // namespace

// The order matters: the resolution suggests a target rate, fps-target replaces it, and only then
// may the source's rate take over, because the tick values further down are rounded with the
// outcome. No option read here changes dvdOutput.
Settings settingsFor(const QString& input, const QStringList& args)
{
    Settings s;
    const bool hd = input == QLatin1String("hd");
    const bool followsSource = input == QLatin1String("xml") || input == QLatin1String("bd");
    s.sourceScreen = hd ? CF::hdScreen() : CF::screen();
    s.fpsSrc = hd ? 24000.0 / 1001.0 : 25.0;
    double fpsTrg = 25.0;
    const QString res = value(args, QStringLiteral("resolution")).toLower();
    // A resolution alone changes the size and the frame grid but leaves convertFps false, so times
    // are rounded to the new grid and not stretched. A name not listed here ends as 1920x1080.
    if (!res.isEmpty() && res != QLatin1String("keep")) {
        if (res == QLatin1String("pal") || res == QLatin1String("576"))
            s.targetScreen = QSize(720, 576), fpsTrg = 25.0;
        else if (res == QLatin1String("ntsc") || res == QLatin1String("480"))
            s.targetScreen = QSize(720, 480), fpsTrg = 30000.0 / 1001.0;
        else if (res == QLatin1String("720p") || res == QLatin1String("720"))
            s.targetScreen = QSize(1280, 720), fpsTrg = 24000.0 / 1001.0;
        else if (res == QLatin1String("1440x1080"))
            s.targetScreen = QSize(1440, 1080), fpsTrg = 24000.0 / 1001.0;
        else
            s.targetScreen = QSize(1920, 1080), fpsTrg = 24000.0 / 1001.0;
    }
    if (given(args, QStringLiteral("fps-source")))
        s.fpsSrc = rate(value(args, QStringLiteral("fps-source")));
    const bool fpsTarget = given(args, QStringLiteral("fps-target"));
    if (fpsTarget) {
        fpsTrg = rate(value(args, QStringLiteral("fps-target")));
        s.convertFps = true;
    }
    // delay and minimum time go onto the grid of the rate the options left,
    // and again onto the rate a load may set
    const double optionRate = fpsTrg;
    // a Blu-ray or BDN XML load sets the target rate to the source's, unless
    // a target rate was given or the source rate was fixed
    if (!fpsTarget && followsSource && !given(args, QStringLiteral("fps-source")))
        fpsTrg = s.fpsSrc;
    s.fpsTrg = fpsTrg;
    // A given time is rounded twice, and this shows in the result. For "xml" with resolution 1080p
    // and a delay of 100 ms, 9000 ticks become 7507 at 24000/1001 and then 7200 at 25 fps;
    // rounding straight to 25 fps would give 10800. The fallback is rounded once, at the final
    // rate.
    auto ticks = [&](const QString& name, int fallback) {
        if (!given(args, name))
            return snap(fallback, s.fpsTrg);
        const qint64 t = qint64(value(args, name).toDouble() * 90.0);
        return snap(snap(t, optionRate), s.fpsTrg);
    };
    s.delayTicks = given(args, QStringLiteral("delay")) ? ticks(QStringLiteral("delay"), 0) : 0;
    s.fixShort = given(args, QStringLiteral("minimum-time"));
    // Filled in even without the option, but expectedCaptions uses it only when fixShort is set.
    // The fallback of 45000 ticks becomes 46800 at 25 fps.
    s.minTimeTicks = ticks(QStringLiteral("minimum-time"), 45000);
    if (given(args, QStringLiteral("scale-x")))
        s.scaleX = value(args, QStringLiteral("scale-x")).toDouble();
    if (given(args, QStringLiteral("scale-y")))
        s.scaleY = value(args, QStringLiteral("scale-y")).toDouble();
    s.forcedOnly = given(args, QStringLiteral("forced-only"));
    const QString fa = value(args, QStringLiteral("force-all")).toLower();
    s.forceAll = fa == QLatin1String("set") ? 1 : fa == QLatin1String("clear") ? 2 : 0;
    // When both ratio options are given, move-in-ratio wins and the ratio is read from it. The y
    // offset is read only next to one of them.
    if (given(args, QStringLiteral("move-in-ratio")) || given(args, QStringLiteral("move-out-ratio"))) {
        const bool in = given(args, QStringLiteral("move-in-ratio"));
        s.moveY = in ? 2 : 3;
        s.ratio = value(args, in ? QStringLiteral("move-in-ratio") : QStringLiteral("move-out-ratio")).toDouble();
        if (given(args, QStringLiteral("move-y-offset")))
            s.yOffset = value(args, QStringLiteral("move-y-offset")).toInt();
    }
    const QString mx = value(args, QStringLiteral("move-x")).toLower();
    s.moveX = mx == QLatin1String("left") ? 3 : mx == QLatin1String("right") ? 4 : mx == QLatin1String("center") ? 2
        : mx == QLatin1String("origin")                                                          ? 1
                                                                                                 : 0;
    if (s.moveX && given(args, QStringLiteral("move-x-offset")))
        s.xOffset = value(args, QStringLiteral("move-x-offset")).toInt();
    // Read without regard to the moves, because expectedCaptions also needs it for DVD output when
    // no move is set.
    if (given(args, QStringLiteral("crop-y")))
        s.cropY = value(args, QStringLiteral("crop-y")).toInt();
    return s;
}

// Works in three passes: rescale and round all times, repair them, then place the captions. Repair
// runs on the full list, so a caption that forcedOnly drops later still limits its neighbours.
QVector<Expected> expectedCaptions(const QVector<CF::Caption>& source, const Settings& s)
{
    const int n = int(source.size());
    // Scaling by the ratio of the rates keeps frame numbers: from 25 to 24000/1001 fps k is about
    // 1.0427, so a start at 90000, frame 25, becomes 93844 and rounds to 93843, again frame 25.
    const double k = s.convertFps ? s.fpsSrc / s.fpsTrg : 1.0;
    QVector<qint64> st(n), en(n);
    for (int i = 0; i < n; ++i) {
        const qint64 a = s.convertFps ? qint64(k * source[i].start + 0.5) : source[i].start;
        const qint64 b = s.convertFps ? qint64(k * source[i].end + 0.5) : source[i].end;
        st[i] = snap(a + s.delayTicks, s.fpsTrg);
        en[i] = snap(b + s.delayTicks, s.fpsTrg);
    }
    // time repair, in list order
    for (int i = 0; i < n; ++i) {
        // The previous end is already repaired at this point, while the next start is only
        // rounded. A caption that would overlap its predecessor starts where that one ends.
        qint64 a = st[i], b = en[i];
        if (i > 0 && a < en[i - 1])
            a = en[i - 1];
        // A next start of 0 counts as no limit, just like having no next caption.
        const bool hasLimit = i + 1 < n && st[i + 1] != 0;
        const qint64 limit = hasLimit ? st[i + 1] : 0;
        // An end that does not lie after the start is replaced by one 450000 ticks (5 s) later, or
        // by the next start if that comes sooner.
        if (b <= a)
            b = hasLimit ? qMin(a + 450000, limit) : a + 450000;
        else if (hasLimit && b > limit)
            b = limit;
        // The third standard caption at 25 fps runs from 468000 to 486000, which is 18000 ticks
        // and below a minimum of 46800. Its end moves to 514800; the next start at 540000 does not
        // cut it.
        if (b - a < s.minTimeTicks && s.fixShort)
            b = hasLimit ? qMin(a + s.minTimeTicks, limit) : a + s.minTimeTicks;
        // Values left alone are on the grid already. The repaired end has to be stored before the
        // next turn, which reads it as en[i - 1].
        if (a != st[i])
            st[i] = snap(a, s.fpsTrg);
        if (b != en[i])
            en[i] = snap(b, s.fpsTrg);
    }

    const QSize scr = s.targetScreen.isEmpty() ? s.sourceScreen : s.targetScreen;
    const double fx = double(scr.width()) / s.sourceScreen.width();
    const double fy = double(scr.height()) / s.sourceScreen.height();
    QVector<Expected> out;
    for (int i = 0; i < n; ++i) {
        const CF::Caption& c = source[i];
        bool forced = s.forceAll == 1 ? true : s.forceAll == 2 ? false : c.forced;
        // Tests the flag after forceAll has been applied, so with forcedOnly "set" keeps every
        // caption and "clear" drops them all.
        if (s.forcedOnly && !forced)
            continue;
        // A scaled size below 8 pixels falls back to the source size: 30 pixels at a scale of 0.2
        // would be 6, so they stay 30.
        auto dim = [](double f, int size, double sc, int screen) {
            int v = int(f * size * sc + 0.5);
            return v < 8 ? size : qMin(v, screen);
        };
        const int w = dim(fx, c.rect.width(), s.scaleX, scr.width());
        const int h = dim(fy, c.rect.height(), s.scaleY, scr.height());
        // Adds half of the size change that the screen ratio does not explain, so a caption
        // shrinks or grows about its centre. With x 100, width 300 and scale-x 0.5 on a 720
        // screen, x is 100 + (570 - 420) / 2 = 175 and the centre stays at 250.
        auto pos = [](double f, int p, int screen, int size, int srcScreen, int srcSize) {
            int v = int(f * p + 0.5) + ((screen - size) - int(f * (srcScreen - srcSize) + 0.5)) / 2;
            return qBound(0, v, qMax(0, screen - size));
        };
        int x = pos(fx, c.rect.x(), scr.width(), w, s.sourceScreen.width(), c.rect.width());
        int y = pos(fy, c.rect.y(), scr.height(), h, s.sourceScreen.height(), c.rect.height());
        // moves
        const int W = scr.width(), H = scr.height();
        if (s.moveY) {
            const int half = H / 2;
            // Height of the bar above a picture of this ratio on a 16:9 screen. For 2.35 and H =
            // 1080 it is 131, so with offset 10 a caption 60 high in the lower half goes to 879
            // inside or 1010 outside.
            const int bar = int((1.0 - (16.0 / 9.0) / s.ratio) * 0.5 * H + 0.5);
            // A caption that touches or crosses the middle line belongs to neither half and keeps
            // its y.
            if (y < half && y + h < half)
                y = s.moveY == 2 ? bar + s.yOffset : s.yOffset;
            else if (y > half && y + h > half)
                y = s.moveY == 2 ? H - bar - s.yOffset - h : H - s.yOffset - h;
            if (y < s.cropY)
                y = s.cropY;
            else if (y > H - h - s.cropY)
                y = H - h - s.cropY;
        }
        // Left and right fall back to centring when the free width is smaller than the offset: 20
        // free pixels with an offset of 30 give x = 10.
        const int free = W - w;
        switch (s.moveX) {
        case 1: {
            const int v = x + s.xOffset;
            x = v < 0 ? 0 : v + w > W ? W - w : v;
            break;
        }
        case 2: x = free / 2; break;
        case 3: x = free < s.xOffset ? free / 2 : s.xOffset; break;
        case 4: x = free < s.xOffset ? free / 2 : free - s.xOffset; break;
        default: break;
        }
        // The cropped picture has H - 2 * cropY rows, and the caption must stay inside it. With H
        // 576, cropY 70, y 500 and h 50, moving up gives 430, which is then limited to 386.
        if (s.dvdOutput && s.cropY > 0)
            y = qMax(0, qMin(y - s.cropY, H - h - 2 * s.cropY));
        out << Expected{st[i] / 90.0, en[i] / 90.0, forced, QRect(x, y, w, h), c.rect.size()};
    }
    return out;
}

namespace {

QString ms(double v) { return QString::number(v, 'f', 2); }
QString rectText(const QRect& r)
{
    return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// Fraction of the checked pixels that show what the fixture class says.
// Returns -1 when no pixel could be checked.
double pixelAgreement(const QImage& img, const Expected& e, bool semi, bool scaled, QString* firstMiss)
{
    const int w = img.width(), h = img.height();
    const int sw = e.sourceSize.width(), sh = e.sourceSize.height();
    int checked = 0, good = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // the fixture pixel under this one, and its neighbours when scaled
            const int sx = int((x + 0.5) * sw / w), sy = int((y + 0.5) * sh / h);
            const CF::PixelClass c = CF::pixelClass(sx, sy, sw, sh);
            // Scaling blends colours near the border and the three-pixel diagonals, so only white
            // pixels with an all-white 5 x 5 neighbourhood in the fixture are judged.
            if (scaled) {
                bool uniform = true;
                for (int dy = -2; dy <= 2 && uniform; ++dy)
                    for (int dx = -2; dx <= 2 && uniform; ++dx) {
                        const int ax = qBound(0, sx + dx, sw - 1), ay = qBound(0, sy + dy, sh - 1);
                        uniform = CF::pixelClass(ax, ay, sw, sh) == c;
                    }
                if (!uniform || c != CF::White)
                    continue;
            }
            const QRgb p = img.pixel(x, y);
            const int a = qAlpha(p), lum = (qRed(p) * 3 + qGreen(p) * 6 + qBlue(p)) / 10;
            bool ok = true;
            switch (c) {
            case CF::White: ok = a >= 160 && lum >= 160; break;
            case CF::Black: ok = a >= 160 && lum < 100; break;
            // With semi set, the fixture's alpha of 128 passes and a fully opaque grey fails;
            // without it opaque grey passes too.
            case CF::Grey: ok = semi ? (a >= 60 && a <= 200) : a >= 60; break;
            case CF::Transparent: ok = a < 64; break;
            }
            ++checked;
            if (ok)
                ++good;
            else if (firstMiss && firstMiss->isEmpty())
                *firstMiss = QStringLiteral("pixel (%1,%2) is #%3, fixture class %4")
                                 .arg(x)
                                 .arg(y)
                                 .arg(p, 8, 16, QLatin1Char('0'))
                                 .arg(int(c));
        }
    return checked ? double(good) / checked : -1;
}

} // namespace

int compare(const QString& what, const QVector<Decoded>& decoded, const QVector<Expected>& expected,
            const Tolerance& tol, QStringList& diffs)
{
    // With different counts an index no longer pairs the same captions, so one line is reported
    // and 0 returned.
    if (decoded.size() != expected.size()) {
        diffs << QStringLiteral("%1: %2 captions, expected %3").arg(what).arg(decoded.size()).arg(expected.size());
        return 0;
    }
    for (int i = 0; i < decoded.size(); ++i) {
        const Decoded& d = decoded[i];
        const Expected& e = expected[i];
        const QString who = QStringLiteral("%1: caption %2").arg(what).arg(i + 1);
        if (tol.checkTimes && std::fabs(d.startMs - e.startMs) > tol.startMs)
            diffs << QStringLiteral("%1: start %2 ms, expected %3 ms").arg(who, ms(d.startMs), ms(e.startMs));
        // A negative decoded end fails at any tolerance, whereas a negative forced value skips its
        // test.
        if (tol.checkTimes && tol.checkEnd && (d.endMs < 0 || std::fabs(d.endMs - e.endMs) > tol.endMs))
            diffs << QStringLiteral("%1: end %2 ms, expected %3 ms").arg(who, ms(d.endMs), ms(e.endMs));
        if (tol.checkForced && d.forced >= 0 && (d.forced == 1) != e.forced)
            diffs << QStringLiteral("%1: forced %2, expected %3").arg(who).arg(d.forced).arg(int(e.forced));
        if (!tol.checkRect && !tol.checkPixels)
            continue;
        // the visible part of the decoded image, on the screen
        QRect vis = d.rect;
        // Transparent margins do not count towards the position. The bounds are relative to the
        // image and are shifted by its corner on the screen; a wholly transparent image leaves a
        // null rectangle, which fails the position check.
        if (!d.image.isNull()) {
            const QRect b = CaptionDecoders::visibleBounds(d.image);
            vis = b.isNull() ? QRect() : b.translated(d.rect.topLeft());
        }
        if (tol.checkRect) {
            const bool off = vis.isNull() || std::abs(vis.x() - e.rect.x()) > tol.position
                || std::abs(vis.y() - e.rect.y()) > tol.position
                || std::abs(vis.width() - e.rect.width()) > tol.position
                || std::abs(vis.height() - e.rect.height()) > tol.position;
            if (off)
                diffs << QStringLiteral("%1: visible %2, expected %3").arg(who, rectText(vis), rectText(e.rect));
        }
        if (tol.checkPixels && !d.image.isNull() && !vis.isNull()) {
            const QImage crop = d.image.copy(vis.translated(-d.rect.topLeft()));
            // Even one pixel of size difference selects the looser comparison, which needs 95
            // percent and judges no grey pixels.
            const bool scaled = crop.size() != e.sourceSize;
            QString miss;
            const double agree = pixelAgreement(crop, e, tol.semiTransparent && !scaled, scaled, &miss);
            const double need = scaled ? 0.95 : 0.99;
            if (agree >= 0 && agree < need)
                diffs << QStringLiteral("%1: %2% of the pixels match the fixture (need %3%); first: %4")
                             .arg(who)
                             .arg(agree * 100, 0, 'f', 1)
                             .arg(need * 100, 0, 'f', 0)
                             .arg(miss);
        }
    }
    return int(decoded.size());
}

} // namespace ConformanceCheck
