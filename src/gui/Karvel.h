#pragma once

#include <QMainWindow>
#include <QPalette>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <functional>
#include <memory>

class ProgressDialog;
class QColor;
class QComboBox;
class QIntValidator;
class QKeyEvent;
class QMouseEvent;
class QSettings;
class QThread;
class SubtitleProcessor;

namespace Ui {
class Karvel;
}

// The main window: menus, the strip of combo boxes that steer the
// conversion, the source and target caption views, the log pane and the
// screen preview. The command line hands it a single existing file to
// open; the window sets itself up, and opens that file, on its first show.
//
// Loading, exporting and moving all captions run as jobs: the processor is
// handed whole to a worker thread of its own and comes back with the
// job's result. While a job runs the window keeps its hands off the
// processor: menus, combo boxes and views are disabled, drops and the
// caption keys do nothing, and a close request cancels the job and closes
// the window once the result has arrived.
class Karvel : public QMainWindow
{
    Q_OBJECT

public:
    Karvel();
    // Waits for a running job (asked to stop first) before the window goes.
    ~Karvel() override;

    // Opens the settings file of the working directory (moving a file of the
    // older name to the current one first) and restores the window's
    // geometry and the remembered paths.
    void loadSettings();
    // The sentence summing up the processor's warnings and errors since the
    // last call; empty when there were none.
    QString warningSummaryText();
    // Writes "ERROR: " and the message to the log pane and shows it in a
    // warning box.
    void reportError(const QString& message);

    std::unique_ptr<Ui::Karvel> ui;
    // Created by init, a child of the window.
    ProgressDialog* progressDialog = nullptr;
    // The file to open next, then the file opened last.
    QString loadPath;
    // The loaded file's name without its last suffix, and its folder: what
    // the export proposes.
    QString loadedBaseName;
    QString savePath;
    // The palette file saved or loaded last.
    QString colorPath;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<SubtitleProcessor> processor;
    int currentCaption = 0;
    // Children of the window, in the C locale.
    QIntValidator* alphaThresholdValidator = nullptr;
    QIntValidator* medLowThresholdValidator = nullptr;
    QIntValidator* hiMedThresholdValidator = nullptr;
    QIntValidator* subtitleNumberValidator = nullptr;
    // Base colour of a combo box whose text is invalid, and the palette that
    // a valid one gets back.
    QPalette errorPalette;
    QPalette okPalette;
    // loadPath came from the command line.
    bool openCommandLineFile = false;
    // Filters of the Open dialog and of the IFO dialog; the Open dialog
    // writes the user's choice back into selectedLoadFilter.
    QString loadFilter;
    QString ifoFilter;
    QString selectedLoadFilter;

