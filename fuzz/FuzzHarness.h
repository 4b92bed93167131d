#pragma once

// What every fuzz target needs: an application object, a temporary directory
// for the input file and a processor whose log goes nowhere, all made once on
// the first input; and the walk that decodes every caption a reader accepted.

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

#include "engine/SubtitleProcessor.h"

namespace FuzzHarness {

struct Environment {
    QTemporaryDir dir;
    // With a parent object the processor emits its log as a signal that
    // nothing receives, so nothing is printed per input.
    QObject silentLog;
    SubtitleProcessor processor{&silentLog};
};

// The environment of this target; `programName` must outlive the process
// (a string literal).
inline Environment& environment(const char* programName)
{
    static int argc = 1;
    static char* argv[] = {const_cast<char*>(programName), nullptr};
    static QCoreApplication app(argc, argv);
    static Environment env;
    return env;
}

// Writes the input as `name` in the temporary directory and returns its path
// (empty when the file cannot be written: the input is then skipped).
inline QString writeInput(Environment& env, const QString& name, const uint8_t* data, size_t size)
{
    const QString path = env.dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    if (f.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        return QString();
    return path;
}

// Decodes every caption of a stream that was read; a caption that fails to
// decode is an expected outcome for hostile input.
template <class Stream>
void decodeAll(Stream& stream)
{
    for (int i = 0; i < stream.frameCount(); ++i) {
        try {
            stream.decode(i);
            (void)stream.image();
        } catch (const QString&) {
        }
    }
}

// Reads all packets of a SUP stream and, when that succeeds, decodes them.
template <class Stream>
void readAndDecodeAll(Stream& stream)
{
    try {
        stream.readAllPackets();
    } catch (const QString&) {
        return;
    }
    decodeAll(stream);
}

} // namespace FuzzHarness
