#pragma once

#include <QImage>
#include <QProcess>
#include <QSize>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// ImageMagick's resize as an independent reference for our scaling code.
namespace ImageMagickResize {

// The path of ImageMagick's convert, empty when it is not installed.
inline QString convertTool() { return QStandardPaths::findExecutable(QStringLiteral("convert")); }

// ImageMagick's name for our scaling filter 0..7 (bilinear is its Triangle).
inline QString filterName(int filter)
{
    static const char* const names[] = {"Triangle", "Triangle", "Catrom", "Quadratic", "Spline",
                                        "Hermite",  "Lanczos",  "Mitchell"};
    return filter >= 0 && filter < 8 ? QString::fromLatin1(names[filter]) : QString();
}

// `source` saved as PNG and resized by convert with the filter to exactly
// `size`, written as `pngType` ("PNG24", "PNG32") with 8 bits per channel,
// returned as ARGB32. On failure the image is null and `error` says why.
inline QImage resize(const QImage& source, const QString& filter, QSize size, const QString& pngType,
                     QString* error)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.png")), out = dir.filePath(QStringLiteral("out.png"));
    if (!dir.isValid() || !source.save(in)) {
        *error = QStringLiteral("cannot save the source image");
        return QImage();
    }
    QProcess proc;
    proc.start(convertTool(), {in, QStringLiteral("-filter"), filter, QStringLiteral("-resize"),
                               QStringLiteral("%1x%2!").arg(size.width()).arg(size.height()),
                               QStringLiteral("-depth"), QStringLiteral("8"), pngType + QLatin1Char(':') + out});
    if (!proc.waitForFinished(60000) || proc.exitStatus() != QProcess::NormalExit || proc.exitCode() != 0) {
        *error = QStringLiteral("convert failed: ") + QString::fromLocal8Bit(proc.readAllStandardError());
        return QImage();
    }
    const QImage result = QImage(out).convertToFormat(QImage::Format_ARGB32);
    if (result.isNull())
        *error = QStringLiteral("convert wrote no readable image");
    return result;
}

} // namespace ImageMagickResize
