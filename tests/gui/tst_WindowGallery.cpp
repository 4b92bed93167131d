#include "GuiTestSupport.h"
#include "Karvel.h"
#include "ProgressDialog.h"

#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QtTest>

// Pictures of the windows for review: each is saved as a PNG (see
// GuiTestSupport::saveScreenshot) and only checked for its size and for
// holding more than one colour.
class tst_WindowGallery : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString saved;

    static void shoot(QWidget* widget, const QString& name)
    {
        const QImage picture = GuiTestSupport::saveScreenshot(widget, name);
        QCOMPARE(picture.size(), widget->size() * widget->devicePixelRatio());
        QVERIFY2(GuiTestSupport::hasSeveralColours(picture), qPrintable(name));
    }

private slots:
    void initTestCase()
    {
        GuiTestSupport::failOnQtWarnings();
        saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
    }
    void cleanupTestCase() { QDir::setCurrent(saved); }

    void mainWindow()
    {
        Karvel window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(784, 560));
        shoot(&window, QStringLiteral("main-window"));

        QMenu* file = window.findChild<QMenu*>(QStringLiteral("menu_File"));
        QVERIFY(file);
        const QMenuBar* bar = window.menuBar();
        file->popup(bar->mapToGlobal(bar->actionGeometry(file->menuAction()).bottomLeft()));
        QVERIFY(QTest::qWaitForWindowExposed(file));
        shoot(file, QStringLiteral("main-window-file-menu"));
        file->close();
    }

    void progressDialog()
    {
        ProgressDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Loading"));
        dialog.setText(QStringLiteral("Loading subtitle stream"));
        dialog.setCurrentValue(40);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        shoot(&dialog, QStringLiteral("progress-dialog"));
    }
};

QTEST_MAIN(tst_WindowGallery)
#include "tst_WindowGallery.moc"
