#include "Karvel.h"

#include "ColorDialog.h"
#include "CommandLineDriver.h"
#include "Constants.h"
#include "ConversionDialog.h"
#include "DialogFields.h"
#include "EditDialog.h"
#include "EditPane.h"
#include "EmbeddedResources.h"
#include "ExportDialog.h"
#include "FramePaletteDialog.h"
#include "HelpDialog.h"
#include "MoveDialog.h"
#include "Palette.h"
#include "ProgressDialog.h"
#include "SettingsFile.h"
#include "Subpicture.h"
#include "SubtitleProcessor.h"
#include "TimeCodes.h"
#include "ZoomableImageArea.h"

#include "ui_Karvel.h"

#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIntValidator>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {

QIntValidator* thresholdValidator(QObject* parent)
{
    auto* validator = new QIntValidator(0, 255, parent);
    validator->setLocale(QLocale::c());
    return validator;
}

// A decimal number typed into a combo box; false for an empty text or one
// that is no number.
bool typedNumber(const QString& text, int& value)
{
    bool ok = false;
    value = text.toInt(&ok, 10);
    return ok;
}

// The sixteen colours of a DVD palette, as the colour dialog edits them.
QVector<QColor> paletteColours(const Palette& palette)
{
    QVector<QColor> colours;
    for (int i = 0; i < 16; ++i)
        colours.append(QColor::fromRgba(palette.argbAt(i)));
    return colours;
}

// Puts the edited colours into the palette. An entry the user left as it
// was keeps its alpha and its exact Y, Cb, Cr: turned into RGB and back, a
// palette read from an IFO could move by a rounding step.
void setChangedColours(Palette& palette, const QVector<QColor>& colours)
{
    for (int i = 0; i < colours.size(); ++i)
        if (colours[i].rgb() != QColor::fromRgba(palette.argbAt(i)).rgb())
            palette.setEntryColor(i, colours[i]);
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

Karvel::~Karvel()
{
    // A worker thread is never destroyed while it runs: the job is asked to
    // stop, ends, and hands the processor back before the thread goes.
    if (jobThread) {
        processor->requestCancel();
        jobThread->quit();
        jobThread->wait();
        jobThread.reset();
    }
}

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
    if (!openCommandLineFile || loadPath.isEmpty())
        return;
    const QFileInfo file(loadPath);
    if (file.exists()) {
        // Absolute, so the recent files never hold a name relative to the
        // folder the program was started in.
        loadPath = file.absoluteFilePath();
        openSubtitleFile();
    } else {
        QMessageBox::warning(this, tr("File not found!"),
                             tr("File '%1' does not exist\n").arg(QDir::toNativeSeparators(loadPath)));
    }
}

void Karvel::init()
{
    okPalette = ui->subtitleNumberComboBox->palette();
    errorPalette = DialogFields::paletteWithBase(DialogFields::errorBase);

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

    connect(ui->action_Load, &QAction::triggered, this, &Karvel::openFile);
    connect(ui->action_Save_Export, &QAction::triggered, this, &Karvel::saveFile);
    connect(ui->action_Close, &QAction::triggered, this, &Karvel::closeFile);
    connect(ui->action_Exit, &QAction::triggered, this, &QWidget::close);
    connect(ui->action_Conversion_Settings, &QAction::triggered, this, &Karvel::openConversionSettings);
    connect(ui->subtitleImage, &EditPane::onMouseClicked, this, &Karvel::onEditPaneClicked);
    connect(ui->action_Edit_Frame, &QAction::triggered, this, &Karvel::loadEditPane);
    connect(ui->action_Swap_Cr_Cb, &QAction::toggled, this, &Karvel::swapCrCb_toggled);
    connect(ui->action_Verbatim_Output, &QAction::toggled, this, &Karvel::verbatimOutput_toggled);
    connect(ui->action_Fix_invisible_frames, &QAction::toggled, this, &Karvel::fixInvisibleFrames_toggled);
    connect(ui->actionEdit_default_DVD_Palette, &QAction::triggered, this, &Karvel::editDefaultDVDPalette_triggered);
    connect(ui->actionEdit_imported_DVD_Palette, &QAction::triggered, this,
            &Karvel::editImportedDVDPalette_triggered);
    connect(ui->actionEdit_DVD_Frame_Palette, &QAction::triggered, this, &Karvel::editDVDFramePalette_triggered);
    connect(ui->action_Move_all_captions, &QAction::triggered, this, &Karvel::moveAllCaptions_triggered);
    connect(ui->action_Reset_crop_offset, &QAction::triggered, this, &Karvel::resetCropOffset_triggered);
    connect(ui->actionAbout_Qt, &QAction::triggered, this, &Karvel::showAboutQt);
    // The help sits in the About menu, on the platform's help key (F1).
    ui->action_Help->setShortcut(QKeySequence::HelpContents);
    connect(ui->action_Help, &QAction::triggered, this, &Karvel::loadHelpDialog);

    // Ctrl+Page Up / Ctrl+Page Down step through the captions wherever the
    // focus is: a focused combo box would otherwise take the keys itself.
    auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), this);
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), this);
    connect(previous, &QShortcut::activated, this, [this]() { stepCaption(-1); });
    connect(next, &QShortcut::activated, this, [this]() { stepCaption(1); });

    progressDialog = new ProgressDialog(this);
    // Straight to the flag, in this thread: the processor's own thread is
    // busy with the job and would see a queued request only after it.
    connect(progressDialog, &ProgressDialog::cancelRequested, this, [this]() {
        if (jobThread)
            processor->requestCancel();
    });
    ui->sourceScrollArea->viewport()->installEventFilter(this);
    ui->targetScrollArea->viewport()->installEventFilter(this);
    connectProcessorSignals();
}

