// Builds feature-length Blu-ray SUP streams for the benchmarks.
//
//   make-long-stream [--sample FILE] [--captions N] OUTDIR
//
// Writes OUTDIR/long.sup (N captions, 1500 by default, about two hours),
// OUTDIR/long-quarter.sup (the first N/4) and OUTDIR/long-sixteenth.sup (the
// first N/16). The captions repeat those of a sample Blu-ray SUP
// (../shared/samples/bluray/sintel-en.sup beside the project by default)
// with shifted times and varied positions, every seventh one forced; without
// a sample a generated set of text-like captions is used. Everything is written
// through the project's own Blu-ray writer. The streams are written under
// temporary names beside their own and renamed into place only when every
// byte of all three has been written: a failure before that (a full disk
// included) leaves OUTDIR as it was.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "Bitmap.h"
#include "Palette.h"
#include "StagedFileSet.h"
#include "Subpicture.h"
#include "SubtitleProcessor.h"
#include "TimeCodes.h"
#include "formats/SupBD.h"

namespace {

constexpr int screenW = 1920;
constexpr int screenH = 1080;

struct Caption
{
    Bitmap bitmap;
    Palette palette;
    int x = 0;
    int y = 0;
    int duration = 0;   // ticks shown
    int gap = 0;        // ticks from this caption's start to the next one's
};

// Thrown, so that the streams not yet in place are removed on the way out.
[[noreturn]] void fail(const QString& message)
{
    throw message;
}

std::vector<Caption> captionsFromSample(const QString& file, SubtitleProcessor& processor)
{
    SupBD reader(file, &processor);
    reader.readAllSegments();
    std::vector<Caption> out;
    const int n = reader.frameCount();
    for (int i = 0; i < n; ++i) {
        reader.decode(i);
        if (!reader.bitmap() || !reader.palette() || reader.bitmap()->isNull())
            continue;
        const Subpicture* s = reader.subpicture(i);
        Caption c;
        c.bitmap = *reader.bitmap();
        c.palette = *reader.palette();
        c.x = s->xOffset();
        c.y = s->yOffset();
        c.duration = std::max(s->endTime - s->startTime, 9000);
        c.gap = i + 1 < n ? reader.startTime(i + 1) - s->startTime : c.duration + 45000;
        c.gap = std::max(c.gap, c.duration + 900);
        out.push_back(std::move(c));
    }
    return out;
}

// Text-like captions: one or two lines of letter-sized blocks with an outline,
// four colours plus transparency.
std::vector<Caption> generatedCaptions()
{
    std::vector<Caption> out;
    quint32 seed = 12345;
    auto rnd = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % quint32(n));
    };
    for (int k = 0; k < 120; ++k) {
        const int lines = 1 + rnd(2);
        const int w = 300 + rnd(1300);
        const int h = lines * 60 + 10;
        Caption c;
        c.bitmap = Bitmap(w, h);
        for (int l = 0; l < lines; ++l) {
            int x = 8;
            while (x < w - 40) {
                const int lw = 16 + rnd(22);
                if (rnd(6) != 0) {
                    c.bitmap.fillRect(x, 8 + l * 60, lw, 46, 2);          // outline
                    c.bitmap.fillRect(x + 3, 11 + l * 60, lw - 6, 40, 1); // face
                    c.bitmap.fillRect(x + 5, 20 + l * 60, lw - 10, 6, 3); // a stroke
                }
                x += lw + 4;
            }
        }
        c.palette = Palette(4, false);
        c.palette.setEntryArgb(0, 0u);
        c.palette.setEntryArgb(1, qRgba(235, 235, 235, 255));
        c.palette.setEntryArgb(2, qRgba(16, 16, 16, 255));
        c.palette.setEntryArgb(3, qRgba(128, 128, 128, 200));
        c.x = (screenW - w) / 2;
        c.y = screenH - h - 40 - rnd(60);
        c.duration = 90000 + rnd(270000);
        c.gap = c.duration + 9000 + rnd(90000);
        out.push_back(std::move(c));
    }
    return out;
}

// One stream, written to the file staged for it. Every write is checked and
// finish() flushes and closes it, so a full disk is found while the older
// stream is still in place, with the system's reason.
//
// The file is unbuffered: when the disk fills up in the middle of a write,
// Qt hands back the short count without a reason (a buffered file's flush
// says "Unknown error"); writing the rest once more gets the system's.
class Output
{
public:
    Output(StagedFileSet& files, const QString& target, int limit)
        : target(target), file(files.stage(target)), limit(limit)
    {
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            fail(QStringLiteral("can not open '%1' for writing: %2").arg(target, file.errorString()));
    }
    void write(int index, const QByteArray& bytes)
    {
        if (index >= limit)
            return;
        for (qint64 done = 0; done < bytes.size();) {
            const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
            if (n <= 0)
                writeError();
            done += n;
        }
    }
    void finish()
    {
        if (!file.flush())
            writeError();
        file.close();   // keeps the error of a failed close
        if (file.error() != QFileDevice::NoError)
            writeError();
    }
    // After the set is committed: the stream under its own name.
    void report() const
    {
        std::printf("%s: %d captions, %lld bytes\n", qPrintable(target), limit,
                    static_cast<long long>(QFileInfo(target).size()));
    }

private:
    [[noreturn]] void writeError()
    {
        fail(QStringLiteral("write error on '%1': %2").arg(target, file.errorString()));
    }

