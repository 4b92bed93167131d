// libFuzzer target: the conversion engine on hostile streams. The first
// eight bytes choose the format and the conversion settings; the rest is
// written to a temporary file, loaded through the processor, turned into a
// target caption list, and the first captions are converted, moved and
// exported into the same temporary folder. Log output goes to a signal
// that nothing receives.

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

#include "Subpicture.h"
#include "SubtitleProcessor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_engine";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    static QObject logSink;

    if (size < 8 || !dir.isValid())
        return 0;
    const uint8_t* opt = data;
    const QString source = dir.filePath(QStringLiteral("in.sup"));
    {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data + 8), qint64(size - 8));
    }

    SubtitleProcessor p(&logSink, nullptr);
    p.batchMode = (opt[1] & 1) != 0;
    p.convertResolution = (opt[1] & 2) != 0;
    p.resolutionTrg = Resolution(opt[2] % 5);
    p.convertFPS = (opt[1] & 4) != 0;
    static const double rates[] = {24000.0 / 1001.0, 23.975, 24.0, 25.0, 30000.0 / 1001.0, 50.0, 60000.0 / 1001.0, 7.0};
    p.fpsTrgFollowsSrc = (opt[1] & 8) != 0;
    p.fpsTrg = rates[opt[3] & 7];
    p.applyFreeScale = (opt[1] & 16) != 0;
    p.freeScaleX = 0.5 + (opt[3] >> 4) / 10.0;
    p.freeScaleY = 0.5 + (opt[4] & 15) / 10.0;
    p.fixShortFrames = (opt[1] & 32) != 0;
    p.delayPTS = int(qint8(opt[4])) * 90000;
    p.paletteMode = PaletteMode((opt[5] & 3) % 3);
    p.scalingFilter = ScalingFilter((opt[5] >> 2) & 7);
    p.outputMode = OutputMode((opt[5] >> 5) & 3);
    p.forceAllMode = ForceAllMode(opt[6] % 3);
    p.moveModeX = MoveModeX((opt[6] >> 2) % 5);
    p.moveModeY = MoveModeY((opt[6] >> 5) % 4);
    p.cropOffsetY = opt[7];
    p.moveXOffset = int(qint8(opt[7])) * 4;
    p.fileName = source;

    try {
        switch (opt[0] % 3) {
        case 0: p.loadSupStream(); break;                           // Blu-ray or HD-DVD SUP
        case 1: p.loadDvdStream(StreamType::SpSup, false); break;   // DVD SUP without IFO
        default: p.loadDvdStream(StreamType::Sub, true); break;     // a SUB without its index
        }
        p.buildTargetCaptions();
        const int n = qMin(p.frameCount(), 3);
        for (int i = 0; i < n; ++i) {
            p.convertSup(i, i + 1, n);
            (void)p.targetImage();
            p.moveCaptionToBounds(p.targetCaption(i), i + 1, p.cinemascopeBarFactor, p.moveXOffset, p.moveYOffset,
                                  p.moveModeX, p.moveModeY, p.cropOffsetY);
            (void)p.targetInfoText(i);
        }
        for (int i = n; i < p.frameCount(); ++i)
            p.targetCaption(i)->excluded = true;
        p.rebuildTargetCaptions(Resolution((opt[2] + 1) % 5), 25.0, 0, !p.convertFPS, 1.0, 1.0);
        p.moveAllCaptions();
        if (p.outputMode != XmlPng)
            p.exportStream(dir.filePath(QStringLiteral("out.sup")));
    } catch (const QString&) {
    }
    return 0;
}
