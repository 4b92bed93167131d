/*
 * Drives a real ProgressDialog through its public setters, its child widgets and simulated input,
 * and checks the outcome on the widgets and on the cancelRequested signal. Each test builds its
 * own dialog, so no state passes from one to the next. The closing tests attach a signal spy
 * before the dialog is shown, wait until the window is exposed, close it by one route and then
 * count the signals. A user's close must give one signal, while setVisible(false) must give none.
 */
#include "GuiTestSupport.h"
#include "ProgressDialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// The dialog that shows a running job: what it shows, and that every way
// of closing it asks for a cancel exactly once while the processor's own
// hiding asks for nothing.
class tst_ProgressDialog : public QObject
{
    Q_OBJECT

    struct Parts {
        QLabel* label;
        QProgressBar* bar;
        QPushButton* button;
    };
    // Finds the widgets by object name. findChild returns null for a name it doesn't find, which
    // form() checks first; the other tests use the pointers unchecked. The widgets belong to the
    // dialog, so a Parts value must not outlive it.
    static Parts parts(ProgressDialog& dialog)
    {
        return {dialog.findChild<QLabel*>(QStringLiteral("label")),
                dialog.findChild<QProgressBar*>(QStringLiteral("progressBar")),
                dialog.findChild<QPushButton*>(QStringLiteral("pushButton"))};
    }

private slots:
    void initTestCase() { GuiTestSupport::failOnQtWarnings(); }

    void form()
    {
        ProgressDialog dialog;
        const Parts p = parts(dialog);
        QVERIFY(p.label && p.bar && p.button);
        QCOMPARE(dialog.windowTitle(), QString("Loading"));
        QCOMPARE(p.label->text(), QString("Exporting SUB/IDX"));
        QCOMPARE(p.label->font().family(), QString("Tahoma"));
        QCOMPARE(p.label->alignment(), Qt::AlignCenter);
        QCOMPARE(p.bar->value(), 0);
        QCOMPARE(p.bar->minimum(), 0);
        QCOMPARE(p.bar->maximum(), 100);
        QCOMPARE(p.bar->alignment(), Qt::AlignCenter);
        QCOMPARE(p.button->text(), QString("Cancel"));
        QVERIFY(p.button->isDefault());
        QVERIFY(dialog.isModal());
        QVERIFY(dialog.isHidden());

        // A title bar and nothing else.
        const Qt::WindowFlags flags = dialog.windowFlags();
        // The window type and the hints share one set of bits, so the type is masked out before it
        // is compared.
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(flags & Qt::WindowTitleHint);
        // This hint switches off the platform's default decorations; without it, the absence of
        // the buttons below would not be settled by the flags alone.
        QVERIFY(flags & Qt::CustomizeWindowHint);
        QVERIFY(!(flags & Qt::WindowCloseButtonHint));
        QVERIFY(!(flags & Qt::WindowSystemMenuHint));
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

        // The layout fixes the size; it cannot be resized.
        QCOMPARE(dialog.layout()->sizeConstraint(), QLayout::SetFixedSize);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Compared only after the window is exposed, because the layout applies its size
        // constraint when it is activated, which showing the dialog brings about.
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        const QSize before = dialog.size();
        dialog.resize(before + QSize(100, 100));
        QCOMPARE(dialog.size(), before);
    }

    void showsWhatArrives()
    {
        ProgressDialog dialog;
        const Parts p = parts(dialog);
        dialog.setText(QStringLiteral("Loading subtitle stream"));
        dialog.setCurrentValue(40);
        QCOMPARE(p.label->text(), QString("Loading subtitle stream"));
        QCOMPARE(p.bar->value(), 40);
        // The bar's default format is the percentage of its range: 40 in 0 to 100 reads "40%".
        QCOMPARE(p.bar->text(), QString("40%"));
        // Text and values alone must not bring the dialog up; that stays with whoever calls
        // setVisible.
        QVERIFY(dialog.isHidden());
    }

    void cancel_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel button") << "button";
        QTest::newRow("Escape") << "escape";
        QTest::newRow("close request") << "close";
    }

    void cancel()
    {
        QFETCH(QString, how);
        ProgressDialog dialog;
        const Parts p = parts(dialog);
        QSignalSpy cancels(&dialog, &ProgressDialog::cancelRequested);
        dialog.setVisible(true);
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        // Escape goes to the button, which leaves the key to its parent dialog, as it does when
        // the focused button gets it from a user.
        if (how == "button")
            QTest::mouseClick(p.button, Qt::LeftButton);
        else if (how == "escape")
            QTest::keyClick(p.button, Qt::Key_Escape);
        else
            QVERIFY(dialog.close());
        QVERIFY(dialog.isHidden());
        QCOMPARE(cancels.count(), 1);

        // The job goes on: its values reach the hidden bar and show nothing.
        dialog.setCurrentValue(70);
        QCOMPARE(p.bar->value(), 70);
        QVERIFY(dialog.isHidden());

        // The next job shows it again with its own title and text.
        dialog.setWindowTitle(QStringLiteral("Exporting"));
        dialog.setText(QStringLiteral("Exporting SUP(BD)"));
        dialog.setCurrentValue(0);
        dialog.setVisible(true);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.windowTitle(), QString("Exporting"));
        QCOMPARE(p.label->text(), QString("Exporting SUP(BD)"));
        // Still the one request from before: showing the dialog again must neither repeat it nor
        // add another.
        QCOMPARE(cancels.count(), 1);
    }

    void hiddenByTheJobAsksForNothing()
    {
        ProgressDialog dialog;
        QSignalSpy cancels(&dialog, &ProgressDialog::cancelRequested);
        dialog.setVisible(true);
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.setVisible(false);
        QVERIFY(dialog.isHidden());
        QCOMPARE(cancels.count(), 0);
    }
};

QTEST_MAIN(tst_ProgressDialog)
#include "tst_ProgressDialog.moc"
