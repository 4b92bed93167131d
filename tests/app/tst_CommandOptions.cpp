/*
 * Passes argument lists to CommandLineDriver within the test process and checks what its
 * CommandOptions recorded: recognised options, positional words, unknown words and options lacking
 * a value. Further tests cover the warning text built from these lists and the decision to hand a
 * single file over to the window. The first word of a list is the program name, as in argv, and is
 * not treated as an argument. Test functions create their own drivers, so no parse result passes
 * from one to another.
 */
#include "CommandLineDriver.h"
#include "CommandOptions.h"

#include <QTemporaryDir>
#include <QFile>
#include <QtTest>

// The option parser with the program's own option table.
class tst_CommandOptions : public QObject
{
    Q_OBJECT

private:
    // "name=value" for every recognised option, in the order given.
    static QString describe(const CommandOptions& options)
    {
        // An option without a value yields an empty string, so a flag appears as "verbatim=".
        // Names come out in the parser's own form, which is "o" for --output and "h" for --help.
        QStringList parts;
        for (const QString& name : options.parameters())
            parts << name + QLatin1Char('=') + options.value(name).toString();
        return parts.join(QLatin1Char(';'));
    }

private slots:
    // A row describes the complete result: whatever is not expected in a column must be absent
    // from it, so a word can't be counted in two places unnoticed.
    void parsing_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("options");
        QTest::addColumn<QStringList>("positional");
        QTest::addColumn<QStringList>("unrecognized");
        QTest::addColumn<QStringList>("missing");

