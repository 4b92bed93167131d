#pragma once

#include <QByteArray>
#include <QVector>

// Writes run-length codes of one field, most significant bit first; after a
// code that ends exactly at the end of a row it moves to the next byte, as
// the format requires.
struct FieldWriter {
    int width;
    int column = 0;
    QByteArray bytes;
    int bitCount = 0;

    explicit FieldWriter(int w) : width(w) {}

    void bits(int value, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            if (bitCount % 8 == 0)
                bytes += '\0';
            if ((value >> i) & 1)
                bytes[bytes.size() - 1] = char(bytes.back() | (0x80 >> (bitCount % 8)));
            ++bitCount;
        }
    }
    void colour(int c)
    {
        const bool eight = c > 3;
        bits(eight, 1);
        bits(c, eight ? 8 : 2);
    }
    void advance(int run)
    {
        column += run;
        const bool atRowEnd = column % width == 0;
        column %= width;
        if (atRowEnd)
            bitCount = (bitCount + 7) / 8 * 8;
    }
    FieldWriter& pixel(int c) { bits(0, 1); colour(c); advance(1); return *this; }
    FieldWriter& run(int c, int n)   // 2..136 pixels
    {
        bits(1, 1);
        colour(c);
        if (n <= 9) {
            bits(0, 1);
            bits(n - 2, 3);
        } else {
            bits(1, 1);
            bits(n - 9, 7);
        }
        advance(n);
        return *this;
    }
    FieldWriter& toRowEnd(int c)
    {
        bits(1, 1);
        colour(c);
        bits(1, 1);
        bits(0, 7);
        advance(width - column);
        return *this;
    }

    // One row of palette indices as runs of at most 136 pixels.
    FieldWriter& row(const QVector<int>& pixels)
    {
        int x = 0;
        while (x < pixels.size()) {
            int n = 1;
            while (x + n < pixels.size() && pixels[x + n] == pixels[x] && n < 136)
                ++n;
            if (n == 1)
                pixel(pixels[x]);
            else
                run(pixels[x], n);
            x += n;
        }
        return *this;
    }
};
