/*
 * Shifts bits out of the top of currentByte, with bitsLeft between 1 and 8 from call to call; 8
 * marks a byte start.
 */
#include "BitReader.h"

BitReader::BitReader(const QByteArray &bytes)
    : data(bytes), currentByte(bytes.isEmpty() ? 0 : quint8(bytes[0])), atEnd(bytes.isEmpty())
{
}

void BitReader::nextByte()
{
    if (byteIndex < data.size() - 1) {
        ++byteIndex;
        currentByte = quint8(data[byteIndex]);
        bitsLeft = 8;
    } else {
        // Stay at the last byte; whatever is left of it reads as 0.
        currentByte = 0;
        bitsLeft = 8;
        atEnd = true;
    }
}

int BitReader::readBit()
{
    const int bit = (currentByte & 0x80) ? 1 : 0;
    currentByte = (currentByte << 1) & 0xff;
    // Moves on with the last bit of a byte, so atEnd is set as soon as the final bit is taken.
    if (--bitsLeft == 0)
        nextByte();
    return bit;
}

int BitReader::readBits(int n)
{
    if (n <= 0)
        return 0;
    // More than 31 bits could reach the sign bit of the result.
    if (n > 31)
        n = 31;
    int value = 0;
    for (int i = 0; i < n; ++i)
        value = (value << 1) | readBit();
    return value;
}

void BitReader::syncToByte()
{
    if (bitsLeft != 8)
        nextByte();
}
