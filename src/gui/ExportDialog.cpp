/*
 * Collects the settings of one export in member copies and gives them to the processor when the
 * user saves. The constructor fills the copies and the widgets from the processor, each slot then
 * keeps its copy in step with its widget, and Cancel leaves the processor as it was. The file name
 * takes another way: it stays in the dialog for the caller to fetch after exec().
 */
#include "ExportDialog.h"

#include "ui_ExportDialog.h"

#include "Constants.h"
#include "SubtitleProcessor.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSignalBlocker>

ExportDialog::ExportDialog(QWidget* parent, QString fileName, SubtitleProcessor* processor)
    : QDialog(parent)
    , ui(std::make_unique<Ui::ExportDialog>())
    , allFilesFilter(tr("All Files (*.*);;(*."))
    , suffixFilter(tr("(*."))
    , exportFileName(fileName)
    , processor(processor)
{
    // setupUi() also connects the on_..._... slots by name, so from here on a widget change runs
    // its slot, even inside this constructor.
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    ui->fileNameLineEdit->setText(QDir::toNativeSeparators(fileName));
    // The name stays as the caller gave it until the user edits it.
    exportFileName = fileName;

    const bool haveForced = processor->forcedFrameCount() > 0;
    languageIndex = processor->languageIndex;
    // Without forced captions the option starts off and its box is disabled, so Save stores false.
    exportForcedOnly = haveForced && processor->exportForcedOnly;
    writePGCEditPal = processor->writePGCEditPal;

    {
        // The first item added to an empty combo becomes current; unblocked, that signal would
        // overwrite languageIndex with 0.
        const QSignalBlocker blocker(ui->languageComboBox);
        const bool threeLetters = processor->outputMode == XmlPng;
        for (const QStringList& language : languageTable)
            ui->languageComboBox->addItem(
                QStringLiteral("%1 (%2)").arg(language.value(0), language.value(threeLetters ? 2 : 1)));
        // An invalid index selects nothing, and languageIndex keeps its value until the user picks
        // a language.
        ui->languageComboBox->setCurrentIndex(isValidLanguageIndex(languageIndex) ? languageIndex : -1);
    }
    if (processor->outputMode == BluRaySup)
        ui->languageComboBox->setEnabled(false);

    if (isDvdTarget()) {
        ui->exportPGCEditFormatCheckBox->setEnabled(true);
        ui->exportPGCEditFormatCheckBox->setChecked(writePGCEditPal);
    } else {
        ui->exportPGCEditFormatCheckBox->setEnabled(false);
        ui->exportPGCEditFormatCheckBox->setChecked(false);
    }

    ui->exportForcedOnlyCheckBox->setEnabled(haveForced);
    ui->exportForcedOnlyCheckBox->setChecked(exportForcedOnly);

    switch (processor->outputMode) {
    case SubIdx:
        setWindowTitle(tr("Export SUB/IDX (VobSub)"));
        break;
    case SupIfo:
        setWindowTitle(tr("Export SUP/IFO (SUP DVD)"));
        break;
    case BluRaySup:
        setWindowTitle(tr("Export BD SUP"));
        break;
    default:
        setWindowTitle(tr("Export XML (SONY BDN)"));
        break;
    }
}

ExportDialog::~ExportDialog() = default;

bool ExportDialog::isDvdTarget() const
{
    return SubtitleProcessor::isDvdOutput(processor->outputMode);
}

void ExportDialog::on_cancelButton_clicked()
{
    reject();
}

void ExportDialog::on_saveButton_clicked()
{
    // accept() only ends the dialog's event loop: exec() returns after this slot has finished, so
    // the caller finds the processor already updated.
    accept();
    processor->exportForcedOnly = exportForcedOnly;
    processor->languageIndex = languageIndex;
    // For other targets the box was forced off, and storing that would lose the setting kept for
    // DVD exports.
    if (isDvdTarget())
        processor->setWritePGCEditPal(writePGCEditPal);
}

void ExportDialog::on_browseButton_clicked()
{
    const QString current = ui->fileNameLineEdit->text();
    const QString suffix = QFileInfo(current).suffix();
    // For "movie_exp.idx" the untranslated list is "All Files (*.*);;(*.idx)" and the preselected
    // filter "(*.idx)", which has to match an entry of the list.
    const QString filters = allFilesFilter + suffix + QStringLiteral(")");
    QString selected = suffixFilter + suffix + QStringLiteral(")");
    const QString chosen = QFileDialog::getSaveFileName(this, tr("Save"), current, filters, &selected);
    if (chosen.isEmpty())
        return;
    // setText() runs the textChanged slot, which stores the native separators; the assignment
    // after it puts the chosen path back as the file dialog returned it.
    ui->fileNameLineEdit->setText(QDir::toNativeSeparators(chosen));
    exportFileName = chosen;
}

void ExportDialog::on_fileNameLineEdit_textChanged(const QString& text)
{
    exportFileName = text;
}

void ExportDialog::on_exportPGCEditFormatCheckBox_toggled(bool checked)
{
    writePGCEditPal = checked;
}

void ExportDialog::on_exportForcedOnlyCheckBox_toggled(bool checked)
{
    exportForcedOnly = checked;
}

void ExportDialog::on_languageComboBox_currentIndexChanged(int index)
{
    languageIndex = index;
}