    // True from the start of a job until its result has arrived.
    bool isJobRunning() const { return jobThread != nullptr; }

public slots:
    void changeWindowTitle(const QString& title);
    // Results of the jobs.
    void onLoadingSubtitleFileFinished(const QString& error);
    void onWritingSubtitleFileFinished(const QString& error);
    void onMoveAllFinished(const QString& error);
    // After a load: converts and shows the current caption, enables the
    // controls and puts the file first among the recent files.
    void convertSup();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Return in a threshold combo, once the combo has taken the key, ends
    // its editing, as the focus leaving it does.
    void keyPressEvent(QKeyEvent* event) override;
    // Watches the threshold combos for the focus leaving them, and the
    // views' scroll areas for a new size of their visible parts.
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void init();
    void showAboutQt();
    void openFile();
    void saveFile();
    void closeFile();
    void onAddLanguage(const QString& name);
    // Appends the text at the end of the log pane, as it is.
    void print(const QString& text);
    void onRecentItemClicked();
    // A left click on the screen preview edits the caption shown.
    void onEditPaneClicked(QMouseEvent* event);
    // The edit dialog on the caption shown; afterwards the window shows
    // the caption the dialog showed last.
    void loadEditPane();
    void loadHelpDialog();
    void swapCrCb_toggled(bool checked);
    void fixInvisibleFrames_toggled(bool checked);
    void verbatimOutput_toggled(bool checked);
    void editDefaultDVDPalette_triggered();
    void editImportedDVDPalette_triggered();
    void editDVDFramePalette_triggered();
    // The move dialog; its "Move all" moves every caption here, in the
    // GUI thread.
    void moveAllCaptions_triggered();
    void resetCropOffset_triggered();
    void on_subtitleNumberComboBox_currentIndexChanged(int index);
    void on_subtitleNumberComboBox_editTextChanged(const QString& text);
    void openConversionSettings();
    void on_paletteComboBox_currentIndexChanged(int index);
    void on_filterComboBox_currentIndexChanged(int index);
    void on_hiMedThresholdComboBox_currentIndexChanged(int index);
    void on_hiMedThresholdComboBox_editTextChanged(const QString& text);
    void on_medLowThresholdComboBox_currentIndexChanged(int index);
    void on_medLowThresholdComboBox_editTextChanged(const QString& text);
    void on_alphaThresholdComboBox_currentIndexChanged(int index);
    void on_alphaThresholdComboBox_editTextChanged(const QString& text);
    void on_outputFormatComboBox_currentIndexChanged(int index);
    void on_subtitleLanguageComboBox_currentIndexChanged(int index);

private:
    void fillComboBoxes();
    // The three threshold combos show the processor's thresholds, in the
    // normal colour, without running their handlers.
    void showThresholds();
    // Alpha, hi/med and med/low.
    std::array<QComboBox*, 3> thresholdCombos() const;
    // The object as one of the three threshold combos, or null.
    QComboBox* thresholdCombo(QObject* object) const;
    // The value in force of a threshold combo.
    int thresholdInForce(const QComboBox* combo) const;
    // A text typed into a threshold combo is a value it may take: a number
    // from 0 to 255 that keeps the luminance thresholds in order.
    bool isValidThreshold(const QComboBox* combo, const QString& text, int& value) const;
    // At the end of the editing a text that is no valid value gives way to
    // the value in force.
    void finishThresholdEditing(QComboBox* combo);
    void rebuildRecentFilesMenu();
    // Brings the processor back to the application's thread and connects
    // its signals to the window and the progress dialog, once each.
    void connectProcessorSignals();

    // ---- jobs ----------------------------------------------------------
    // Checks loadPath and starts the load job.
    void openSubtitleFile();
    // Closes what is loaded and loads the file (a drop, a recent entry).
    void closeAndOpen(const QString& path);
    // Hands the processor to a new worker thread that runs the job slot.
    void startJob(void (SubtitleProcessor::*job)());
    // First step of every result slot: ends the worker thread and takes
    // the processor back. False when the window closes instead, because a
    // close was asked for while the job ran.
    bool finishJob();
    // Disables (or enables again) everything that could reach the
    // processor while a job runs.
    void guardJob(bool running);
    void showWarningSummary();

    // ---- views and controls --------------------------------------------
    // Converts the current caption and shows the target side, or both;
    // a thrown message is reported and leaves the views as they were.
    bool convertAndShow(bool both);
    void showSourceCaption(int index);
    void showTargetCaption(int index);
    // Converts and shows both sides of the current caption and puts the
    // caption combo on it.
    void showCurrentCaption();
    // Runs the colour dialog on the sixteen named colours; true when it was
    // accepted, with the chosen colours in `colours` and the dialog's
    // palette file taken as colorPath.
    bool editColours(const QStringList& names, QVector<QColor>& colours, const QVector<QColor>& defaults);
    void setControlsEnabled(bool enabled);
    void updateDvdControls();
    void refillPaletteModeComboBox(bool withoutDithering);
    // The palette list leaves out "dithered" for these targets and sources.
    bool paletteWithoutDithering() const;
    void resetViews();
    // Previous (-1) or next (+1) caption, for the caption keys.
    void stepCaption(int step);
    // A luminance threshold picked from the list, v after the ordering
    // rule: stored, converted, and shown in the combo once it succeeded.
    void applyListedThreshold(QComboBox* combo, int element, int value);
    // A typed threshold or alpha value: valid texts are stored and
    // converted, others only turn the combo red.
    void applyTypedValue(QComboBox* combo, bool valid, bool both, const std::function<void()>& store);

    // The first show event has set the window up.
    bool started = false;
    // The worker thread of the running job; none between jobs.
    std::unique_ptr<QThread> jobThread;
    // The window was asked to close while a job ran.
    bool closeRequested = false;
};
