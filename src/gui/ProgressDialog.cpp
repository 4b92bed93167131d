/*
 * Shows a job's progress and sends each way of closing through reject: Escape calls it directly,
 * and the button's close() reaches it through QDialog's close event.
 */
#include "ProgressDialog.h"

#include "ui_ProgressDialog.h"

ProgressDialog::ProgressDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::ProgressDialog>())
{
    ui->setupUi(this);
    // A title bar and nothing else: no system menu, no close button.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
}

ProgressDialog::~ProgressDialog() = default;

void ProgressDialog::setText(const QString& text)
{
    ui->label->setText(text);
}

void ProgressDialog::setCurrentValue(int value)
{
    ui->progressBar->setValue(value);
}

void ProgressDialog::reject()
{
    // Emitted first, so directly connected slots run before the dialog is hidden.
    emit cancelRequested();
    QDialog::reject();
}

void ProgressDialog::on_pushButton_clicked()
{
    close();
}
