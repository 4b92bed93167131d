#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// Big-endian byte stores into a fixed-size output buffer.
//
// Every store is bounds-checked: a store that would touch a byte outside the
// buffer changes nothing and throws a QString naming the offset. Writers fill
// their buffers at computed positions, so a wrong position must fail loudly
// instead of corrupting memory or the file.

// Each character's 8-bit (Latin-1) code, one byte per character, from offset.
void writeLatin1String(QVector<uchar>& buffer, int offset, const QString& text);
void writeLatin1String(QByteArray& buffer, int offset, const QString& text);

// Bits 15..8 of value at offset, bits 7..0 at offset + 1; higher bits ignored.
void writeWordBE(QVector<uchar>& buffer, int offset, int value);
void writeWordBE(QByteArray& buffer, int offset, int value);

// Bits 31..24, 23..16, 15..8, 7..0 of value at offset .. offset + 3.
void writeDWordBE(QVector<uchar>& buffer, int offset, int value);
void writeDWordBE(QByteArray& buffer, int offset, int value);
