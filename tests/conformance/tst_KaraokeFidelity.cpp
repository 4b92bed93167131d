// An encoder's karaoke stream, 238 of whose 264 compositions are palette
// updates, converted to Blu-ray SUP and to VobSub: what the results show
// at every moment is compared with the BDN XML the stream was made from.
// Skips without the samples, FFmpeg or a Python with numpy and PIL.

#include <QScopeGuard>
#include <QtTest>

#include <memory>
#include <vector>

#include "CaptionDecoders.h"
#include "CommandLineRun.h"
#include "TestPaths.h"

using namespace CaptionDecoders;

class tst_KaraokeFidelity : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void statesShownAsTheSource();
};

void tst_KaraokeFidelity::initTestCase()
{
    if (!TestPaths::haveSamples())
        QSKIP("the shared samples folder is absent");
    if (!haveTool(QStringLiteral("ffmpeg")) || !haveTool(QStringLiteral("ffprobe")))
        QSKIP("ffmpeg/ffprobe not installed");
}

namespace {

// A Python 3 that has numpy and PIL, or an empty text.
QString pythonWithImaging()
{
    for (const QString& python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")})
        if (runTool(python, {QStringLiteral("-c"), QStringLiteral("import numpy, PIL")}) == 0)
            return python;
    return QString();
}

// How a comparison ended and the last lines it wrote, for a failure message:
// a run the system ended for want of memory writes nothing of its own.
QString comparisonReport(const QProcess& p, const QByteArray& output)
{
    constexpr int shownLines = 20;
    QString status;
    if (p.error() == QProcess::FailedToStart)
        status = QStringLiteral("did not start (%1)").arg(p.errorString());
    else if (p.exitStatus() == QProcess::CrashExit)
        status = QStringLiteral("killed by signal %1").arg(p.exitCode());  // the signal, on Linux
    else
        status = QStringLiteral("exit code %1").arg(p.exitCode());
    QStringList lines = QString::fromLocal8Bit(output).split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const qsizetype first = qMax<qsizetype>(0, lines.size() - shownLines);
    return QStringLiteral("fidelity.py %1; its last %2 of %3 output lines:\n%4")
        .arg(status)
        .arg(lines.size() - first)
        .arg(lines.size())
        .arg(lines.mid(first).join(QLatin1Char('\n')));
}

} // namespace

// An encoder's karaoke stream (palette updates colour the words) converted
// to Blu-ray SUP and to VobSub shows at every moment what the BDN XML it was
// made from shows: the alpha masks of FFmpeg's renderings against the PNGs,
// by the shared fidelity tool.
void tst_KaraokeFidelity::statesShownAsTheSource()
{
    const QString source = TestPaths::samples(QStringLiteral("bluray/karaoke-encoder.sup"));
    const QString reference = TestPaths::samples(QStringLiteral("bdn/karaoke/bdn.xml"));
    const QString tool = TestPaths::samples(QStringLiteral("../tools/fidelity.py"));
    if (!QFileInfo::exists(source) || !QFileInfo::exists(reference) || !QFileInfo::exists(tool))
        QSKIP("the karaoke samples or the fidelity tool are absent");
    const QString python = pythonWithImaging();
    if (python.isEmpty())
        QSKIP("no python3 with numpy and PIL");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString work = dir.path();

    // The VobSub's four colours turn pixels of alpha 128 and more visible:
    // the threshold of the alpha masks compared.
    const struct { const char* name; const char* suffix; QStringList options; } targets[] = {
        {"Blu-ray SUP", "sup", {}},
        {"VobSub", "idx", {QStringLiteral("--alpha-thr"), QStringLiteral("128")}},
    };
    std::vector<std::unique_ptr<QProcess>> runs;
    // A failed check leaves no comparison running behind it.
    const auto stopRuns = qScopeGuard([&runs]() {
        for (const auto& run : runs) {
            run->kill();
            run->waitForFinished();
        }
    });
    for (const auto& t : targets) {
        const QString target = QDir(work).filePath(QStringLiteral("out.") + QLatin1String(t.suffix));
        const CommandLineRun r = CommandLineRun::run(
            QStringList{QStringLiteral("--resolution"), QStringLiteral("keep")} + t.options
                + QStringList{QStringLiteral("-o"), target, source},
            work);
        QVERIFY2(r.finished && r.exitCode == 0, qPrintable(QString::fromLocal8Bit(r.err + r.out.right(1500))));
        // Both comparisons run side by side: each renders its stream with FFmpeg.
        // One channel, written as it comes, so that the last lines are the
        // last words of the tool (a traceback, FFmpeg's message).
        runs.push_back(std::make_unique<QProcess>());
        QProcess& p = *runs.back();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PYTHONUNBUFFERED"), QStringLiteral("1"));
        p.setProcessEnvironment(environment);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(python, {tool, reference, target});
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        QProcess& p = *runs[i];
        const bool finished = p.waitForStarted() && p.waitForFinished(-1);
        const QByteArray output = p.readAll();
        const QString report = QStringLiteral("%1: %2").arg(QLatin1String(targets[i].name), comparisonReport(p, output));
        QVERIFY2(finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(report));
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("fidelity: frames ([0-9]+), mean IoU ([0-9.]+), min IoU ([0-9.]+)"))
                .match(QString::fromLocal8Bit(output));
        QVERIFY2(m.hasMatch(), qPrintable(report));
        qInfo().noquote() << QStringLiteral("karaoke-encoder.sup to %1: %2 frames compared with the BDN XML, mean IoU %3, min IoU %4")
                                 .arg(QLatin1String(targets[i].name), m.captured(1), m.captured(2), m.captured(3));
        QVERIFY2(m.captured(2).toDouble() >= 0.99, qPrintable(report));
    }
}

QTEST_GUILESS_MAIN(tst_KaraokeFidelity)
#include "tst_KaraokeFidelity.moc"
