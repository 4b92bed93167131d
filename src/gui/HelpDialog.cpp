/*
 * Shows the built-in manual: the constructor sets up the window, reads the resource and passes its
 * decoded text to the browser as HTML.
 */
#include "HelpDialog.h"

#include "Constants.h"
#include "EmbeddedResources.h"

#include "ui_HelpDialog.h"

#include <QFile>

HelpDialog::HelpDialog(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::HelpDialog>())
{
    // The resource path below opens only once its collection is registered.
    registerEmbeddedResources();
    ui->setupUi(this);
    setWindowTitle(programTitle + QStringLiteral(" Help"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);

    // Without the document the browser stays empty: there is nothing a
    // message could help with.
    QFile file(QStringLiteral(":/new/resources/help.htm"));
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        ui->textBrowser->setHtml(documentText(file.readAll()));
}

HelpDialog::~HelpDialog() = default;

QString HelpDialog::documentText(const QByteArray& bytes)
{
    // indexOf() gives -1 without a zero byte, and all bytes are used; "ab", zero, "cd" yields
    // "ab".
    const qsizetype end = bytes.indexOf('\0');
    return QString::fromLatin1(end < 0 ? bytes : bytes.left(end));
}
