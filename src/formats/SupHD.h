#pragma once

#include "formats/Substream.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class Bitmap;
class BitReader;
class HdSubpicture;
class Palette;
class Subpicture;
class SubtitleProcessor;
class WindowedFileReader;

// HD-DVD SUP stream (read only): "SP" packets, each with one caption's
// run-length image (two interlaced fields), a 256-entry palette and alpha
// table, the caption's area and a chain of control sequences with its times.
class SupHD : public QObject, public Substream
{
    Q_OBJECT

public:
    SupHD(const QString& fileName, SubtitleProcessor* processor);
    ~SupHD() override;

    // Reads the whole file. Throws when it fails before the first caption;
    // after that an error is logged and the captions read so far are kept.
    void readAllPackets();

    void decodeSubpicture(HdSubpicture* caption);
    Palette decodePalette(const HdSubpicture* caption);
    Bitmap decodeImage(const HdSubpicture* caption, int fillIndex);
    // Decodes one field into every second row of image from row start.
    static void decodeLine(Bitmap& image, int start, int width, qint64 limit, BitReader& reader);

    // --- Substream ---
    Palette* palette() override;
    Bitmap* bitmap() override;
    QImage image() override;
    QImage image(Bitmap* b) override;
    int primaryColorIndex() override;
    void decode(int i) override;
    int frameCount() override;
    int forcedFrameCount() override;
    bool isForced(int i) override;
    int endTime(int i) override;
    int startTime(int i) override;
    int startOffset(int i) override;
    Subpicture* subpicture(int i) override;

    HdSubpicture* hdSubpicture(int i) { return captions[size_t(i)].get(); }

    QString fileName;
    std::vector<std::unique_ptr<HdSubpicture>> captions;
    std::unique_ptr<WindowedFileReader> reader;
    std::unique_ptr<Palette> decodedPalette;   // palette()
    std::unique_ptr<Bitmap> decodedBitmap;     // bitmap()
    int primaryColor = 0;
    SubtitleProcessor* processor = nullptr;    // not owned

signals:
    void maxProgressChanged(int value);
    void currentProgressChanged(int value);

private:
    qint64 parsePacket(qint64 p);
};
