#pragma once

#include <QDialog>
#include <QPalette>
#include <QString>

#include <memory>

#include "Constants.h"
#include "SubtitleProcessor.h"

class QComboBox;
class QDoubleValidator;
class QKeyEvent;
class QLineEdit;
class QRegularExpressionValidator;
class QSettings;

namespace Ui {
class ConversionDialog;
}

// The conversion options of the current run: target resolution, frame
// rates, delay, minimum display time, free scaling, the global forced flag
// and the move-all switch. The dialog edits a private copy of the
// processor's values; OK copies them back, Store writes them as defaults
// into the settings file, Restore reads those defaults, Reset returns some
// of them to fixed values. It never converts anything itself.
class ConversionDialog : public QDialog
{
    Q_OBJECT

public:
    // Neither pointer is owned; settings may be null (Store then writes nothing).
    ConversionDialog(QWidget* parent, SubtitleProcessor* processor, QSettings* settings);
    ~ConversionDialog() override;

    // Only while the box is enabled does OK hand its state to the processor.
    void enableOptionMove(bool enable);

protected:
    // Return and Enter first finish the focused field, then go on to the
    // default button.
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void on_okButton_clicked();
    void on_cancelButton_clicked();
    void on_storeButton_clicked();
    void on_restoreButton_clicked();
    void on_resetButton_clicked();
    void on_convertResolutionCheckBox_toggled(bool checked);
    void on_applyMoveAllSettingsCheckBox_toggled(bool checked);
    void on_changeFrameRateCheckBox_toggled(bool checked);
    void on_scaleCheckBox_toggled(bool checked);
    void on_fixTooShortFramesCheckBox_toggled(bool checked);
    void on_resolutionComboBox_currentIndexChanged(int index);
    void on_forceFlagsComboBox_currentIndexChanged(int index);
    void on_sourceFramerateComboBox_currentIndexChanged(int index);
    void on_sourceFramerateComboBox_editTextChanged(const QString& text);
    void on_targetFramerateComboBox_currentIndexChanged(int index);
    void on_targetFramerateComboBox_editTextChanged(const QString& text);
    void on_scaleXLineEdit_textChanged(const QString& text);
    void on_scaleYLineEdit_textChanged(const QString& text);
    void on_delayLineEdit_textChanged(const QString& text);
    void on_minTimeLineEdit_textChanged(const QString& text);
    void on_scaleXLineEdit_editingFinished();
    void on_scaleYLineEdit_editingFinished();
    void on_delayLineEdit_editingFinished();
    void on_minTimeLineEdit_editingFinished();

private:
    // Writes the members into the widgets without running any slot.
    void fillDialog();
    // Run by keyPressEvent only: combo boxes have no editing-finished signal.
    void sourceFramerateEditingFinished();
    void targetFramerateEditingFinished();

    void checkSourceRate(const QString& text);
    void checkTargetRate(const QString& text);
    void checkScale(QLineEdit* field, double& factor);
    void finishScale(QLineEdit* field, double& factor);
    bool checkTime(QLineEdit* field, const QString& text, int& ticks);
    void finishTime(QLineEdit* field, int& ticks);
    // A field's text as ticks on the current target grid; false when the
    // text is no finite number or its ticks do not fit in 32 bits.
    bool snappedTicks(const QString& text, bool wholeMilliseconds, int& ticks) const;
    static void selectRate(QComboBox* combo, double fps);

    std::unique_ptr<Ui::ConversionDialog> ui;
    SubtitleProcessor* processor;
    // Parented to the dialog.
    QRegularExpressionValidator* fpsSrcValidator = nullptr;
    QRegularExpressionValidator* fpsTrgValidator = nullptr;
    QDoubleValidator* scaleXValidator = nullptr;
    QDoubleValidator* scaleYValidator = nullptr;
    QDoubleValidator* delayValidator = nullptr;
    QDoubleValidator* minTimeValidator = nullptr;
    QSettings* settings;
    QPalette errorPalette;
    QPalette warnPalette;
    QPalette okPalette;

    Resolution resolution = Pal;
    int delayPTS = 0;
    int minTimePTS = 0;
    bool convertFPS = false;
    bool convertResolution = false;
    bool fixShortFrames = false;
    double fpsSrc = 0.0;
    double fpsTrg = 0.0;
    bool keyPressActive = false;
    bool applyFreeScale = false;
    double freeScaleX = 1.0;
    double freeScaleY = 1.0;
    bool fpsSrcKnown = false;
    ForceAllMode forceAllMode = ForceAllMode::Keep;
    bool applyMoveAllSettings = false;
};
