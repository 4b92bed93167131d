#pragma once

#include <QByteArray>

// Bits of a byte array, most significant bit first. Past the last byte
// every bit reads as 0; exhausted() tells a decoder that this has happened.
class BitReader
{
public:
    explicit BitReader(const QByteArray &bytes);

    int readBits(int n);  // n 0..31, returns a non-negative int
    void syncToByte();    // skips the rest of the current byte (no-op at a byte start)
    // True once every bit of the data has been taken or skipped (at once
    // for empty data); from then on readBits gives 0.
    bool exhausted() const { return atEnd; }

private:
    int readBit();
    void nextByte();

    QByteArray data;
    int byteIndex = 0;
    int currentByte = 0;
    int bitsLeft = 8;
    bool atEnd = false;
};
