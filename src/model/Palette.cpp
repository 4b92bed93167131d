/*
 * Converts palette entries between ARGB words and video-range Y, Cb, Cr bytes and stores both.
 * Colour setters take one form and derive the other through ycbcrToRgb or rgbToYcbcr, with the
 * matrix picked by the palette's useBT601. Alpha lives only in the ARGB word, so setting a colour
 * has to mask it out and keep it. The conversions are lossy: a stored RGB value need not come back
 * from its own Y, Cb, Cr bytes.
 */
#include "Palette.h"

#include <algorithm>

namespace {

// Video-range conversions round by adding 0.5 and truncating toward zero.
inline int roundHalfUpTrunc(double v) { return int(v + 0.5); }
inline int clampInt(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

} // namespace

// The containers are sized from this->size, the clamped member, because the parameter of the same
// name may be negative; this relies on size being declared before them. New entries are
// transparent black, whose video-range form is 16, 128, 128.
Palette::Palette(int size, bool useBT601)
    : size(std::max(size, 0)), argb(this->size, 0u), y(this->size, char(16)),
      cb(this->size, char(128)), cr(this->size, char(128)), useBT601(useBT601)
{
}

Palette::Palette(const QByteArray &red, const QByteArray &green, const QByteArray &blue,
                 const QByteArray &alpha, bool useBT601)
    : Palette(red.size(), useBT601)
{
    // The quint8 cast keeps bytes above 127 positive: 0xC8 must read as 200, not as -56 where char
    // is signed.
    auto at = [](const QByteArray &a, int i) { return i < a.size() ? int(quint8(a[i])) : 0; };
    for (int i = 0; i < size; ++i) {
        const QRgb c = qRgba(at(red, i), at(green, i), at(blue, i), at(alpha, i));
        argb[i] = c;
        const QVector<int> ycc = rgbToYcbcr(c, useBT601);
        y[i] = char(ycc[0]);
        cb[i] = char(ycc[1]);
        cr[i] = char(ycc[2]);
    }
}

void Palette::setEntryYCbCr(int index, int yv, int cbv, int crv)
{
    if (!valid(index))
        return;
    y[index] = char(yv);
    cb[index] = char(cbv);
    cr[index] = char(crv);
    // The casts convert the same low 8 bits that were stored above: a yv of 300 is kept as 44 and
    // converted as 44.
    const QRgb rgb = ycbcrToRgb(quint8(yv), quint8(cbv), quint8(crv), useBT601);
    argb[index] = (argb[index] & 0xff000000u) | (rgb & 0x00ffffffu);
}

void Palette::setEntryAlpha(int index, int alpha)
{
    if (!valid(index))
        return;
    argb[index] = (argb[index] & 0x00ffffffu) | (QRgb(alpha & 0xff) << 24);
}

void Palette::setEntryRgb(int index, QRgb rgb)
{
    if (!valid(index))
        return;
    argb[index] = (argb[index] & 0xff000000u) | (rgb & 0x00ffffffu);
    const QVector<int> ycc = rgbToYcbcr(rgb, useBT601);
    y[index] = char(ycc[0]);
    cb[index] = char(ycc[1]);
    cr[index] = char(ycc[2]);
}

void Palette::setEntryArgb(int index, QRgb value)
{
    setEntryRgb(index, value);
    setEntryAlpha(index, int(value >> 24));
}

void Palette::setEntryColor(int index, const QColor &color)
{
    setEntryRgb(index, color.rgb());
    setEntryAlpha(index, color.alpha());
}

QVector<int> Palette::entryYCbCr(int index) const
{
    return {lumaAt(index), cbAt(index), crAt(index)};
}

QColor Palette::entryColor(int index) const
{
    const QRgb c = argbAt(index);
    return QColor(qRed(c), qGreen(c), qBlue(c), qAlpha(c));
}

// The first entry with the lowest alpha wins, so alphas 255, 40, 40 give 1; an empty palette gives
// 0.
int Palette::mostTransparentIndex() const
{
    int result = 0;
    int minimum = 256;
    for (int i = 0; i < argb.size(); ++i) {
        const int a = qAlpha(argb[i]);
        if (a < minimum) {
            minimum = a;
            result = i;
            if (a == 0)
                break;
        }
    }
    return result;
}

QRgb Palette::ycbcrToRgb(int yv, int cbv, int crv, bool useBT601)
{
    const double yy = 1.164383562 * (yv - 16);
    const double cbb = cbv - 128;
    const double crr = crv - 128;
    double r, g, b;
    if (useBT601) {
        r = yy + 1.596026317 * crr;
        g = yy - 0.8129674985 * crr - 0.3917615979 * cbb;
        b = yy + 2.017232218 * cbb;
    } else {
        r = yy + 1.792741071 * crr;
        g = yy - 0.5329093286 * crr - 0.2132486143 * cbb;
        b = yy + 2.112401786 * cbb;
    }
    // Some Y, Cb, Cr triples lie outside RGB: 16, 128, 240 under BT.601 gives a green of about
    // -91. Unclamped, such a value would spill into the neighbouring channels when shifted and
    // combined.
    const int ri = clampInt(roundHalfUpTrunc(r), 0, 255);
    const int gi = clampInt(roundHalfUpTrunc(g), 0, 255);
    const int bi = clampInt(roundHalfUpTrunc(b), 0, 255);
    return 0xff000000u | (QRgb(ri) << 16) | (QRgb(gi) << 8) | QRgb(bi);
}

QVector<int> Palette::rgbToYcbcr(QRgb rgb, bool useBT601)
{
    const double r = qRed(rgb), g = qGreen(rgb), b = qBlue(rgb);
    double yy, cbb, crr;
    if (useBT601) {
        yy = (0.299 * r + 0.587 * g + 0.114 * b) * 219 / 255;
        cbb = (0.5 * b - 0.168736 * r - 0.331264 * g) * 224 / 255;
        crr = (0.5 * r - 0.418688 * g - 0.081312 * b) * 224 / 255;
    } else {
        yy = (0.2126 * r + 0.7152 * g + 0.0722 * b) * 219 / 255;
        cbb = (0.5 * b - (0.2126 * r + 0.7152 * g) / 1.8556) * 224 / 255;
        crr = (0.5 * r - (0.7152 * g + 0.0722 * b) / 1.5748) * 224 / 255;
    }
    // The offset is added after rounding, so negative chroma is cut toward zero: pure red under
    // BT.601 has a cbb of about -37.8, which becomes -37 and a Cb of 91.
    int yi = roundHalfUpTrunc(yy) + 16;
    int cbi = roundHalfUpTrunc(cbb) + 128;
    int cri = roundHalfUpTrunc(crr) + 128;
    yi = yi <= 15 ? 16 : std::min(yi, 235);
    cbi = cbi <= 15 ? 16 : std::min(cbi, 240);
    cri = cri <= 15 ? 16 : std::min(cri, 240);
    return {yi, cbi, cri};
}