void Karvel::showThresholds()
{
    for (QComboBox* combo : thresholdCombos()) {
        const QSignalBlocker block(combo);
        const int value = thresholdInForce(combo);
        combo->setCurrentIndex(value);
        // Typed text stays when the index is already the value's.
        DialogFields::showValueInForce(combo, QString::number(value), okPalette);
    }
}

std::array<QComboBox*, 3> Karvel::thresholdCombos() const
{
    return {ui->alphaThresholdComboBox, ui->hiMedThresholdComboBox, ui->medLowThresholdComboBox};
}

QComboBox* Karvel::thresholdCombo(QObject* object) const
{
    for (QComboBox* combo : thresholdCombos())
        if (object == combo)
            return combo;
    return nullptr;
}

int Karvel::thresholdInForce(const QComboBox* combo) const
{
    if (combo == ui->alphaThresholdComboBox)
        return processor->alphaThreshold;
    return processor->luminanceThreshold.value(combo == ui->hiMedThresholdComboBox ? 0 : 1);
}

void Karvel::finishThresholdEditing(QComboBox* combo)
{
    // A job may be setting the thresholds; its load shows them when it ends.
    // Any other text than the number in force goes: one that is no valid
    // value, and one that writes it otherwise ("080").
    const QString inForce = QString::number(thresholdInForce(combo));
    if (!jobThread && combo->currentText() != inForce)
        DialogFields::showValueInForce(combo, inForce, okPalette);
}

void Karvel::keyPressEvent(QKeyEvent* event)
{
    // The combo has picked the item of the typed text, if there is one.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        if (QComboBox* combo = thresholdCombo(QApplication::focusWidget()))
            finishThresholdEditing(combo);
    QMainWindow::keyPressEvent(event);
}

