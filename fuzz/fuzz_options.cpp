// Feeds arbitrary argument lists to the command-line parser with the
// program's option table. The input is split into arguments at NUL bytes.

#include "CommandLineDriver.h"
#include "CommandOptions.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CommandLineDriver driver;

    QStringList arguments{QStringLiteral("karvel")};
    const char* p = reinterpret_cast<const char*>(data);
    const char* end = p + size;
    while (p <= end && arguments.size() < 256) {
        const char* q = p;
        while (q < end && *q != '\0')
            ++q;
        arguments.append(QString::fromUtf8(p, int(q - p)));
        p = q + 1;
    }

    driver.parse(arguments);
    const CommandOptions& options = driver.commandOptions();

    // What the parser reports must agree with itself.
    for (const QString& name : options.parameters()) {
        if (options.count(name) <= 0 || !options.value(name).isValid())
            std::abort();
    }
    if (options.count(QStringLiteral("move-in-ratio")) > 0 && options.count(QStringLiteral("move-out-ratio")) > 0)
        std::abort();
    const qsizetype words = options.positional().size() + options.unrecognized().size()
                            + options.missingParameters().size();
    if (words > arguments.size())
        std::abort();

    QString text;
    QTextStream stream(&text);
    const bool warned = options.showUnrecognizedWarning(stream);
    if (warned != (!options.unrecognized().isEmpty() || !options.missingParameters().isEmpty()))
        std::abort();
    return 0;
}
