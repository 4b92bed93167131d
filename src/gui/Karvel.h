#pragma once

#include <QMainWindow>
#include <QString>

#include <memory>

class QSettings;
class SubtitleProcessor;

// The main window. The command line hands it a single existing file to
// open; the window opens it on its first show event.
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

    std::unique_ptr<QSettings> settings;
    std::unique_ptr<SubtitleProcessor> processor;
    // The file to open, and whether it came from the command line.
    QString loadPath;
    QString colorPath;
    bool openCommandLineFile = false;
};