bool Karvel::eventFilter(QObject* watched, QEvent* event)
{
    // A view's visible part changes its size with the window and with the
    // lines of the info texts; its picture follows once the scroll area
    // has laid out its contents for the new size.
    if (event->type() == QEvent::Resize) {
        ZoomableImageArea* view = watched == ui->sourceScrollArea->viewport() ? ui->sourceImage
            : watched == ui->targetScrollArea->viewport()                    ? ui->targetImage
                                                                             : nullptr;
        if (view)
            QMetaObject::invokeMethod(view, &ZoomableImageArea::followVisibleSize, Qt::QueuedConnection);
    }
    // A popup (the combo's own list, a menu) takes the focus only for a while.
    if (event->type() == QEvent::FocusOut && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
        if (QComboBox* combo = thresholdCombo(watched))
            finishThresholdEditing(combo);
    return QMainWindow::eventFilter(watched, event);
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

    showThresholds();
    ui->outputFormatComboBox->setCurrentIndex(processor->outputMode);
    ui->filterComboBox->setCurrentIndex(processor->scalingFilter);
    ui->paletteComboBox->setCurrentIndex(processor->paletteMode);

    alpha->setValidator(alphaThresholdValidator);
    medLow->setValidator(medLowThresholdValidator);
    hiMed->setValidator(hiMedThresholdValidator);
    for (QComboBox* combo : thresholdCombos())
        combo->installEventFilter(this);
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
    if (QFileInfo::exists(path)) {
        closeAndOpen(path);
        return;
    }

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
    connect(p, &SubtitleProcessor::loadingSubtitleFinished, this, &Karvel::onLoadingSubtitleFileFinished);
    connect(p, &SubtitleProcessor::writingSubtitleFinished, this, &Karvel::onWritingSubtitleFileFinished);
    connect(p, &SubtitleProcessor::moveAllFinished, this, &Karvel::onMoveAllFinished);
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
    // The processor belongs to the job until its result is in: stop the
    // job and close when the result arrives.
    if (jobThread) {
        closeRequested = true;
        processor->requestCancel();
        event->ignore();
        return;
    }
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
    if (!jobThread && event->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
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
    if (jobThread || !file.exists() || !file.isFile())
        return;
    event->acceptProposedAction();
    // Loaded once the drop has finished: the load may ask questions, and
    // the application the file came from waits for the drop to end.
    QMetaObject::invokeMethod(
        this,
        [this, name]() {
            if (!jobThread)
                closeAndOpen(name);
        },
        Qt::QueuedConnection);
}

void Karvel::resizeEvent(QResizeEvent* event)
{
    // The pictures fill the visible part of their scroll areas.
    ui->sourceImage->redraw();
    ui->targetImage->redraw();
    QMainWindow::resizeEvent(event);
}

// ---- jobs -------------------------------------------------------------------

void Karvel::startJob(void (SubtitleProcessor::*job)())
{
    // Each job's bar starts empty, not where the last job left it.
    progressDialog->setCurrentValue(0);
    jobThread = std::make_unique<QThread>();
    processor->moveToThread(jobThread.get());
    connect(jobThread.get(), &QThread::started, processor.get(), job);
    guardJob(true);
    jobThread->start(QThread::InheritPriority);
}

bool Karvel::finishJob()
{
    // The move dialog runs the move-all directly, without a thread.
    if (!jobThread)
        return true;
    jobThread->quit();
    jobThread->wait();
    jobThread.reset();
    // The job hands the processor back before it reports; should it ever
    // not, an object whose thread has ended may be pulled home.
    if (processor->thread() != thread())
        processor->moveToThread(thread());
    guardJob(false);
    if (closeRequested) {
        closeRequested = false;
        close();
        return false;
    }
    return true;
}

void Karvel::guardJob(bool running)
{
    // The containers only: each control keeps its own enabled state, which
    // comes back with its container.
    menuBar()->setEnabled(!running);
    ui->topFrame->setEnabled(!running);
    ui->sourceScrollArea->setEnabled(!running);
    ui->targetScrollArea->setEnabled(!running);
    ui->subtitleImage->setEnabled(!running);
}

void Karvel::openFile()
{
    // The loaded stream is closed first, also when the dialog is cancelled.
    if (!loadPath.isEmpty()) {
        closeFile();
        connectProcessorSignals();
    }
    const QString folder = loadPath.isEmpty() ? QDir::currentPath() : QFileInfo(loadPath).absolutePath();
    const QString name = QFileDialog::getOpenFileName(this, tr("Open"), folder, loadFilter, &selectedLoadFilter);
    if (name.isEmpty() || !QFileInfo::exists(name))
        return;
    loadPath = name;
    openSubtitleFile();
}

void Karvel::closeAndOpen(const QString& path)
{
    loadPath = QFileInfo(path).absoluteFilePath();
    closeFile();
    connectProcessorSignals();
    openSubtitleFile();
}

void Karvel::openSubtitleFile()
{
    const QFileInfo file(loadPath);
    const QString suffix = file.suffix().toLower();
    const bool indexSuffix = suffix == QLatin1String("xml") || suffix == QLatin1String("idx")
        || suffix == QLatin1String("ifo");
    const QByteArray start = readFileStart(loadPath, 4);
    const StreamType type = start.isEmpty() ? StreamType::Unsupported : detectStreamType(start);

    // A DVD SUP takes its screen, language and palette from an IFO file.
    if (suffix == QLatin1String("sup") && type == StreamType::SpSup) {
        const QString folder = loadPath.isEmpty() ? QDir::currentPath() : file.absolutePath();
        QString selectedFilter = ifoFilter;
        const QString ifo = QFileDialog::getOpenFileName(this, tr("Open IFO file"), folder, ifoFilter, &selectedFilter);
        if (!ifo.isEmpty() && QFileInfo::exists(ifo)) {
            if (QFileInfo(ifo).suffix().toLower() == QLatin1String("ifo"))
                processor->ifoFileName = ifo;
            else
                QMessageBox::warning(this, tr("Error!"), tr("Invalid IFO file specified. Ignoring."));
        }
    }
    if (!indexSuffix && type == StreamType::Unsupported) {
        QMessageBox::warning(this, tr("Wrong format!"), tr("This is not a supported SUP stream"));
        return;
    }

    currentCaption = 0;
    loadedBaseName = file.completeBaseName();
    savePath = file.absolutePath();
    setControlsEnabled(false);
    refillPaletteModeComboBox(false);
    processor->fileName = loadPath;
    // Only a new load lists the languages: a re-read finds the same ones.
    connect(processor.get(), &SubtitleProcessor::addLanguage, this, &Karvel::onAddLanguage, Qt::UniqueConnection);
    startJob(&SubtitleProcessor::readSubtitleStream);
}

void Karvel::on_subtitleLanguageComboBox_currentIndexChanged(int index)
{
    if (index < 0 || jobThread)
        return;
    // The item keeps the language's index in the IDX file. The file is the
    // one loaded: after an export the processor's file name is the target.
    processor->requestedIdxLanguage = ui->subtitleLanguageComboBox->itemData(index).toInt();
    processor->fileName = loadPath;
    connectProcessorSignals();
    startJob(&SubtitleProcessor::readSubtitleStream);
}

void Karvel::onLoadingSubtitleFileFinished(const QString& error)
{
    if (!finishJob())
        return;
    if (!error.isEmpty()) {
        reportError(error);
        // Nothing loaded, in the window and in the processor alike.
        resetViews();
        processor->closeStreams();
        return;
    }
    showWarningSummary();

    const int n = processor->frameCount();
    if (currentCaption >= n)
        currentCaption = 0;
    {
        QComboBox* number = ui->subtitleNumberComboBox;
        const QSignalBlocker blockNumber(number);
        number->clear();
        QStringList items;
        items.reserve(n);
        for (int i = 1; i <= n; ++i)
            items.append(QString::number(i));
        number->addItems(items);
        subtitleNumberValidator->setRange(1, n);
        number->setValidator(subtitleNumberValidator);
        number->setCurrentIndex(currentCaption);
        showThresholds();
    }
    {
        QComboBox* language = ui->subtitleLanguageComboBox;
        const QSignalBlocker blockLanguage(language);
        if (language->count() > 0) {
            language->setEnabled(true);
            const int item = language->findData(processor->loadedIdxLanguage);
            if (item >= 0)
                language->setCurrentIndex(item);
        } else {
            language->setEnabled(false);
        }
    }

    if (processor->cropOffsetY > 0
        && QMessageBox::question(this, QString(), tr("Reset Crop Offset?"), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No)
               == QMessageBox::Yes)
        processor->cropOffsetY = 0;

    if (n > 0) {
        const Subpicture* first = processor->sourceCaption(0);
        if (first && first->startTime < 0)
            QMessageBox::warning(this, tr("Warning!"),
                                 tr("First subpicture has timestamp of %1.\nPlease specify proper delay value to "
                                    "correct this.")
                                     .arg(formatTime(first->startTime)));
    }

    ConversionDialog dialog(this, processor.get(), settings.get());
    dialog.enableOptionMove(processor->applyMoveAllSettings);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (!accepted || processor->frameCount() <= 0) {
        resetViews();
        processor->closeStreams();
        print(tr("Loading cancelled by user.") + QLatin1Char('\n'));
        return;
    }
    try {
        processor->buildTargetCaptions();
    } catch (const QString& message) {
        reportError(message);
        resetViews();
        processor->closeStreams();
        return;
    }
    convertSup();
    // Everything the window does with the new stream is done: the move-all
    // may take the processor now.
    if (processor->applyMoveAllSettings)
        startJob(&SubtitleProcessor::moveAll);
}

void Karvel::saveFile()
{
    if (jobThread)
        return;
    QString extension;
    switch (processor->outputMode) {
    case SubIdx: extension = QStringLiteral("idx"); break;
    case SupIfo: extension = QStringLiteral("ifo"); break;
    case BluRaySup: extension = QStringLiteral("sup"); break;
    case XmlPng: extension = QStringLiteral("xml"); break;
    }
    const QString proposal = savePath + QDir::separator() + loadedBaseName + QStringLiteral("_exp.") + extension;
    QString target;
    {
        ExportDialog dialog(this, proposal, processor.get());
        if (dialog.exec() != QDialog::Accepted)
            return;
        target = dialog.fileName();
    }
    const QFileInfo chosen(target);
    savePath = chosen.absolutePath();
    loadedBaseName = chosen.completeBaseName();
    // The next proposal gets a single "_exp".
    if (loadedBaseName.endsWith(QLatin1String("_exp")))
        loadedBaseName.chop(4);

    // Every file the export would write is checked before anything is asked.
    const QStringList targets = processor->exportFileNames(target);
    try {
        processor->checkTargetIsNoSource(targets);
    } catch (const QString& message) {
        QMessageBox::warning(this, tr("Error!"), message);
        return;
    }
    bool exists = false;
    for (const QString& name : targets) {
        const QFileInfo info(name);
        if (!info.exists())
            continue;
        exists = true;
        if (!info.isWritable()) {
            QMessageBox::warning(this, QString(), tr("Target is write protected."));
            return;
        }
    }
    if (exists
        && QMessageBox::question(this, QString(), tr("Target exists! Overwrite?"), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No)
               != QMessageBox::Yes) {
        QMessageBox::warning(this, QString(), tr("Target exists. Aborted by user."));
        return;
    }
    connectProcessorSignals();
    processor->fileName = target;
    startJob(&SubtitleProcessor::createSubtitleStream);
}

void Karvel::onWritingSubtitleFileFinished(const QString& error)
{
    if (!finishJob())
        return;
    if (!error.isEmpty())
        reportError(error);
    else
        showWarningSummary();
}

void Karvel::onMoveAllFinished(const QString& error)
{
    const bool afterLoad = jobThread != nullptr;
    if (!finishJob())
        return;
    if (!error.isEmpty()) {
        reportError(error);
        // After a load the captions stay as built; the move dialog's
        // caller shows its caption whatever the result.
        if (afterLoad)
            return;
    }
    showCurrentCaption();
}

void Karvel::closeFile()
{
    // The views are emptied by resetViews().
    resetViews();
    processor->closeStreams();
}

void Karvel::showWarningSummary()
{
    const QString summary = warningSummaryText();
    if (!summary.isEmpty())
        QMessageBox::warning(this, tr("Warnings!"), summary + tr("\nCheck the log for details"));
}

// ---- views and controls -----------------------------------------------------

bool Karvel::convertAndShow(bool both)
{
    // With nothing loaded there is nothing to convert or show.
    if (processor->frameCount() <= 0)
        return false;
    try {
        processor->convertSup(currentCaption, currentCaption + 1, processor->frameCount());
    } catch (const QString& message) {
        reportError(message);
        return false;
    }
    if (both)
        showSourceCaption(currentCaption);
    showTargetCaption(currentCaption);
    return true;
}

void Karvel::showSourceCaption(int index)
{
    ui->sourceImage->setImage(processor->sourceImage());
    ui->sourceInfoLabel->setText(processor->sourceInfoText(index));
}

void Karvel::showTargetCaption(int index)
{
    EditPane* pane = ui->subtitleImage;
    pane->setScreenDimension(processor->targetScreenWidth(index), processor->targetScreenHeight(index));
    pane->setOffsets(processor->targetXOffset(index), processor->targetYOffset(index));
    pane->setCropOffsetY(processor->cropOffsetY);
    const QImage image = processor->targetImage();
    pane->setImage(image, processor->targetImageWidth(index), processor->targetImageHeight(index));
    pane->setExcluded(processor->isTargetExcluded(index));
    ui->targetImage->setImage(image);
    ui->targetInfoLabel->setText(processor->targetInfoText(index));
}

void Karvel::showCurrentCaption()
{
    convertAndShow(true);
    const QSignalBlocker block(ui->subtitleNumberComboBox);
    ui->subtitleNumberComboBox->setCurrentIndex(currentCaption);
}

void Karvel::convertSup()
{
    if (!convertAndShow(true)) {
        // The window is never stuck: another file can be loaded, this one closed.
        ui->action_Load->setEnabled(true);
        ui->menu_Recent_Files->setEnabled(!processor->recentFiles.isEmpty());
        ui->action_Close->setEnabled(true);
        return;
    }
    setControlsEnabled(true);
    refillPaletteModeComboBox(paletteWithoutDithering());
    // The next load takes the source frame rate from its stream again.
    processor->fpsSrcFixed = false;
    processor->addRecentFile(loadPath);
    rebuildRecentFilesMenu();
}

void Karvel::setControlsEnabled(bool enabled)
{
    ui->action_Load->setEnabled(enabled);
    ui->menu_Recent_Files->setEnabled(enabled && !processor->recentFiles.isEmpty());
    ui->action_Save_Export->setEnabled(enabled && processor->frameCount() > 0);
    ui->action_Close->setEnabled(enabled);
    ui->action_Edit_Frame->setEnabled(enabled);
    ui->action_Move_all_captions->setEnabled(enabled);
    ui->subtitleNumberComboBox->setEnabled(enabled);
    ui->outputFormatComboBox->setEnabled(enabled);
    ui->filterComboBox->setEnabled(enabled);
}

void Karvel::updateDvdControls()
{
    const bool dvdTarget = SubtitleProcessor::isDvdOutput(processor->outputMode);
    ui->alphaThresholdComboBox->setEnabled(dvdTarget);
    ui->hiMedThresholdComboBox->setEnabled(dvdTarget);
    ui->medLowThresholdComboBox->setEnabled(dvdTarget);
    ui->actionEdit_imported_DVD_Palette->setEnabled(processor->isDvdSource());
    ui->actionEdit_DVD_Frame_Palette->setEnabled(processor->isDvdSource());
}

bool Karvel::paletteWithoutDithering() const
{
    return processor->outputMode == SubIdx || processor->inputMode == InputMode::SupIfo;
}

void Karvel::refillPaletteModeComboBox(bool withoutDithering)
{
    QComboBox* combo = ui->paletteComboBox;
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItem(tr("keep existing"));
    combo->addItem(tr("create new"));
    if (!withoutDithering)
        combo->addItem(tr("dithered"));
    // The processor keeps its mode when the list does not hold it.
    const int mode = processor->paletteMode;
    combo->setCurrentIndex(mode >= 0 && mode < combo->count() ? mode : int(CreateNew));
    combo->setEnabled(!withoutDithering || processor->isDvdSource());
    updateDvdControls();
}

void Karvel::resetViews()
{
    {
        const QSignalBlocker block(ui->subtitleNumberComboBox);
        ui->subtitleNumberComboBox->clear();
    }
    {
        const QSignalBlocker block(ui->subtitleLanguageComboBox);
        ui->subtitleLanguageComboBox->clear();
    }
    setControlsEnabled(false);
    ui->action_Load->setEnabled(true);
    rebuildRecentFilesMenu();
    ui->paletteComboBox->setEnabled(false);
    ui->alphaThresholdComboBox->setEnabled(false);
    ui->hiMedThresholdComboBox->setEnabled(false);
    ui->medLowThresholdComboBox->setEnabled(false);
    ui->actionEdit_imported_DVD_Palette->setEnabled(false);
    ui->actionEdit_DVD_Frame_Palette->setEnabled(false);
    showThresholds();
    // Setting no image repaints each view empty.
    ui->subtitleImage->setImage(QImage(), 1, 1);
    ui->sourceImage->setImage(QImage());
    ui->targetImage->setImage(QImage());
    ui->sourceInfoLabel->clear();
    ui->targetInfoLabel->clear();
    setWindowTitle(programTitle);
}

void Karvel::onAddLanguage(const QString& name)
{
    // "NN - Name": the number is the language's index in the IDX file.
    const int index = name.section(QStringLiteral(" - "), 0, 0).trimmed().toInt();
    const QSignalBlocker block(ui->subtitleLanguageComboBox);
    ui->subtitleLanguageComboBox->addItem(name, index);
}

void Karvel::stepCaption(int step)
{
    const int n = processor->frameCount();
    if (jobThread || n <= 0)
        return;
    QComboBox* combo = ui->subtitleNumberComboBox;
    const int index = combo->currentIndex() + step;
    if (index < 0 || index >= n || index >= combo->count())
        return;
    combo->setCurrentIndex(index);
}

void Karvel::on_subtitleNumberComboBox_currentIndexChanged(int index)
{
    if (index < 0 || index >= processor->frameCount())
        return;
    currentCaption = index;
    convertAndShow(true);
}

void Karvel::on_subtitleNumberComboBox_editTextChanged(const QString& text)
{
    QComboBox* combo = ui->subtitleNumberComboBox;
    int number = 0;
    const bool valid = typedNumber(text, number) && number >= 1 && number <= processor->frameCount();
    applyTypedValue(combo, valid, true, [this, number]() { currentCaption = number - 1; });
}

void Karvel::applyTypedValue(QComboBox* combo, bool valid, bool both, const std::function<void()>& store)
{
    // Selecting an item sets the text too; the list handler that follows
    // does the work, so a pick converts once and reports a failure once.
    if (combo->lineEdit() && !combo->lineEdit()->isModified()) {
        combo->setPalette(okPalette);
        return;
    }
    if (!valid) {
        combo->setPalette(errorPalette);
        return;
    }
    combo->setPalette(okPalette);
    const QSignalBlocker block(combo);
    store();
    convertAndShow(both);
}

void Karvel::on_paletteComboBox_currentIndexChanged(int index)
{
    if (index < 0 || index > CreateDithered)
        return;
    processor->setPaletteMode(PaletteMode(index));
    convertAndShow(false);
}

void Karvel::on_filterComboBox_currentIndexChanged(int index)
{
    if (index < 0 || index > Mitchell)
        return;
    processor->setScalingFilter(ScalingFilter(index));
    convertAndShow(false);
}

void Karvel::on_outputFormatComboBox_currentIndexChanged(int index)
{
    if (index < 0 || index > XmlPng)
        return;
    processor->setOutputMode(OutputMode(index));
    if (convertAndShow(false))
        refillPaletteModeComboBox(paletteWithoutDithering());
}

void Karvel::on_alphaThresholdComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    processor->alphaThreshold = index;
    convertAndShow(false);
}

void Karvel::on_alphaThresholdComboBox_editTextChanged(const QString& text)
{
    int value = 0;
    const bool valid = isValidThreshold(ui->alphaThresholdComboBox, text, value);
    applyTypedValue(ui->alphaThresholdComboBox, valid, false, [this, value]() { processor->alphaThreshold = value; });
}

// The two luminance thresholds stay ordered: element 1 (med/low) below
// element 0 (hi/med).
void Karvel::on_medLowThresholdComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    const int hiMed = processor->luminanceThreshold.value(0);
    const int value = std::clamp(index >= hiMed ? hiMed - 1 : index, 0, 255);
    applyListedThreshold(ui->medLowThresholdComboBox, 1, value);
}

