#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class HelpDialog;
}

// The user manual, an HTML document built into the program, in a resizable
// window with a rich-text browser.
class HelpDialog : public QDialog
{
    Q_OBJECT

public:
    explicit HelpDialog(QWidget* parent = nullptr);
    ~HelpDialog() override;

    // The document's bytes as text: ISO-8859-1, up to the first zero byte.
    static QString documentText(const QByteArray& bytes);

private:
    std::unique_ptr<Ui::HelpDialog> ui;
};