    QString target;
    QFile file;
    int limit;
};

void writeStreams(const QString& sample, int total, const QString& outDir);

int makeStreams(const QStringList& args)
{
    QString sample = QDir::cleanPath(QFileInfo(QStringLiteral(__FILE__)).absolutePath()
                                     + QStringLiteral("/../../shared/samples/bluray/sintel-en.sup"));
    int total = 1500;
    QString outDir;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--sample") && i + 1 < args.size())
            sample = args[++i];
        else if (args[i] == QLatin1String("--captions") && i + 1 < args.size()) {
            bool ok = false;
            total = args[++i].toInt(&ok);
            if (!ok || total < 16 || total > 100000)
                fail(QStringLiteral("--captions needs a number from 16 to 100000"));
        } else if (outDir.isEmpty() && !args[i].startsWith(QLatin1String("--")))
            outDir = args[i];
        else
            fail(QStringLiteral("usage: make-long-stream [--sample FILE] [--captions N] OUTDIR"));
    }
    if (outDir.isEmpty())
        fail(QStringLiteral("usage: make-long-stream [--sample FILE] [--captions N] OUTDIR"));
    // The folders made here go again when the streams fail, deepest first.
    QStringList made;
    for (QString dir = QDir(outDir).absolutePath(); !QFileInfo::exists(dir); dir = QFileInfo(dir).path())
        made << dir;
    if (!QDir().mkpath(outDir))
        fail(QStringLiteral("can not create '%1'").arg(outDir));
    try {
        writeStreams(sample, total, outDir);
    } catch (const QString&) {
        for (const QString& dir : made)
            QDir().rmdir(dir);
        throw;
    }
    return 0;
}

void writeStreams(const QString& sample, int total, const QString& outDir)
{
    QObject sink;   // the processor's log goes to a signal nobody listens to
    SubtitleProcessor processor(&sink);
    processor.fpsTrg = 24000.0 / 1001.0;

    std::vector<Caption> source;
    if (QFileInfo::exists(sample)) {
        source = captionsFromSample(sample, processor);
        std::printf("captions from %s: %d\n", qPrintable(sample), int(source.size()));
    }
    if (source.empty()) {
        source = generatedCaptions();
        std::printf("generated captions: %d\n", int(source.size()));
    }

    const QDir dir(outDir);
    const QStringList names = {dir.filePath(QStringLiteral("long.sup")),
                               dir.filePath(QStringLiteral("long-quarter.sup")),
                               dir.filePath(QStringLiteral("long-sixteenth.sup"))};
    // Removes the staged files on the way out unless they were committed.
    StagedFileSet files(names);
    Output outputs[] = {{files, names[0], total}, {files, names[1], total / 4}, {files, names[2], total / 16}};

    // Spread the captions over about two hours: the sample's gaps are scaled to
    // fit, and a caption ends before the next one starts.
    const qint64 targetLength = qint64(total) * 7200 * 90000 / 1500;
    qint64 sumGaps = 0;
    for (int i = 0; i < total; ++i)
        sumGaps += source[size_t(i) % source.size()].gap;
    const double stretch = double(targetLength) / double(std::max<qint64>(sumGaps, 1));

    SupBD writer(QString(), &processor);
    qint64 start = 90000 * 10;   // first caption at 10 s
    int forced = 0;
    for (int i = 0; i < total; ++i) {
        const Caption& c = source[size_t(i) % source.size()];
        const int round = i / int(source.size());
        Subpicture pic;
        pic.screenWidth = screenW;
        pic.screenHeight = screenH;
        pic.width = c.bitmap.width;
        pic.height = c.bitmap.height;
        // Each repetition moves the captions a little, within the screen.
        const int dx = ((round * 37) % 121) - 60;
        const int dy = -((round * 53) % 200);
        pic.x = std::clamp(c.x + dx, 0, screenW - pic.width);
        pic.y = std::clamp(c.y + dy, 0, screenH - pic.height);
        const qint64 gap = std::max<qint64>(qint64(c.gap * stretch), 45900);
        pic.startTime = int(start);
        pic.endTime = int(start + std::clamp<qint64>(c.duration, 45000, gap - 900));
        pic.forced = i % 7 == 3;
        forced += pic.forced;
        pic.compositionNumber = 2 * i;
        const QByteArray bytes = writer.encodeCaption(pic, c.bitmap, c.palette);
        for (Output& o : outputs)
            o.write(i, bytes);
        start += gap;
        if (start + 900000 > 0x7FFFFFFF)
            fail(QStringLiteral("the stream would pass the longest time a caption can have"));
    }
    for (Output& o : outputs)
        o.finish();
    files.commit();
    for (const Output& o : outputs)
        o.report();
    std::printf("length %s, %d forced captions\n", qPrintable(formatTime(int(start))), forced);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    try {
        return makeStreams(app.arguments().mid(1));
    } catch (const QString& message) {
        std::fprintf(stderr, "make-long-stream: %s\n", qPrintable(message));
        return 1;
    }
}
