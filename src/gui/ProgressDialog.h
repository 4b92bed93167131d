#pragma once

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class ProgressDialog;
}

// The small modal window that shows a running job: a title, one line of
// text, a percentage bar and a Cancel button. It drives nothing itself: the
// processor's progress signals reach its slots, and a cancel request leaves
// it as the cancelRequested signal.
class ProgressDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProgressDialog(QWidget* parent = nullptr);
    ~ProgressDialog() override;

signals:
    // The user asked to stop the job: the Cancel button, Escape or any other
    // close request. Hiding through setVisible(false) asks for nothing.
    void cancelRequested();

public slots:
    void setText(const QString& text);
    // A percentage, 0 to 100. It never shows a hidden dialog.
    void setCurrentValue(int value);
    // Emits cancelRequested, then hides the dialog.
    void reject() override;

private slots:
    void on_pushButton_clicked();

private:
    std::unique_ptr<Ui::ProgressDialog> ui;
};
