#include "Karvel.h"

#include "CommandLineDriver.h"
#include "Constants.h"
#include "EmbeddedResources.h"
#include "ProgressDialog.h"
#include "SettingsFile.h"
#include "SubtitleProcessor.h"

#include "ui_Karvel.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIntValidator>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QUrl>

#include <utility>

namespace {

QIntValidator* thresholdValidator(QObject* parent)
{
    auto* validator = new QIntValidator(0, 255, parent);
    validator->setLocale(QLocale::c());
    return validator;
}

} // namespace

Karvel::Karvel()
    : QMainWindow(nullptr), ui(std::make_unique<Ui::Karvel>())
{
    // The resources live in a static library: register them before the
    // form asks for the icon.
    registerEmbeddedResources();
    ui->setupUi(this);

    alphaThresholdValidator = thresholdValidator(this);
    medLowThresholdValidator = thresholdValidator(this);
    hiMedThresholdValidator = thresholdValidator(this);
    subtitleNumberValidator = new QIntValidator(1, 1, this);
    subtitleNumberValidator->setLocale(QLocale::c());

    loadFilter = tr("All Files (*.*);;Subtitle Files (*.idx *.ifo *.sub *.sup *.xml)");
    ifoFilter = tr("IFO File (*.ifo)");
    selectedLoadFilter = tr("Subtitle Files (*.idx *.ifo *.sub *.sup *.xml)");
}

Karvel::~Karvel() = default;

void Karvel::loadSettings()
{
    settings = SettingsFile::open();

    const int w = settings->value(QStringLiteral("frameWidth"), 784).toInt();
    const int h = settings->value(QStringLiteral("frameHeight"), 560).toInt();
    int cx = 0;
    int cy = 0;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->geometry();
        cx = (r.left() + r.right()) / 2;
        cy = (r.top() + r.bottom()) / 2;
    }
    const int x = settings->value(QStringLiteral("framePosX"), cx - w / 2).toInt();
    const int y = settings->value(QStringLiteral("framePosY"), cy - h / 2).toInt();
    setGeometry(x, y, w, h);

    colorPath = settings->value(QStringLiteral("colorPath"), QString()).toString();
    if (!openCommandLineFile)
        loadPath = settings->value(QStringLiteral("loadPath"), QString()).toString();
}

QString Karvel::warningSummaryText()
{
    return processor ? CommandLineDriver::warningSummaryText(*processor) : QString();
}

void Karvel::changeWindowTitle(const QString& title)
{
    setWindowTitle(title);
}

void Karvel::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // A window restored after being minimised is shown again: set up once.
    if (started)
        return;
    started = true;
    loadSettings();
    init();
    if (openCommandLineFile && !loadPath.isEmpty() && !QFileInfo::exists(loadPath))
        QMessageBox::warning(this, tr("File not found!"),
                             tr("File '%1' does not exist\n").arg(QDir::toNativeSeparators(loadPath)));
}

void Karvel::init()
{
    okPalette = ui->subtitleNumberComboBox->palette();
    errorPalette = QPalette();
    errorPalette.setBrush(QPalette::All, QPalette::Base, QBrush(QColor(225, 172, 172)));

    setWindowTitle(programTitle);

    QFont logFont(QStringLiteral("Monospace"), 9);
    logFont.setStyleHint(QFont::TypeWriter);
    ui->consoleOutput->setFont(logFont);

    print(programTitle + QStringLiteral(" - a converter from Blu-Ray/HD-DVD SUP to DVD SUB/IDX and more\n"));
    print(QStringLiteral("Written by the %1 developers\n").arg(programName));
    print(QStringLiteral("Questions and bug reports: the %1 issue tracker\n\n").arg(programName));

    processor = std::make_unique<SubtitleProcessor>(this, settings.get());

    rebuildRecentFilesMenu();
    fillComboBoxes();

    // Before any toggled() connection exists, so no handler runs.
    ui->action_Verbatim_Output->setChecked(processor->verbatim);
    ui->action_Fix_invisible_frames->setChecked(processor->fixZeroAlpha);

    connect(ui->action_Exit, &QAction::triggered, this, &QWidget::close);

    progressDialog = new ProgressDialog(this);
    connectProcessorSignals();
}

