#pragma once

#include <QDialog>
#include <QString>

#include <memory>

class SubtitleProcessor;

namespace Ui {
class ExportDialog;
}

// Asked before an export: the target file name, the language of the
// captions, whether only forced captions are written and whether the
// palette is also written as a PGCEdit text file. Save hands the choices to
// the processor; the caller reads the file name back and checks it.
class ExportDialog : public QDialog
{
    Q_OBJECT

public:
    // The processor is not owned.
    ExportDialog(QWidget* parent, QString fileName, SubtitleProcessor* processor);
    ~ExportDialog() override;

    QString fileName() const { return exportFileName; }

private slots:
    void on_cancelButton_clicked();
    void on_saveButton_clicked();
    void on_browseButton_clicked();
    void on_fileNameLineEdit_textChanged(const QString& text);
    void on_exportPGCEditFormatCheckBox_toggled(bool checked);
    void on_exportForcedOnlyCheckBox_toggled(bool checked);
    void on_languageComboBox_currentIndexChanged(int index);

private:
    // DVD targets (SUB/IDX, SUP/IFO) are the ones with a PGCEdit palette.
    bool isDvdTarget() const;

    std::unique_ptr<Ui::ExportDialog> ui;
    // The start of the file dialog's filter list and of its selected filter;
    // the suffix of the current name and ")" complete them.
    QString allFilesFilter;
    QString suffixFilter;
    QString exportFileName;
    SubtitleProcessor* processor;
    int languageIndex = 0;
    bool exportForcedOnly = false;
    bool writePGCEditPal = false;
};
