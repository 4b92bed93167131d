#pragma once

#include "formats/SubstreamDVD.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

class Bitmap;
class DvdSubpicture;
class Palette;
class Subpicture;
class SubtitleProcessor;

// DVD SUP stream: a plain sequence of "SP" packets, each holding the start
// time and the complete subpicture unit of one caption. Screen size, language
// and the 16-colour palette come from the VTS IFO file beside it (readIfo).
// The same class writes SUP/IFO exports (encodeSpPacket, writeIfo).
class SupDVD : public QObject, public SubstreamDVD
{
    Q_OBJECT

public:
    SupDVD(const QString& supFileName, const QString& ifoFileName, SubtitleProcessor* processor);
    ~SupDVD() override;

    // Reads every packet of supFileName. Throws a QString when the file is
    // empty or a packet is malformed; a truncated last packet is an error.
    void readAllPackets();
    // Reads the packet at offset into a new caption; returns the next offset.
    qint64 parseSpPacket(qint64 offset);
    // One caption's "SP" packet. Throws when the caption starts before 0 or
    // does not fit a DVD subpicture unit (16-bit delay or size).
    QByteArray encodeSpPacket(DvdSubpicture* caption, Bitmap* bitmap);

    // Screen size, language and palette from ifoFileName. Throws on a file
    // that is not a VTS IFO or too short for the offsets it names.
    void readIfo();
    // Writes a minimal 6144-byte IFO for an exported SUP. Only firstCaption's
    // screenHeight and the Y, Cb, Cr of palette's 16 entries are read; the
    // language is the processor's. Throws when the file cannot be written.
    void writeIfo(const QString& fileName, const Subpicture* firstCaption, const Palette* palette);

    // The IFO image written by writeIfo (6144 bytes), for the given video
    // height, language index and 16-colour palette.
    static QVector<uchar> buildIfo(int screenHeight, int languageIndex, const Palette* palette);

    QString supFileName;
    QString ifoFileName;
    const QByteArray ifoMagic = QByteArrayLiteral("DVDVIDEO-VTS");

signals:
    void maxProgressChanged(int value);
    void currentProgressChanged(int value);
};
