/*
 * Reads a BDN XML subtitle index with its PNG images and writes such an index back out. Parsing
 * streams the XML through a handler that can stop the loop and leave a failure message. The
 * captions are then decoded one at a time on demand: decode() turns one PNG into a palette and an
 * indexed bitmap, crops it and stores both as the current caption, which the palette, bitmap and
 * image getters serve. Writing uses only the captions passed in and the processor's target
 * settings, so it needs no parsed index. Failures leave as thrown QStrings.
 */
#include "SupXML.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QXmlStreamReader>

#include <algorithm>

#include "BdnXmlHandler.h"
#include "Bitmap.h"
#include "Palette.h"
#include "OctreeQuantizer.h"
#include "Subpicture.h"
#include "SubtitleProcessor.h"
#include "TimeCodes.h"
#include "XmlSubpicture.h"

namespace {

// Largest caption image side accepted from a PNG.
constexpr int maxImageSide = Bitmap::maxDimension;

// Text for an attribute value or element content.
QString escapeXml(const QString& s)
{
    // A single pass over the input, so the ampersand of an inserted entity is not escaped again.
    // Apostrophes can stay as they are because attribute values are written in double quotes.
    QString out;
    out.reserve(s.size());
    for (const QChar ch : s) {
        switch (ch.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        default: out += ch; break;
        }
    }
    return out;
}

// Bitmap holding the pixels of an 8-bit indexed image.
std::unique_ptr<Bitmap> bitmapFromIndexed(const QImage& img)
{
    // Copied row by row, since the two images may pad their scan lines differently. The image must
    // have one byte per pixel.
    auto bm = std::make_unique<Bitmap>(img.width(), img.height());
    QImage& dst = bm->image();
    for (int y = 0; y < img.height(); ++y)
        std::copy_n(img.constScanLine(y), img.width(), dst.scanLine(y));
    return bm;
}

} // namespace

// Only stores names; the index file stays closed until parseBdnIndex() opens it.
SupXML::SupXML(const QString& xmlFileName, SubtitleProcessor* processor)
    : xmlFileName(xmlFileName),
      xmlFile(std::make_unique<QFile>(xmlFileName)),
      directory(QFileInfo(xmlFileName).absolutePath() + QDir::separator()),
      processor(processor)
{
}

// Defaulted here and not in the header, because the unique_ptr members need the complete types
// that only this file includes.
SupXML::~SupXML() = default;

double SupXML::timecodeBase(double fps)
{
    // The rates are compared exactly, so a rate has to be one of these values to the last bit. A
    // plain 29.97 is not 30000/1001 and comes back unchanged.
    if (fps == 23.975 || fps == 24000.0 / 1001.0)
        return 24.0;
    if (fps == 30000.0 / 1001.0)
        return 30.0;
    if (fps == 60000.0 / 1001.0)
        return 60.0;
    return fps;
}

void SupXML::parseBdnIndex()
{
    const QString parseFailed = QStringLiteral("Failed to parse file: '%1'").arg(xmlFileName);
    if (!xmlFile->open(QIODevice::ReadOnly))
        throw parseFailed;

    QXmlStreamReader xml(xmlFile.get());
    // With namespaces off, names reach the handler exactly as spelled in the file, prefix
    // included.
    xml.setNamespaceProcessing(false);
    BdnXmlHandler handler(this);
    bool go = true;
    // The loop ends at the end of the document, at a syntax error, or as soon as the handler
    // returns false.
    while (go && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement:
            go = handler.startElement(xml.qualifiedName().toString(), xml.attributes());
            break;
        case QXmlStreamReader::EndElement:
            go = handler.endElement(xml.qualifiedName().toString());
            break;
        case QXmlStreamReader::Characters:
            go = handler.characters(xml.text().toString());
            break;
        default:
            break;
        }
    }
    xmlFile->close();

    // The handler's own message goes first, as it is more specific than the general parse failure.
    // A stop without a message counts as success.
    if (!handler.failure().isEmpty())
        throw handler.failure();
    if (xml.hasError()) {
        // The position in the file goes to the log only; the thrown text just names the file.
        processor->print(QStringLiteral("%1 (line %2, column %3)\n")
                             .arg(xml.errorString(), QString::number(xml.lineNumber()),
                                  QString::number(xml.columnNumber())));
        throw parseFailed;
    }
    processor->print(QStringLiteral("\nDetected %1 forced captions.\n").arg(numForcedFrames));
}

