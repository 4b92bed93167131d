#pragma once

#include <QImage>
#include <QVector>

#include <bitset>

#include "BitmapBounds.h"

class Palette;
class ScalingKernel;
struct PaletteBitmap;

// An 8-bit palette-indexed caption image. The pixel values index a Palette
// supplied by the caller; a value past the palette's end counts as
// transparent everywhere.
//
// Sizes: width and height must be 1..maxDimension; any other size throws a
// QString before anything is allocated. New bitmaps are zero-filled.
class Bitmap
{
public:
    static constexpr int maxDimension = 4096;

    Bitmap();                              // an empty 0 x 0 placeholder (isNull())
    Bitmap(int width, int height);         // zero-filled
    Bitmap(int width, int height, int fillIndex);
    Bitmap(const Bitmap &other) = default; // deep copy (copy-on-write)
    Bitmap &operator=(const Bitmap &other) = default;
    Bitmap(Bitmap &&other) noexcept;
    Bitmap &operator=(Bitmap &&other) noexcept;
    ~Bitmap() = default;

    // Throws the size message when width x height is not a valid bitmap size.
    static void checkSize(int width, int height);

    bool isNull() const { return width <= 0 || height <= 0; }

    // The pixel rows; rows are padded to 4 bytes, use scan lines.
    QImage &image() { return indexedImage; }
    const QImage &image() const { return indexedImage; }
    uchar *scanLine(int row) { return indexedImage.scanLine(row); }
    const uchar *constScanLine(int row) const { return indexedImage.constScanLine(row); }
    int pixel(int x, int y) const;             // 0 outside the bitmap
    void setPixel(int x, int y, int index);    // ignored outside the bitmap

    void fill(int index);
    Bitmap crop(int x, int y, int width, int height) const;  // outside pixels are 0
    void fillRect(int x, int y, int width, int height, int index);  // clipped

    // Images that own their pixels: they stay valid whatever happens to the
    // bitmap afterwards. Colour table / colours from the palette, an index
    // past its end is transparent (0).
    QImage captionImage(const Palette &palette) const;  // Format_Indexed8
    QImage toArgbImage(const Palette &palette) const;   // Format_ARGB32

    int highestVisibleIndex(const Palette &palette) const;
    // The pixel values that occur, visible or not.
    std::bitset<256> usedValues() const;
    // The largest of the values whose palette entry has a non-zero alpha;
    // 0 when there is none.
    static int highestVisibleIndex(const std::bitset<256> &values, const Palette &palette);
    BitmapBounds opaqueBounds(const Palette &palette, int alphaThreshold) const;
    int primaryColorIndex(const Palette &palette, int alphaThreshold) const;

    // Same-size mapping to the DVD indices 0..3.
    Bitmap convertLuminance(const Palette &palette, int alphaThreshold,
                            const QVector<int> &luminanceThresholds) const;

    // Scaling; each returns new objects and leaves this bitmap and the
    // palette alone. Target sizes are checked like any bitmap size (a
    // QString is thrown); a source or target of 1 pixel in a direction takes
    // the first pixel of that direction. Bilinear positions are
    // t * (S - 1) / (D - 1), exact at both ends. A null kernel (the bilinear
    // filter has none) gives the bilinear operation.
    Bitmap scaleBilinearIndexed(int dstWidth, int dstHeight, const Palette &palette) const;
    Bitmap resampleIndexed(int dstWidth, int dstHeight, const Palette &palette,
                           const ScalingKernel *kernel) const;
    PaletteBitmap scaleBilinearNewPalette(int dstWidth, int dstHeight, const Palette &palette,
                                          bool dither) const;
    PaletteBitmap resampleNewPalette(int dstWidth, int dstHeight, const Palette &palette,
                                     const ScalingKernel *kernel, bool dither) const;
    Bitmap scaleBilinearLuminance(int dstWidth, int dstHeight, const Palette &palette,
                                  int alphaThreshold, const QVector<int> &luminanceThresholds) const;
    Bitmap resampleLuminance(int dstWidth, int dstHeight, const Palette &palette, int alphaThreshold,
                             const QVector<int> &luminanceThresholds,
                             const ScalingKernel *kernel) const;

    bool operator==(const Bitmap &o) const;
    bool operator!=(const Bitmap &o) const { return !(*this == o); }

    // Read them, never assign them: they are the size of image().
    int width = 0;
    int height = 0;

private:
    QImage indexedImage;
};
