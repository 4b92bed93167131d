/*
 * Shows the conversion and export dialogs, saves a picture of each and checks the picture's size
 * and that it holds several colours. initTestCase writes the fixtures both tests load. Each test
 * sets its options on the processor before it builds the dialog from it.
 */
#include "ConversionDialog.h"
#include "ExportDialog.h"

#include "DialogTestSupport.h"
#include "GuiTestSupport.h"
#include "LoadedProcessor.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QtTest>

// Pictures of the two dialogs as a user meets them, for a look by eye.
class tst_DialogGallery : public QObject
{
    Q_OBJECT

    DialogTestSupport::FixtureFolder folder;

    static void check(QWidget* dialog, const QString& name)
    {
        // A failed QVERIFY or QCOMPARE returns from this helper only: the test is marked as
        // failed, but its caller runs on.
        QVERIFY(GuiTestSupport::showActive(dialog));
        const QImage picture = GuiTestSupport::saveScreenshot(dialog, name);
        QCOMPARE(picture.size(), dialog->size());
        QVERIFY(GuiTestSupport::hasSeveralColours(picture));
    }

private slots:
    void initTestCase()
    {
        GuiTestSupport::failOnQtWarnings();
        const QString error = folder.make();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void conversionDialog()
    {
        LoadedProcessor p(folder.filePath("conversion.ini"));
        QCOMPARE(p.load(folder.fixtures.bdSup), QString());
        p.processor->convertResolution = true;
        p.processor->resolutionTrg = Hd1080;
        ConversionDialog dialog(nullptr, p.processor.get(), p.settings.get());
        // Focus takes effect in an active window, so the dialog is shown before the field is
        // filled.
        QVERIFY(GuiTestSupport::showActive(&dialog));
        QLineEdit* delay = dialog.findChild<QLineEdit*>("delayLineEdit");
        QVERIFY(delay);
        delay->setFocus();
        // With all the text selected, the first key replaces the old value.
        delay->selectAll();
        QTest::keyClicks(delay, "25.5");   // off the frame grid: yellow
        check(&dialog, QStringLiteral("conversion-dialog"));
    }

    void exportDialog()
    {
        LoadedProcessor p(folder.filePath("export.ini"));
        QCOMPARE(p.load(folder.fixtures.xml), QString());
        p.processor->outputMode = SubIdx;
        ExportDialog dialog(nullptr, folder.filePath("captions_exp.idx"), p.processor.get());
        check(&dialog, QStringLiteral("export-dialog"));
    }
};

QTEST_MAIN(tst_DialogGallery)
#include "tst_DialogGallery.moc"
