#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

#include "Constants.h"
#include "Substream.h"

class QFile;
class Palette;
class Bitmap;
class Subpicture;
class XmlSubpicture;
class SubtitleProcessor;
class BdnXmlHandler;

// Sony BDN XML subtitles: an XML index of events (times, forced flag,
// position, size) with one PNG image per caption.
//
// Reading: construct with the index file, call parseBdnIndex(), then read
// language and fps; decode(i) loads caption i's PNG, keeps its own palette or
// quantizes it, and crops it to its visible pixels.
// Writing: any SupXML (also one made with an empty file name) writes an
// index with writeBdnXml(); pngFileName() names the images beside it.
class SupXML : public QObject, public Substream
{
    Q_OBJECT
public:
    SupXML(const QString& xmlFileName, SubtitleProcessor* processor);
    ~SupXML() override;

    // Reads the whole index. Throws a QString when the file is not well-formed
    // XML or its NumberofEvents is invalid.
    void parseBdnIndex();

    // Whole frame rate in which BDN time codes count frames:
    // 23.975 and 24000/1001 give 24, 30000/1001 gives 30, 60000/1001 gives 60.
    static double timecodeBase(double fps);

    // The FrameRate attribute written for a rate: "59.94" for 60000/1001,
    // else six significant digits ("23.976", "25", "29.97").
    static QString frameRateText(double fps);

    // "<dir of path>/<complete base name of path>_<number, 4 digits>.png"
    static QString pngFileName(const QString& path, int number);

    // Writes the BDN XML index for the captions an export wrote (the excluded
    // ones, and the non-forced ones under forced-only export, are left out;
    // the graphics keep the number position + 1). The index names itself and
    // its images after fileName and is written to writeTo when that is given
    // (the temporary file of an export), else to fileName. Throws a QString
    // on failure.
    void writeBdnXml(const QString& fileName, const QVector<Subpicture*>& captions,
                     const QString& writeTo = QString());
    // The same for the processor's shared target caption list.
    void writeBdnXml(const QString& fileName, const QVector<QSharedPointer<Subpicture>>& captions);

    // Substream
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

    // Read by the loader after parseBdnIndex().
    QString title;
    QString language = QStringLiteral("deu");
    Resolution resolution = Hd1080;
    int numberOfEvents = 0;
    double fps = 24000.0 / 1001.0;
    double timecodeFps = 24.0;

signals:
    void maxProgressChanged(int value);
    void currentProgressChanged(int value);

private:
    friend class BdnXmlHandler;

    // Size given by the index for each caption, kept to tell when the image
    // disagrees with it.
    struct DeclaredSize {
        int width = -1;
        int height = -1;
        bool mismatchReported = false;
    };

    QString xmlFileName;
    std::unique_ptr<QFile> xmlFile;
    QString directory;
    std::vector<std::unique_ptr<XmlSubpicture>> captions;
    std::vector<DeclaredSize> declaredSizes;
    std::unique_ptr<Palette> currentPalette;
    std::unique_ptr<Bitmap> currentBitmap;
    int primaryIndex = 0;
    SubtitleProcessor* processor = nullptr;
};
