// libFuzzer target: the DVD run-length decoder on arbitrary data and field
// offsets, and the encoder/decoder round trip on arbitrary pixels.

#include <QByteArray>
#include <QString>

#include <cstdlib>

#include "formats/SubstreamDVD.h"
#include "model/Bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6)
        return 0;
    // Header: width, height (1..256 each), even and odd field offsets (signed).
    const int width = 1 + data[0];
    const int height = 1 + data[1];
    const int evenOffset = qint16((data[2] << 8) | data[3]);
    const int oddOffset = qint16((data[4] << 8) | data[5]);
    // An exactly sized copy, so that any read past the end is seen.
    const QByteArray rle(reinterpret_cast<const char*>(data) + 6, int(size - 6));
    try {
        const Bitmap b = SubstreamDVD::decodeRle(rle, evenOffset, oddOffset, width, height, 0);
        if (b.width != width || b.height != height)
            std::abort();
    } catch (const QString&) {
    }

    // The same bytes as pixels: what is encoded must decode to the same.
    Bitmap pixels(width, height);
    for (int i = 0; i < width * height && i < rle.size(); ++i)
        pixels.setPixel(i % width, i / width, quint8(rle[i]) & 3);
    const QByteArray even = SubstreamDVD::encodeLines(&pixels, true);
    const QByteArray odd = SubstreamDVD::encodeLines(&pixels, false);
    if (SubstreamDVD::decodeRle(even + odd, 0, int(even.size()), width, height, 0) != pixels)
        std::abort();
    return 0;
}
