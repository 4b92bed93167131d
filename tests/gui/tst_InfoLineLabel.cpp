// The label of the caption info lines: a line too long for the label
// breaks between two fields only, and the label asks for the height of the
// lines it shows.

#include "InfoLineLabel.h"

#include <QFontMetrics>
#include <QtTest>

#include <algorithm>

class tst_InfoLineLabel : public QObject
{
    Q_OBJECT

private slots:
    void wrapsBetweenFields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("widest");  // the text area is as wide as this text
        QTest::addColumn<QStringList>("lines");
        const QString three = "a: 1    bb: 22    ccc: 333";
        QTest::newRow("the whole line fits") << three << three << QStringList{three};
        QTest::newRow("two fields, then one") << three << "a: 1    bb: 22" << QStringList{"a: 1    bb: 22", "ccc: 333"};
        QTest::newRow("too narrow for two fields")
            << three << "a: 1    bb: 2" << QStringList{"a: 1", "bb: 22", "ccc: 333"};
        // A field wider than the label stays whole.
        QTest::newRow("narrower than a field") << three << "ccc: 3" << QStringList{"a: 1", "bb: 22", "ccc: 333"};
        QTest::newRow("single blanks do not break") << "screen size: 720x576" << "screen" << QStringList{"screen size: 720x576"};
        QTest::newRow("empty") << "" << "x" << QStringList();
    }

    void wrapsBetweenFields()
    {
        QFETCH(QString, text);
        QFETCH(QString, widest);
        QFETCH(QStringList, lines);
        InfoLineLabel label;
        label.setText(text);
        const QFontMetrics metrics(label.font());
        const int width = metrics.horizontalAdvance(widest);
        QCOMPARE(label.wrappedLines(width), lines);
        QCOMPARE(label.text(), text);

        // Frame and margin count on top of the text area.
        label.setFrameShape(QFrame::Box);
        label.setMargin(3);
        label.resize(100, 100);
        const int chromeWidth = label.width() - label.contentsRect().width() + 6;
        const int chromeHeight = label.height() - label.contentsRect().height() + 6;
        QCOMPARE(label.wrappedLines(width), lines);
        QVERIFY(label.hasHeightForWidth());
        const int shown = std::max(int(lines.size()), 1);
        QCOMPARE(label.heightForWidth(width + chromeWidth),
                 shown * metrics.lineSpacing() - metrics.leading() + chromeHeight);
        label.resize(width + chromeWidth, label.heightForWidth(width + chromeWidth));
        QCOMPARE(label.shownLines(), lines);
        QCOMPARE(label.sizeHint(), QSize(metrics.horizontalAdvance(text) + chromeWidth,
                                         metrics.lineSpacing() - metrics.leading() + chromeHeight));
    }
};

QTEST_MAIN(tst_InfoLineLabel)
#include "tst_InfoLineLabel.moc"