void Karvel::fillComboBoxes()
{
    QComboBox* alpha = ui->alphaThresholdComboBox;
    QComboBox* medLow = ui->medLowThresholdComboBox;
    QComboBox* hiMed = ui->hiMedThresholdComboBox;
    const QSignalBlocker blockAlpha(alpha);
    const QSignalBlocker blockMedLow(medLow);
    const QSignalBlocker blockHiMed(hiMed);
    const QSignalBlocker blockOutput(ui->outputFormatComboBox);
    const QSignalBlocker blockFilter(ui->filterComboBox);
    const QSignalBlocker blockPalette(ui->paletteComboBox);

    // An item's index is its value.
    QStringList values;
    for (int i = 0; i <= 255; ++i)
        values.append(QString::number(i));
    for (QComboBox* combo : {alpha, medLow, hiMed}) {
        combo->clear();
        combo->addItems(values);
    }

    const QVector<int> luminance = processor->luminanceThresholdCopy();
    alpha->setCurrentIndex(processor->alphaThreshold);
    hiMed->setCurrentIndex(luminance.value(0));
    medLow->setCurrentIndex(luminance.value(1));
    ui->outputFormatComboBox->setCurrentIndex(processor->outputMode);
    ui->filterComboBox->setCurrentIndex(processor->scalingFilter);
    ui->paletteComboBox->setCurrentIndex(processor->paletteMode);

    alpha->setValidator(alphaThresholdValidator);
    medLow->setValidator(medLowThresholdValidator);
    hiMed->setValidator(hiMedThresholdValidator);
}

void Karvel::rebuildRecentFilesMenu()
{
    QMenu* menu = ui->menu_Recent_Files;
    menu->setEnabled(false);
    // Released later, never at once: the rebuild may run inside the
    // triggered() of one of these actions.
    const QList<QAction*> old = menu->actions();
    for (QAction* action : old) {
        menu->removeAction(action);
        action->deleteLater();
    }
    if (processor->recentFiles.isEmpty())
        return;
    for (const QString& path : std::as_const(processor->recentFiles)) {
        QString text = QDir::toNativeSeparators(path);
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* action = menu->addAction(text);
        action->setData(path);
        connect(action, &QAction::triggered, this, &Karvel::onRecentItemClicked);
    }
    menu->setEnabled(true);
}

void Karvel::onRecentItemClicked()
{
    const QPointer<QAction> action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    const QString path = action->data().toString();
    if (QFileInfo::exists(path))
        return;

    QMessageBox question(QMessageBox::Warning, tr("Error!"), tr("This file no longer exists. Remove from menu?"),
                         QMessageBox::Yes | QMessageBox::No, this);
    question.setDefaultButton(QMessageBox::No);
    if (question.exec() != QMessageBox::Yes)
        return;
    processor->removeRecentFile(path);
    rebuildRecentFilesMenu();
}

void Karvel::connectProcessorSignals()
{
    SubtitleProcessor* p = processor.get();
    p->moveToThread(QCoreApplication::instance()->thread());
    // Only the window's and the dialog's connections: whatever else listens
    // to the processor keeps its own.
    disconnect(p, nullptr, this, nullptr);
    disconnect(p, nullptr, progressDialog, nullptr);

    connect(p, &SubtitleProcessor::windowTitleChanged, this, &Karvel::changeWindowTitle);
    connect(p, &SubtitleProcessor::progressDialogTextChanged, progressDialog, &ProgressDialog::setText);
    connect(p, &SubtitleProcessor::progressDialogTitleChanged, progressDialog, &QWidget::setWindowTitle);
    connect(p, &SubtitleProcessor::progressDialogValueChanged, progressDialog, &ProgressDialog::setCurrentValue);
    connect(p, &SubtitleProcessor::progressDialogVisibilityChanged, progressDialog, &QWidget::setVisible);
    connect(p, &SubtitleProcessor::printText, this, &Karvel::print);
}

void Karvel::print(const QString& text)
{
    // A cursor of its own: the user's selection and caret stay as they are.
    QTextCursor cursor(ui->consoleOutput->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    QScrollBar* bar = ui->consoleOutput->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void Karvel::reportError(const QString& message)
{
    print(QStringLiteral("ERROR: %1\n").arg(message));
    QMessageBox::warning(this, tr("Error!"), message);
}

void Karvel::closeEvent(QCloseEvent* event)
{
    if (settings) {
        if (!isMaximized()) {
            const QRect g = geometry();
            settings->setValue(QStringLiteral("frameWidth"), g.width());
            settings->setValue(QStringLiteral("frameHeight"), g.height());
            settings->setValue(QStringLiteral("framePosX"), g.x());
            settings->setValue(QStringLiteral("framePosY"), g.y());
        }
        settings->setValue(QStringLiteral("loadPath"), loadPath);
        settings->setValue(QStringLiteral("colorPath"), colorPath);
    }
    if (processor)
        processor->flushSettings();
    QMainWindow::closeEvent(event);
}

void Karvel::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
        event->acceptProposedAction();
}

void Karvel::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.isEmpty())
        return;
    const QString name = urls.first().toLocalFile();
    if (name.isEmpty())
        return;
    const QFileInfo file(name);
    if (!file.exists() || !file.isFile())
        return;
    event->acceptProposedAction();
}
