// Feeds arbitrary option lists to the whole command-line driver: parsing,
// the usage text and the checks of every option value. The input is split
// into arguments at NUL bytes; a target and a source that does not exist are
// appended, so a run never gets past the options to any file. The driver's
// lines go to /dev/null.

#include "CommandLineDriver.h"

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FILE* sink = std::fopen("/dev/null", "w");
    static QTemporaryDir dir;
    if (!sink || !dir.isValid())
        std::abort();

    QStringList arguments{QStringLiteral("karvel")};
    const char* p = reinterpret_cast<const char*>(data);
    const char* end = p + size;
    while (p <= end && arguments.size() < 64) {
        const char* q = p;
        while (q < end && *q != '\0')
            ++q;
        const QString word = QString::fromUtf8(p, int(q - p));
        // The settings file lives in the working directory: keep it out.
        if (word != QLatin1String("--load-settings"))
            arguments.append(word);
        p = q + 1;
    }
    arguments << QStringLiteral("-o") << dir.filePath(QStringLiteral("out.sub"))
              << dir.filePath(QStringLiteral("gone.sup"));

    CommandLineDriver driver(sink, sink);
    driver.parse(arguments);
    const int code = driver.run();
    // The source never exists, so no run can succeed.
    if (code == 0)
        std::abort();
    return 0;
}
