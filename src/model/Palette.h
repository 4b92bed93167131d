#pragma once

#include <QByteArray>
#include <QColor>
#include <QRgb>
#include <QVector>

// A palette kept twice: as ARGB words for drawing and as video-range Y, Cb,
// Cr bytes for the stream formats. Every setter keeps both forms in step
// using the BT.601 or the BT.709 matrix.
//
// Entry setters ignore an index outside 0..size-1; entry getters return
// transparent black (ARGB 0, Y/Cb/Cr 0) for it, so a pixel value past the
// end of a palette reads as transparent.
class Palette
{
public:
    explicit Palette(int size = 0, bool useBT601 = false);
    // One entry per byte of red; missing bytes of the other arrays count as 0.
    Palette(const QByteArray &red, const QByteArray &green, const QByteArray &blue,
            const QByteArray &alpha, bool useBT601);

    void setEntryYCbCr(int index, int y, int cb, int cr);
    void setEntryAlpha(int index, int alpha);
    void setEntryRgb(int index, QRgb rgb);     // keeps the entry's alpha
    void setEntryArgb(int index, QRgb argb);
    void setEntryColor(int index, const QColor &color);

    QVector<int> entryYCbCr(int index) const;  // {Y, Cb, Cr}, each 0..255
    QColor entryColor(int index) const;
    QVector<QRgb> argbEntries() const { return argb; }
    int mostTransparentIndex() const;

    // Checked single-value reads.
    QRgb argbAt(int index) const { return index >= 0 && index < argb.size() ? argb[index] : 0u; }
    int alphaAt(int index) const { return qAlpha(argbAt(index)); }
    int lumaAt(int index) const { return index >= 0 && index < y.size() ? quint8(y[index]) : 0; }
    int cbAt(int index) const { return index >= 0 && index < cb.size() ? quint8(cb[index]) : 0; }
    int crAt(int index) const { return index >= 0 && index < cr.size() ? quint8(cr[index]) : 0; }

    static QRgb ycbcrToRgb(int y, int cb, int cr, bool useBT601);  // opaque result
    static QVector<int> rgbToYcbcr(QRgb rgb, bool useBT601);       // {Y, Cb, Cr}

    bool operator==(const Palette &o) const
    {
        return size == o.size && useBT601 == o.useBT601 && argb == o.argb && y == o.y && cb == o.cb
            && cr == o.cr;
    }
    bool operator!=(const Palette &o) const { return !(*this == o); }

    int size = 0;
    QVector<QRgb> argb;
    QByteArray y;   // unsigned bytes: read them as quint8
    QByteArray cb;
    QByteArray cr;
    bool useBT601 = false;

private:
    bool valid(int index) const
    {
        return index >= 0 && index < size && index < argb.size() && index < y.size()
            && index < cb.size() && index < cr.size();
    }
};