        const QStringList none;
        const QStringList in{"in.sup"};
        QTest::newRow("value after blank") << QStringList{"--delay", "200", "in.sup"} << "delay=200" << in << none << none;
        // The word after an option that takes a value is consumed whatever it looks like. On its
        // own the same -500 is an unknown word, as the row "single dash number" shows.
        QTest::newRow("negative value") << QStringList{"--delay", "-500", "in.sup"} << "delay=-500" << in << none << none;
        QTest::newRow("value looks like option") << QStringList{"--output", "--verbatim", "in.sup"} << "o=--verbatim" << in << none << none;
        // Taken as the value of --output, the double dash loses its meaning as the end of the
        // options, and in.sup is still parsed normally.
        QTest::newRow("value is double dash") << QStringList{"--output", "--", "in.sup"} << "o=--" << in << none << none;
        QTest::newRow("value after equals") << QStringList{"--delay=200", "in.sup"} << "delay=200" << in << none << none;
        // The split is at the first equals sign: the name is "output" and the value "a=b.sub".
        QTest::newRow("value with equals inside") << QStringList{"--output=a=b.sub", "in.sup"} << "o=a=b.sub" << in << none << none;
        // An equals sign with nothing after it gives an empty value, which counts as given; only a
        // missing next word, as in "value missing at end", is reported as missing.
        QTest::newRow("empty value after equals") << QStringList{"--delay=", "in.sup"} << "delay=" << in << none << none;
        QTest::newRow("flag") << QStringList{"--verbatim", "in.sup"} << "verbatim=" << in << none << none;
        // A flag accepts no value, so the whole word is unknown and the flag itself is not set.
        QTest::newRow("flag with value") << QStringList{"--verbatim=1", "in.sup"} << "" << in << QStringList{"--verbatim=1"} << none;
        // The double dash itself disappears; --verbatim and -x after it are plain positional
        // words, neither options nor unknown.
        QTest::newRow("double dash ends options") << QStringList{"--swap", "--", "--verbatim", "-x"} << "swap=" << QStringList{"--verbatim", "-x"} << none << none;
        QTest::newRow("lone dash is positional") << QStringList{"-"} << "" << QStringList{"-"} << none << none;
        QTest::newRow("options after positional") << QStringList{"in.sup", "--swap"} << "swap=" << in << none << none;
        QTest::newRow("-h") << QStringList{"-h"} << "h=" << none << none << none;
        QTest::newRow("--h") << QStringList{"--h"} << "h=" << none << none << none;
        QTest::newRow("--help") << QStringList{"--help"} << "h=" << none << none << none;
        QTest::newRow("-o rewritten") << QStringList{"-o", "out.sub", "in.sup"} << "o=out.sub" << in << none << none;
        QTest::newRow("--o") << QStringList{"--o", "out.sub", "in.sup"} << "o=out.sub" << in << none << none;
        QTest::newRow("--output") << QStringList{"--output", "out.sub", "in.sup"} << "o=out.sub" << in << none << none;
        QTest::newRow("-o glued to value") << QStringList{"-oout.sub", "in.sup"} << "" << in << QStringList{"-oout.sub"} << none;
        QTest::newRow("single dash letter") << QStringList{"-x", "in.sup"} << "" << in << QStringList{"-x"} << none;
        QTest::newRow("single dash number") << QStringList{"-500", "in.sup"} << "" << in << QStringList{"-500"} << none;
        QTest::newRow("single dash file") << QStringList{"-a.sup"} << "" << none << QStringList{"-a.sup"} << none;
        // Since -delay is not recognised, it does not consume the next word, and "5" ends up among
        // the positional ones.
        QTest::newRow("single dash long name") << QStringList{"-help", "-delay", "5"} << "" << QStringList{"5"} << QStringList{"-help", "-delay"} << none;
        QTest::newRow("triple dash") << QStringList{"---swap", "in.sup"} << "" << in << QStringList{"---swap"} << none;
        QTest::newRow("unknown long") << QStringList{"--bogus", "in.sup", "--bogus2=3"} << "" << in << QStringList{"--bogus", "--bogus2=3"} << none;
        QTest::newRow("name case matters") << QStringList{"--Delay", "5", "in.sup"} << "" << QStringList{"5", "in.sup"} << QStringList{"--Delay"} << none;
        QTest::newRow("repeated keeps last") << QStringList{"--delay", "1", "--delay", "2", "in.sup"} << "delay=2" << in << none << none;
        // Both spellings lead to one entry, so the later b.sub replaces a.sub rather than standing
        // beside it.
        QTest::newRow("alias and name share value") << QStringList{"--output", "a.sub", "--o", "b.sub", "in.sup"} << "o=b.sub" << in << none << none;
        // The two ratio options exclude each other: giving one removes the other, so at most one
        // of them remains and the last one wins.
        QTest::newRow("group: in last") << QStringList{"--move-out-ratio", "2", "--move-in-ratio", "2.35", "in.sup"} << "move-in-ratio=2.35" << in << none << none;
        QTest::newRow("group: out last") << QStringList{"--move-in-ratio", "2.35", "--move-out-ratio", "2", "in.sup"} << "move-out-ratio=2" << in << none << none;
        // Only the rival ratio is dropped. The offset given in between stays, and it now comes
        // first because the surviving ratio was given after it.
        QTest::newRow("group: others stay") << QStringList{"--move-in-ratio", "2.35", "--move-y-offset", "5", "--move-out-ratio", "2"} << "move-y-offset=5;move-out-ratio=2" << none << none << none;
        // An option lacking its value is listed as missing and is not among the recognised
        // options, so it can't be mistaken for one with an empty value.
        QTest::newRow("value missing at end") << QStringList{"in.sup", "--delay"} << "" << in << none << QStringList{"--delay"};
        QTest::newRow("value missing, alias") << QStringList{"in.sup", "--output"} << "" << in << none << QStringList{"--output"};
        QTest::newRow("value missing after others") << QStringList{"--swap", "--bogus", "in.sup", "--delay"} << "swap=" << in << QStringList{"--bogus"} << QStringList{"--delay"};
    }

    void parsing()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, options);
        QFETCH(QStringList, positional);
        QFETCH(QStringList, unrecognized);
        QFETCH(QStringList, missing);

        CommandLineDriver driver;
        // The program name is given with its path to show that it does not turn up among the
        // positional words.
        driver.parse(QStringList{"/usr/bin/karvel"} + arguments);
        const CommandOptions& parsed = driver.commandOptions();
        QCOMPARE(describe(parsed), options);
        QCOMPARE(parsed.positional(), positional);
        QCOMPARE(parsed.unrecognized(), unrecognized);
        QCOMPARE(parsed.missingParameters(), missing);
    }

    void countsRepeats()
    {
        CommandLineDriver driver;
        // Repeats are counted even where only one value is kept. --help, --h and -h add up to 3
        // for one option, and count() gives that total for "h" as well as for "help".
        driver.parse({"karvel", "--swap", "--delay", "1", "--swap", "--help", "--h", "-h", "in.sup"});
        QCOMPARE(driver.commandOptions().count("swap"), 2);
        QCOMPARE(driver.commandOptions().count("delay"), 1);
        QCOMPARE(driver.commandOptions().count("h"), 3);
        QCOMPARE(driver.commandOptions().count("help"), 3);
        QCOMPARE(driver.commandOptions().count("verbatim"), 0);
        // An option that was not given yields an invalid QVariant, which differs from an empty
        // value.
        QVERIFY(!driver.commandOptions().value("verbatim").isValid());
    }

    void reparseStartsAfresh()
    {
        CommandLineDriver driver;
        driver.parse({"karvel", "--swap", "--bogus", "a", "b"});
        // The same driver parses again: the flag, the unknown word and the positional "a" and "b"
        // of the first call must all be gone.
        driver.parse({"karvel", "in.sup"});
        QCOMPARE(driver.commandOptions().count("swap"), 0);
        QVERIFY(driver.commandOptions().parameters().isEmpty());
        QVERIFY(driver.commandOptions().unrecognized().isEmpty());
        QCOMPARE(driver.commandOptions().positional(), QStringList{"in.sup"});
    }

    void onlyFirstDashOIsRewritten()
    {
        // The first "-o" becomes "--output"; a later one is just the
        // one-letter spelling of the same option, and the last value wins.
        CommandLineDriver driver;
        driver.parse({"karvel", "-o", "a.sub", "-o", "b.sub", "in.sup"});
        QCOMPARE(driver.commandOptions().value("o").toString(), QString("b.sub"));
        QCOMPARE(driver.commandOptions().count("o"), 2);
    }

    void warnings_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("warning");

        QTest::newRow("none") << QStringList{"--swap", "in.sup"} << "";
        QTest::newRow("unknown") << QStringList{"--bogus", "in.sup"} << "karvel: unrecognized parameters: --bogus\n";
        // Unknown words share one line, separated by blanks, in the order given.
        QTest::newRow("two unknown") << QStringList{"--bogus", "-x", "in.sup"} << "karvel: unrecognized parameters: --bogus -x\n";
        QTest::newRow("missing value") << QStringList{"in.sup", "--delay"} << "karvel: --delay requires a parameter\n";
        // Each kind of problem has its own line, with the unknown words first.
        QTest::newRow("both") << QStringList{"-x", "in.sup", "--delay"}
                              << "karvel: unrecognized parameters: -x\nkarvel: --delay requires a parameter\n";
    }

    void warnings()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, warning);

        CommandLineDriver driver;
        // The warnings start with "karvel", so the folder part of the program path must have been
        // cut off.
        driver.parse(QStringList{"/opt/bin/karvel"} + arguments);
        QString text;
        QTextStream stream(&text);
        // The return value tells whether anything was written, so it must be false exactly when
        // the text stays empty.
        QCOMPARE(driver.commandOptions().showUnrecognizedWarning(stream), !warning.isEmpty());
        QCOMPARE(text, warning);
    }

    // Hand-over needs one existing file and no option, known or not; a double dash before the file
    // does no harm.
    void windowHandOver_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("handOver");

        QTest::newRow("existing file") << QStringList{"@file"} << true;
        QTest::newRow("missing file") << QStringList{"missing.sup"} << false;
        QTest::newRow("with option") << QStringList{"--swap", "@file"} << false;
        QTest::newRow("with help") << QStringList{"--help", "@file"} << false;
        QTest::newRow("with unknown") << QStringList{"--bogus", "@file"} << false;
        // The incomplete option counts too, although it is never recorded as recognised.
        QTest::newRow("with missing value") << QStringList{"@file", "--delay"} << false;
        QTest::newRow("two files") << QStringList{"@file", "@file"} << false;
        QTest::newRow("after double dash") << QStringList{"--", "@file"} << true;
    }

    void windowHandOver()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, handOver);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath("movie.sup");
        QFile f(file);
        // Creating the file is enough: the rows that expect true do so with an empty one, so the
        // decision does not depend on content.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // The rows hold a placeholder because the folder is created anew for each of them, after
        // the table has been built.
        arguments.replaceInStrings("@file", file);

        CommandLineDriver driver;
        // parse() itself returns the decision, and windowFile() must agree with it: the full path
        // after true, an empty string after false.
        QCOMPARE(driver.parse(QStringList{"karvel"} + arguments), handOver);
        QCOMPARE(driver.windowFile(), handOver ? file : QString());
    }
};

// Parsing needs no window system, so an application object without the GUI part is enough, even
// for the hand-over test, which opens no window.
QTEST_GUILESS_MAIN(tst_CommandOptions)
#include "tst_CommandOptions.moc"
