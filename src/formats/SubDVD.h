#pragma once

#include "formats/SubstreamDVD.h"

#include <QObject>
#include <QString>
#include <QVector>

class Bitmap;
class DvdSubpicture;
class Palette;
class Subpicture;
class SubtitleProcessor;

// VobSub stream: the IDX text index and the SUB file of MPEG-2 program-stream
// packs. Reads both (readIdxFile, then parseAllSpus) and writes them
// (encodeSubPackets per caption, writeIdxFile at the end of an export).
class SubDVD : public QObject, public SubstreamDVD
{
    Q_OBJECT
public:
    SubDVD(const QString& subFileName, const QString& idxFileName, SubtitleProcessor* processor);
    ~SubDVD() override;

    // Reads idxFileName. requestedLanguage: the IDX language index to load, or
    // -1 for the one named by the file's "langidx" line.
    void readIdxFile(int requestedLanguage);
    // Writes the index of an exported SUB file: entry i of fileOffsets and
    // startTimes belong to the i-th caption written; the screen size comes from
    // firstCaption, the 16 palette entries from palette.
    void writeIdxFile(const QString& fileName, const Subpicture* firstCaption,
                      const QVector<qint64>& fileOffsets, const QVector<int>& startTimes,
                      const Palette* palette);

    // Opens subFileName and parses every caption listed by the index.
    void parseAllSpus();
    // Parses the caption whose packs start at pic's fileOffset; no pack at or
    // beyond endOffset is read.
    void parseSpu(DvdSubpicture* pic, qint64 endOffset);

    // One caption as whole 2048-byte packs (prepared caption and its bitmap of
    // colour indices 0..3). Throws when the caption does not fit a DVD subpicture.
    QByteArray encodeSubPackets(DvdSubpicture* caption, Bitmap* bitmap);

    int streamIndex = 0;
    int loadedLanguageIndex = 0;
    QString idxFileName;
    QString subFileName;

signals:
    void maxProgressChanged(int value);
    void currentProgressChanged(int value);
    void addLanguage(QString language);
};
