/*
 * Checks the help window and the HTML document that is compiled into the program as a Qt resource.
 * initTestCase registers the resource first, because document() reads its raw bytes through a
 * resource path. The shipped-document test then looks at those bytes, at the text the browser
 * makes of them, and at what an external HTML checker says about a copy on disk. The other tests
 * cover the window's flags and sizes and the static conversion from bytes to text.
 */
#include "EmbeddedResources.h"
#include "GuiTestSupport.h"
#include "HelpDialog.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

// The help window and the document it shows.
class tst_HelpDialog : public QObject
{
    Q_OBJECT

    static QByteArray document()
    {
        QFile file(QStringLiteral(":/new/resources/help.htm"));
        // A resource that cannot be opened gives an empty array, which shippedDocument rejects
        // before it looks at the content.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        GuiTestSupport::failOnQtWarnings();
        registerEmbeddedResources();
    }

    void window()
    {
        HelpDialog d(nullptr);
        QCOMPARE(d.windowTitle(), QStringLiteral("Karvel++ 1.0.0b10 Help"));
        const Qt::WindowFlags flags = d.windowFlags();
        for (Qt::WindowType hint : {Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
                                    Qt::WindowCloseButtonHint, Qt::WindowTitleHint})
            QVERIFY(flags.testFlag(hint));
        QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));

        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QCOMPARE(d.size(), QSize(785, 565));
        // A size below the minimum is raised to 785 x 565, while the later 1000 x 700 is taken as
        // asked.
        d.resize(600, 400);
        QCOMPARE(d.size(), QSize(785, 565));
        d.resize(1000, 700);
        QCOMPARE(d.size(), QSize(1000, 700));
        QTextBrowser* browser = d.findChild<QTextBrowser*>("textBrowser");
        QVERIFY(browser);
        QCOMPARE(browser->size(), d.size());
    }

    void documentText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // The explicit length 5 matters: built from the bare literal, the array would end at the
        // zero and the row would test nothing.
        QTest::newRow("cut at the first zero") << QByteArray("ab\0cd", 5) << QStringLiteral("ab");
        QTest::newRow("zero first") << QByteArray("\0ab", 3) << QString();
        QTest::newRow("no zero") << QByteArray("<p>x</p>") << QStringLiteral("<p>x</p>");
        QByteArray high;
        QString latin1;
        // Each byte stands for the code point of the same value, for example 0xe9 for U+00E9. The
        // counter is an int so that it can pass 0x7f and end after 0xff.
        for (int b = 0x80; b <= 0xff; ++b) {
            high.append(char(b));
            latin1.append(QChar(b));
        }
        QTest::newRow("bytes 0x80 to 0xff") << high << latin1;
    }

    void documentText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(HelpDialog::documentText(bytes), text);
    }

    // The shipped document: its chapters reach the browser, it is Latin-1
    // as it says, and an HTML checker finds nothing to report.
    void shippedDocument()
    {
        const QByteArray bytes = document();
        QVERIFY(!bytes.isEmpty());
        QVERIFY(!bytes.contains('\0'));
        QVERIFY(QString::fromLatin1(bytes).contains(
            QRegularExpression(QStringLiteral("<meta[^>]*charset=ISO-8859-1"), QRegularExpression::CaseInsensitiveOption)));
        // In UTF-8, U+0080 to U+00FF take two bytes: 0xc2 or 0xc3, then 0x80 to 0xbf. An e with an
        // acute accent would show up as 0xc3 0xa9. The uchar casts keep the comparisons right
        // where char is signed.
        for (qsizetype i = 0; i + 1 < bytes.size(); ++i) {
            const uchar b = uchar(bytes[i]);
            const uchar next = uchar(bytes[i + 1]);
            QVERIFY2(!((b == 0xc2 || b == 0xc3) && next >= 0x80 && next <= 0xbf),
                     qPrintable(QStringLiteral("UTF-8 sequence at byte %1").arg(i)));
        }

        HelpDialog d(nullptr);
        const QString text = d.findChild<QTextBrowser*>("textBrowser")->toPlainText();
        QVERIFY(text.startsWith(QLatin1String("Karvel++ 1.0.0b10")));
        for (const char* heading : {"Introduction", "Using the window", "Colour palettes", "Conversion concepts",
                                    "The dialogs", "File formats", "The command line", "Hints",
                                    "Source code, disclaimer and history"})
            QVERIFY2(text.contains(QLatin1String(heading)), heading);

        // The table of contents leads to its chapters.
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTextBrowser* browser = d.findChild<QTextBrowser*>("textBrowser");
        QTest::failOnWarning(QRegularExpression(QStringLiteral("QTextBrowser")));
        // The view has to start at the top, or the positive value after the jump would not prove
        // that it scrolled.
        QCOMPARE(browser->verticalScrollBar()->value(), 0);
        browser->setSource(QUrl(QStringLiteral("#commandline")));
        QVERIFY(browser->verticalScrollBar()->value() > 0);
        QVERIFY(browser->toPlainText().contains(QLatin1String("The command line")));

        const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
        // QSKIP leaves the function here, after the checks that need no external tool.
        if (xmllint.isEmpty())
            QSKIP("xmllint is not installed: the HTML check is skipped");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile copy(dir.filePath("help.htm"));
        QVERIFY(copy.open(QIODevice::WriteOnly));
        QCOMPARE(copy.write(bytes), qint64(bytes.size()));
        // Closing flushes the copy to disk before xmllint opens it by name.
        copy.close();
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(xmllint, {QStringLiteral("--html"), QStringLiteral("--noout"), copy.fileName()});
        QVERIFY(check.waitForFinished(60000));
        const QString report = QString::fromLocal8Bit(check.readAll());
        // Compared before the exit code, so that a failure shows the checker's own messages.
        QVERIFY2(report.isEmpty(), qPrintable(report));
        QCOMPARE(check.exitCode(), 0);
    }
};

QTEST_MAIN(tst_HelpDialog)
#include "tst_HelpDialog.moc"
