#pragma once

#include <QMainWindow>
#include <QPalette>
#include <QString>

#include <memory>

class ProgressDialog;
class QIntValidator;
class QSettings;
class SubtitleProcessor;

namespace Ui {
class Karvel;
}

// The main window: menus, the strip of combo boxes that steer the
// conversion, the source and target caption views, the log pane and the
// screen preview. The command line hands it a single existing file to
// open; the window sets itself up, and opens that file, on its first show.
class Karvel : public QMainWindow
{
    Q_OBJECT

public:
    Karvel();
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

public slots:
    void changeWindowTitle(const QString& title);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void init();
    // Appends the text at the end of the log pane, as it is.
    void print(const QString& text);
    void onRecentItemClicked();

private:
    void fillComboBoxes();
    void rebuildRecentFilesMenu();
    // Brings the processor back to the application's thread and connects
    // its signals to the window and the progress dialog, once each.
    void connectProcessorSignals();

    // The first show event has set the window up.
    bool started = false;
};
