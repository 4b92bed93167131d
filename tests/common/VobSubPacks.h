#pragma once

// Builders of VobSub SUB bytes by hand: program-stream packs, subpicture
// units and their control sequences, and whole SUB/IDX pairs made of them.

#include <QByteArray>
#include <QString>
#include <QVector>

class Bitmap;

namespace VobSubPacks {

QByteArray hexBytes(const char* s);
// Two bytes, big-endian.
QByteArray word(int v);

// One 2048-byte pack holding a PES packet of substream 0x20 + stream with the
// given payload (the bytes after the substream id); `first` adds a PTS.
QByteArray pack(int stream, bool first, const QByteArray& payload);
// A unit spread over as many packs as it needs: the first with a PTS, the
// others without.
QByteArray packs(int stream, const QByteArray& unit);

// A subpicture unit: header, run-length data, then the control area
// (beginning with the first sequence's delay field at the control offset).
QByteArray spu(const QByteArray& rle, const QByteArray& control);

// Control area for run-length data of n bytes: a first sequence with the
// given commands, then a stop sequence (delay 0x50) pointing to itself.
QByteArray control(int n, const QByteArray& commands, int oddAt, bool withOffsets = true);

// Run-length data of a 4x2 caption (both fields) and the odd field's SPU offset.
struct Rle {
    QByteArray data;
    int oddAt;
};
Rle smallRle();

// Start display, colours 3210, alpha FFF0, area (0,0)-(3,1).
extern const QByteArray areaAndColours;

// A whole unit showing the bitmap with its top-left corner at (x, y).
QByteArray captionUnit(const Bitmap& image, int x, int y);

// One language of a VobSub: its two-letter code, its index in the IDX
// (and the substream its packs belong to), and its captions. Caption k
// starts at k + 1 seconds; each is a framed box of its own size.
struct Track {
    QString code;
    int index;
    int captions;
};

// Writes base + ".sub" and base + ".idx" on a 720x576 screen, the packs of
// the tracks one after another. A time offset, when given, is written as
// the IDX "time offset" line. Returns the IDX path.
QString writeVobSub(const QString& base, const QVector<Track>& tracks, const QString& timeOffset = QString());

} // namespace VobSubPacks