void Karvel::on_hiMedThresholdComboBox_currentIndexChanged(int index)
{
    if (index < 0)
        return;
    const int medLow = processor->luminanceThreshold.value(1);
    const int value = std::clamp(index <= medLow ? medLow + 1 : index, 0, 255);
    applyListedThreshold(ui->hiMedThresholdComboBox, 0, value);
}

void Karvel::applyListedThreshold(QComboBox* combo, int element, int value)
{
    QVector<int>& thresholds = processor->luminanceThreshold;
    if (thresholds.size() < 2)
        thresholds.resize(2);
    thresholds[element] = value;
    bool converted = false;
    {
        const QSignalBlocker block(combo);
        converted = convertAndShow(false);
    }
    // A corrected value is shown; selecting it runs this handler once more
    // with the same value.
    if (converted)
        combo->setCurrentIndex(value);
}

bool Karvel::isValidThreshold(const QComboBox* combo, const QString& text, int& value) const
{
    if (!typedNumber(text, value) || value < 0 || value > 255)
        return false;
    if (combo == ui->medLowThresholdComboBox)
        return value < processor->luminanceThreshold.value(0);
    if (combo == ui->hiMedThresholdComboBox)
        return value > processor->luminanceThreshold.value(1);
    return true;
}

void Karvel::on_medLowThresholdComboBox_editTextChanged(const QString& text)
{
    int value = 0;
    const bool valid = isValidThreshold(ui->medLowThresholdComboBox, text, value);
    applyTypedValue(ui->medLowThresholdComboBox, valid, false, [this, value]() { processor->luminanceThreshold[1] = value; });
}

