#pragma once

// Helpers for the DVD stream tests: small bitmap builders and a runner for
// external tools. A processor with a captured log is in ProcessorLog.h.

#include "Bitmap.h"
#include "DvdSubpicture.h"
#include "ProcessorLog.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QVector>

namespace DvdFixtures {

// A caption record on a 720 x 576 screen with the given area, times, forced
// flag and four-colour palette and alpha indices.
inline DvdSubpicture dvdCaption(int x, int y, int width, int height, int start, int end, bool forced,
                                const QVector<int>& palette, const QVector<int>& alpha)
{
    DvdSubpicture c;
    c.screenWidth = 720;
    c.screenHeight = 576;
    c.startTime = start;
    c.endTime = end;
    c.forced = forced;
    c.x = x;
    c.y = y;
    c.width = width;
    c.height = height;
    c.palette = palette;
    c.alpha = alpha;
    return c;
}

// Pixel values from rows of characters '0'..'3'.
inline Bitmap bitmapFromRows(const QStringList& rows)
{
    Bitmap b(int(rows.first().size()), int(rows.size()));
    for (int y = 0; y < rows.size(); ++y)
        for (int x = 0; x < rows[y].size(); ++x)
            b.setPixel(x, y, rows[y][x].unicode() - '0');
    return b;
}

// A deterministic bitmap of indices 0..3 made of runs of many lengths
// (1 .. maxRun pixels), so every code length of the run-length code occurs.
inline Bitmap patternBitmap(int width, int height, quint32 seed, int maxRun = 300)
{
    Bitmap b(width, height);
    quint32 s = seed * 2654435761u + 1;
    auto next = [&s]() { s = s * 1664525u + 1013904223u; return s >> 8; };
    for (int y = 0; y < height; ++y) {
        int x = 0;
        while (x < width) {
            int run = 1 + int(next() % quint32(maxRun));
            if (next() % 3 == 0)
                run = 1 + int(next() % 4);
            const int colour = int(next() % 4);
            for (int i = 0; i < run && x < width; ++i, ++x)
                b.setPixel(x, y, colour);
        }
    }
    return b;
}

inline bool haveTool(const QString& name) { return !QStandardPaths::findExecutable(name).isEmpty(); }

// Runs a tool; returns its exit code (-1 when it could not start or timed out).
inline int runTool(const QString& program, const QStringList& args, QByteArray* out = nullptr,
                   QByteArray* err = nullptr, const QString& workDir = QString())
{
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    if (!p.waitForStarted(20000))
        return -1;
    p.closeWriteChannel();
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (out)
        *out = p.readAllStandardOutput();
    if (err)
        *err = p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace DvdFixtures
