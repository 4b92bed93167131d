// Loads a subtitle stream the way the program does before a conversion
// (read every segment, index the captions, decode the first one) and stops.
// bench/run times it to separate the cost of reading from that of
// converting.
//
//   load-stream FILE
//
// Prints the caption count; exits with 1 when the stream cannot be loaded.

#include <QCoreApplication>
#include <QObject>
#include <QString>

#include <cstdio>

#include "SubtitleProcessor.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: load-stream FILE\n");
        return 2;
    }
    QObject sink;   // the processor's log goes to a signal nobody listens to
    SubtitleProcessor processor(&sink);
    processor.fileName = QString::fromLocal8Bit(argv[1]);
    QString result;
    QObject::connect(&processor, &SubtitleProcessor::loadingSubtitleFinished,
                     [&result](const QString& message) { result = message; });
    processor.readSubtitleStream();
    if (!result.isEmpty()) {
        std::fprintf(stderr, "load-stream: %s\n", qPrintable(result));
        return 1;
    }
    std::printf("%d captions\n", processor.frameCount());
    return 0;
}