void Karvel::on_hiMedThresholdComboBox_editTextChanged(const QString& text)
{
    int value = 0;
    const bool valid = isValidThreshold(ui->hiMedThresholdComboBox, text, value);
    applyTypedValue(ui->hiMedThresholdComboBox, valid, false, [this, value]() { processor->luminanceThreshold[0] = value; });
}

void Karvel::swapCrCb_toggled(bool checked)
{
    processor->swapCrCb = checked;
    convertAndShow(true);
}

void Karvel::fixInvisibleFrames_toggled(bool checked)
{
    processor->setFixZeroAlpha(checked);
}

void Karvel::verbatimOutput_toggled(bool checked)
{
    processor->setVerbatim(checked);
}

void Karvel::resetCropOffset_triggered()
{
    processor->cropOffsetY = 0;
    ui->subtitleImage->setCropOffsetY(0);
    ui->subtitleImage->update();
}

void Karvel::showAboutQt()
{
    QMessageBox::aboutQt(this, tr("About Qt"));
}

void Karvel::openConversionSettings()
{
    // The values before the dialog, from which the target list is rebuilt.
    const Resolution oldResolution = processor->resolutionTrg;
    const double oldFpsTrg = processor->fpsTrg;
    const int oldDelay = processor->delayPTS;
    const bool oldConvertFps = processor->convertFPS;
    const double oldFpsSrc = processor->fpsSrc;
    const double oldScaleX = processor->applyFreeScale ? processor->freeScaleX : 1.0;
    const double oldScaleY = processor->applyFreeScale ? processor->freeScaleY : 1.0;

    ConversionDialog dialog(this, processor.get(), settings.get());
    dialog.enableOptionMove(processor->applyMoveAllSettings);
    if (dialog.exec() != QDialog::Accepted || processor->frameCount() <= 0)
        return;
    try {
        processor->rebuildTargetCaptions(oldResolution, oldFpsTrg, oldDelay, oldConvertFps, oldScaleX, oldScaleY,
                                         oldFpsSrc);
    } catch (const QString& message) {
        reportError(message);
        return;
    }
    convertAndShow(false);
}