QString SupXML::pngFileName(const QString& path, int number)
{
    const QFileInfo fi(path);
    // The three-argument arg() fills all places at once, so a "%1" inside a file name is not taken
    // for a placeholder. Number 7 for "/out/movie.xml" gives "/out/movie_0007.png"; numbers above
    // 9999 simply get longer.
    return QStringLiteral("%1/%2_%3.png")
        .arg(fi.absolutePath(), fi.completeBaseName(), QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0')));
}

QString SupXML::frameRateText(double fps)
{
    // 60000/1001 is written as its name, not as 59.9401.
    if (fps == 60000.0 / 1001.0)
        return QStringLiteral("59.94");
    // The 'g' format drops trailing zeros: 30000/1001 rounds to 29.9700 and is written as "29.97".
    return QString::number(fps, 'g', 6);
}

void SupXML::writeBdnXml(const QString& fileName, const QVector<Subpicture*>& captions, const QString& writeTo)
{
    const double fpsTrg = processor->fpsTrg;
    const double base = timecodeBase(fpsTrg);
    const bool stretch = fpsTrg != base;
    // Turns a caption time into a time code. At a fractional rate the code counts whole base-rate
    // frames, which last longer in real time, so the time is first scaled by 1000/1001 and rounded
    // to the nearest unit: 90090 becomes 90000. The 64-bit value keeps the product with 2000 from
    // overflowing, and negative times are written as zero.
    auto tc = [&](int t) {
        qint64 v = std::max(t, 0);
        if (stretch)
            v = (v * 2000 + 1001) / 2002;
        return formatBdnTimecode(int(v), base);
    };

    // Holds positions in captions, not the captions themselves, because the image number is
    // position + 1. If only positions 0 and 2 are listed, the images are _0001 and _0003 while
    // NumberofEvents is 2.
    QVector<int> listed;
    for (int i = 0; i < captions.size(); ++i) {
        const Subpicture* c = captions[i];
        if (c && !c->excluded && (!processor->exportForcedOnly || c->forced))
            listed.append(i);
    }
    // These checks come before the output file is opened, so a rejected export does not truncate
    // an existing file. The first one also guards the first() and last() calls below.
    if (listed.isEmpty())
        throw QStringLiteral("No captions to export to '%1'.").arg(fileName);
    if (!isValidLanguageIndex(processor->languageIndex))
        throw QStringLiteral("Invalid language index %1.").arg(processor->languageIndex);
    if (!isValidResolution(processor->resolutionTrg))
        throw QStringLiteral("Invalid target resolution %1.").arg(int(processor->resolutionTrg));

    const QString q = QStringLiteral("\"");
    // Builds one attribute with its leading space, so the pieces can be joined directly after an
    // element name. The value is escaped here and must be passed in raw.
    auto a = [&](const char* name, const QString& value) {
        return QLatin1Char(' ') + QLatin1String(name) + QLatin1Char('=') + q + escapeXml(value) + q;
    };
    // Taken from fileName even when the text goes to writeTo, so a temporary name does not end up
    // in the index.
    const QString title = QFileInfo(fileName).completeBaseName();
    QString s;
    s += QStringLiteral("<?xml") + a("version", QStringLiteral("1.0")) + a("encoding", QStringLiteral("UTF-8")) + QStringLiteral("?>\n");
    s += QStringLiteral("<BDN") + a("Version", QStringLiteral("0.93"))
         + a("xmlns:xsi", QStringLiteral("http://www.w3.org/2001/XMLSchema-instance"))
         + a("xsi:noNamespaceSchemaLocation", QStringLiteral("BD-03-006-0093b BDN File Format.xsd")) + QStringLiteral(">\n");
    s += QStringLiteral("  <Description>\n");
    s += QStringLiteral("    <Name") + a("Title", title) + a("Content", QString()) + QStringLiteral("/>\n");
    s += QStringLiteral("    <Language") + a("Code", languageCode3(processor->languageIndex)) + QStringLiteral("/>\n");
    s += QStringLiteral("    <Format") + a("VideoFormat", xmlResolutionNames[processor->resolutionTrg])
         + a("FrameRate", frameRateText(fpsTrg)) + a("DropFrame", QStringLiteral("False")) + QStringLiteral("/>\n");
    // The overall start and end come from the first and last listed caption without a search for
    // extremes, so the list has to be in time order.
    s += QStringLiteral("    <Events") + a("Type", QStringLiteral("Graphic"))
         + a("FirstEventInTC", tc(captions[listed.first()]->startTime))
         + a("LastEventOutTC", tc(captions[listed.last()]->endTime))
         + a("NumberofEvents", QString::number(listed.size())) + QStringLiteral("/>\n");
    s += QStringLiteral("  </Description>\n");
    s += QStringLiteral("  <Events>\n");
    for (const int i : listed) {
        Subpicture* c = captions[i];
        s += QStringLiteral("    <Event") + a("InTC", tc(c->startTime)) + a("OutTC", tc(c->endTime))
             + a("Forced", c->forced ? QStringLiteral("True") : QStringLiteral("False")) + QStringLiteral(">\n");
        // The graphic is named without its directory, so index and images can be moved together.
        s += QStringLiteral("      <Graphic") + a("Width", QString::number(c->imageWidth()))
             + a("Height", QString::number(c->imageHeight())) + a("X", QString::number(c->xOffset()))
             + a("Y", QString::number(c->yOffset())) + QLatin1Char('>')
             + escapeXml(QFileInfo(pngFileName(fileName, i + 1)).fileName()) + QStringLiteral("</Graphic>\n");
        s += QStringLiteral("    </Event>\n");
    }
    s += QStringLiteral("  </Events>\n");
    s += QStringLiteral("</BDN>\n");

    const QString path = writeTo.isEmpty() ? fileName : writeTo;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        throw QStringLiteral("File: '%1' can not be opened for writing.").arg(path);
    const QByteArray bytes = s.toUtf8();
    // write() may only fill a buffer; flush() forces the bytes out so that a full disk is noticed.
    // The error state is checked again after close(), which can fail as well.
    const bool written = out.write(bytes) == bytes.size() && out.flush();
    out.close();
    if (!written || out.error() != QFileDevice::NoError)
        throw QStringLiteral("File: '%1' can not be written.").arg(path);
}

void SupXML::writeBdnXml(const QString& fileName, const QVector<QSharedPointer<Subpicture>>& captions)
{
    QVector<Subpicture*> plain;
    plain.reserve(captions.size());
    // Null entries are passed on rather than dropped, since removing one would shift the image
    // numbers of the captions behind it.
    for (const auto& c : captions)
        plain.append(c.data());
    writeBdnXml(fileName, plain);
}

// The object keeps ownership, and the next successful decode() replaces both objects, so callers
// must not hold these pointers across it. Both are null before the first decode.
Palette* SupXML::palette() { return currentPalette.get(); }
Bitmap* SupXML::bitmap() { return currentBitmap.get(); }

QImage SupXML::image()
{
    return image(currentBitmap.get());
}

QImage SupXML::image(Bitmap* b)
{
    // The bitmap is coloured with the palette of the last decoded caption, so its indices must
    // belong to that palette. Without a bitmap or a palette the result is a null image.
    if (!b || !currentPalette)
        return QImage();
    return b->captionImage(*currentPalette);
}

int SupXML::primaryColorIndex() { return primaryIndex; }

// Loads one caption's image and updates the caption's size and position to the cropped area. The
// current palette, bitmap and primary colour are replaced only at the end, so a throw on the way
// leaves those of the previous caption in place.
void SupXML::decode(int i)
{
    if (i < 0 || i >= frameCount())
        throw QStringLiteral("Index: %1 out of bounds.\n").arg(i);
    XmlSubpicture& c = *captions[size_t(i)];
    // declaredSizes runs parallel to captions and must have an entry for each of them.
    DeclaredSize& declared = declaredSizes[size_t(i)];

    const QFileInfo info(c.fileName);
    if (!info.exists())
        throw QStringLiteral("File: '%1' not found").arg(c.fileName);
    // A FIFO or device would block or never end; only plain files are images.
    if (!info.isFile())
        throw QStringLiteral("File: '%1' is not a regular file").arg(c.fileName);

    QImageReader reader(c.fileName);
    // The size from the file header lets an oversized image be refused before its pixels are
    // decoded. Not every image announces one, so the decoded size is checked again below.
    const QSize announced = reader.size();
    auto checkSize = [&](int w, int h) {
        if (w < 1 || h < 1 || w > maxImageSide || h > maxImageSide)
            throw QStringLiteral("File: '%1' has an image size of %2x%3 (1 to %4 pixels per side allowed)")
                .arg(c.fileName, QString::number(w), QString::number(h), QString::number(maxImageSide));
    };
    if (announced.isValid())
        checkSize(announced.width(), announced.height());
    const QImage img = reader.read();
    if (img.isNull())
        throw QStringLiteral("File: '%1' can not be read").arg(c.fileName);
    const int w = img.width();
    const int h = img.height();
    checkSize(w, h);

    const int alphaCrop = processor->alphaCrop;
    auto pal = std::make_unique<Palette>(256, false);
    std::unique_ptr<Bitmap> bm;

    const QVector<QRgb> table = img.colorTable();
    bool keepOwnPalette = false;
    if (img.format() == QImage::Format_Indexed8) {
        const int n = int(table.size());
        const bool someTransparent = std::any_of(table.begin(), table.end(), [](QRgb v) { return qAlpha(v) != 255; });
        // Entry 255 has to end up transparent. A table with a transparent colour is kept up to 255
        // entries, or at 256 if its last entry is transparent; a fully opaque one is kept only up
        // to 254. So 256 opaque colours go to the quantizer, which is asked for at most 255.
        keepOwnPalette = n <= 254 || (someTransparent && (n <= 255 || qAlpha(table[255]) == 0));
    }
    if (keepOwnPalette) {
        const int n = std::min(int(table.size()), 256);
        // Colours below the crop threshold become fully transparent: with a threshold of 10, alpha
        // 9 is cleared and alpha 10 is kept.
        for (int k = 0; k < n; ++k)
            pal->setEntryArgb(k, qAlpha(table[k]) >= alphaCrop ? table[k] : 0u);
        bm = bitmapFromIndexed(img);
    } else {
        QImage argb = img.convertToFormat(QImage::Format_ARGB32);
        bm = std::make_unique<Bitmap>(w, h);
        const QVector<QRgb> colors = quantizeImage(argb, bm->image(), w, h, 255, false, false);
        if (colors.size() > 255)
            processor->printWarning(QStringLiteral("Quantizer failed.\n"));
        // Entries from 255 on stay transparent, so no pixel indexes past the palette.
        const int n = std::min(int(colors.size()), 255);
        for (int k = 0; k < n; ++k)
            pal->setEntryArgb(k, qAlpha(colors[k]) >= alphaCrop ? colors[k] : 0u);
    }

    // Determined on the whole image, before cropping.
    const int primary = bm->primaryColorIndex(*pal, processor->alphaThreshold);

    // The image's own size is what the caption shows; the index may disagree.
    if ((declared.width != w || declared.height != h) && !declared.mismatchReported) {
        // Remembered per caption, so decoding it again does not repeat the warning.
        declared.mismatchReported = true;
        processor->printWarning(QStringLiteral("Image '%1' is %2x%3 pixels, not %4x%5 as the XML file says; using the image size\n")
                                    .arg(c.fileName, QString::number(w), QString::number(h),
                                         QString::number(declared.width), QString::number(declared.height)));
    }

    const BitmapBounds b = bm->opaqueBounds(*pal, alphaCrop);
    if (b.xMin <= 0 && b.yMin <= 0 && b.xMax >= w - 1 && b.yMax >= h - 1) {
        // Also after an earlier decode that cropped (another alpha crop).
        c.width = w;
        c.height = h;
        c.x = c.originalX;
        c.y = c.originalY;
    } else {
        // The bounds are inclusive, hence the + 1: xMin 10 and xMax 109 give a width of 100. A
        // single visible column or row still gives a side of 2.
        const int cw = std::max(b.xMax - b.xMin + 1, 2);
        const int ch = std::max(b.yMax - b.yMin + 1, 2);
        bm = std::make_unique<Bitmap>(bm->crop(b.xMin, b.yMin, cw, ch));
        c.width = cw;
        c.height = ch;
        // Counted from the original position and not from c.x, otherwise each further decode of
        // the caption would shift it again.
        c.x = c.originalX + b.xMin;
        c.y = c.originalY + b.yMin;
    }

    currentPalette = std::move(pal);
    currentBitmap = std::move(bm);
    primaryIndex = primary;
}

int SupXML::frameCount() { return int(captions.size()); }
int SupXML::forcedFrameCount() { return numForcedFrames; }
// Unlike decode(), this and the accessors below do not check the index; it must lie between 0 and
// frameCount() - 1.
bool SupXML::isForced(int i) { return captions[size_t(i)]->forced; }
int SupXML::endTime(int i) { return captions[size_t(i)]->endTime; }
int SupXML::startTime(int i) { return captions[size_t(i)]->startTime; }
int SupXML::startOffset(int) { return 0; }
Subpicture* SupXML::subpicture(int i) { return captions[size_t(i)].get(); }