// ---- dialog actions -----------------------------------------------------------

void Karvel::onEditPaneClicked(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && processor->frameCount() > 0)
        loadEditPane();
}

void Karvel::loadEditPane()
{
    if (jobThread || processor->frameCount() <= 0)
        return;
    {
        EditDialog dialog(this, processor.get());
        dialog.loadCaption(currentCaption);
        // Whatever the result: what was stored is in the target list.
        dialog.exec();
        currentCaption = dialog.captionIndex();
    }
    showCurrentCaption();
}

void Karvel::moveAllCaptions_triggered()
{
    if (jobThread || processor->frameCount() <= 0)
        return;
    bool accepted = false;
    int index = currentCaption;
    double ratio = 0.0;
    {
        MoveDialog dialog(this, processor.get());
        dialog.loadCaption(currentCaption);
        accepted = dialog.exec() == QDialog::Accepted;
        index = dialog.captionIndex();
        ratio = dialog.screenRatio();
    }
    currentCaption = index;
    ui->subtitleImage->setScreenRatio(ratio);
    ui->subtitleImage->update();
    // Only "Move all" moves: after Cancel an offset mode would move every
    // caption by its offset once more. Run here, moveAll() reports to
    // onMoveAllFinished at once, which shows the caption.
    if (accepted && processor->applyMoveAllSettings)
        processor->moveAll();
    else
        showCurrentCaption();
}

bool Karvel::editColours(const QStringList& names, QVector<QColor>& colours, const QVector<QColor>& defaults)
{
    ColorDialog dialog(this);
    dialog.setColors(names, colours, defaults);
    dialog.setColorPath(colorPath);
    // A cancelled dialog leaves nothing to read, its palette file included.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    colorPath = dialog.colorPath();
    colours = dialog.colors();
    return true;
}

void Karvel::editDefaultDVDPalette_triggered()
{
    if (jobThread)
        return;
    Palette& palette = *processor->currentDvdPalette;
    QVector<QColor> colours = paletteColours(palette);
    if (!editColours(defaultDVDPaletteNames, colours, paletteColours(*processor->defaultDvdPalette)))
        return;
    setChangedColours(palette, colours);
    convertAndShow(false);
}

void Karvel::editImportedDVDPalette_triggered()
{
    // The palette of a DVD stream: there is none before one is loaded.
    if (jobThread || !processor->importedDvdPalette)
        return;
    QStringList names;
    for (int i = 0; i < 16; ++i)
        names.append(QStringLiteral("Color %1").arg(i));
    QVector<QColor> colours = paletteColours(*processor->importedDvdPalette);
    const QVector<QColor> defaults = processor->dvdSourcePalette ? paletteColours(*processor->dvdSourcePalette)
                                                                 : colours;
    if (!editColours(names, colours, defaults))
        return;
    // A new 16-entry BT.601 palette, starting from the imported one when
    // that is of this kind already.
    const Palette& old = *processor->importedDvdPalette;
    auto palette = QSharedPointer<Palette>::create(16, true);
    if (old.size == 16 && old.useBT601) {
        *palette = old;
        setChangedColours(*palette, colours);
    } else {
        for (int i = 0; i < colours.size(); ++i)
            palette->setEntryColor(i, colours[i]);
    }
    processor->importedDvdPalette = palette;
    convertAndShow(true);
}

void Karvel::editDVDFramePalette_triggered()
{
    if (jobThread)
        return;
    {
        FramePaletteDialog dialog(this, processor.get());
        dialog.loadCaption(currentCaption);
        // Whatever the result: Set All, Reset and Reset All wrote at once.
        dialog.exec();
    }
    convertAndShow(true);
}

void Karvel::loadHelpDialog()
{
    if (jobThread)
        return;
    HelpDialog dialog(this);
    dialog.exec();
}
