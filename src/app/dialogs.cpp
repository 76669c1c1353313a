/*
 * Turns the pipe-separated filter strings used across the program into Qt's filter form, and shows
 * modal message boxes and file choosers styled with the dialog style sheet. Every file chooser
 * comes from one helper that forces Qt's own dialog so the style sheet applies; each caller then
 * sets the file or accept mode and runs the dialog modally. A cancelled dialog, or one accepted
 * with nothing selected, comes back as an empty string or list.
 */
#include "app/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <memory>

#include "app/ui_style.h"

namespace velumbra {

QString QtFileFilter(const QString& pipeFilter)
{
    const QStringList parts = pipeFilter.split('|');
    QStringList out;
    // Parts are taken as name/pattern pairs, and a trailing name with no pattern is dropped. For
    // example, "Images|*.png;*.jpg|All|*.*" becomes "Images (*.png *.jpg);;All (*.*)".
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i];
        const QString pattern = QString(parts[i + 1]).replace(';', ' ');
        // A name that already shows its patterns in brackets, such as "Velumbra Parameters
        // (*.vlb)", is kept as it is, so the patterns are not listed twice.
        if (!name.contains('('))
            name += " (" + pattern + ")";
        out << name;
    }
    return out.join(";;");
}

namespace {

//! A file dialog in the program's look (Qt's own dialog, so that it takes the style).
std::unique_ptr<QFileDialog> MakeFileDialog(QWidget* parent, const QString& title, const QString& filter)
{
    auto dlg = std::make_unique<QFileDialog>(parent, title, QString(), QtFileFilter(filter));
    dlg->setOption(QFileDialog::DontUseNativeDialog);
    dlg->setStyleSheet(ui::DialogStyleSheet());
    return dlg;
}

} // namespace

void ShowMessageBox(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, "Velumbra", text, QMessageBox::Ok, parent);
    box.setStyleSheet(ui::DialogStyleSheet());
    box.exec();
}

QString ShowOpenFileDialog(QWidget* parent, const QString& title, const QString& filter)
{
    auto dlg = MakeFileDialog(parent, title, filter);
    dlg->setFileMode(QFileDialog::ExistingFile);
    // A rejected dialog and an accepted one with no selection both give an empty string, which
    // callers read as cancelled.
    if (dlg->exec() != QDialog::Accepted || dlg->selectedFiles().isEmpty())
        return {};
    return dlg->selectedFiles().first();
}

QStringList ShowOpenFilesDialog(QWidget* parent, const QString& title, const QString& filter)
{
    auto dlg = MakeFileDialog(parent, title, filter);
    dlg->setFileMode(QFileDialog::ExistingFiles);
    if (dlg->exec() != QDialog::Accepted)
        return {};
    return dlg->selectedFiles();
}

QString ShowSaveFileDialog(QWidget* parent, const QString& title, const QString& filter, const QString& defaultSuffix)
{
    auto dlg = MakeFileDialog(parent, title, filter);
    dlg->setAcceptMode(QFileDialog::AcceptSave);
    // The dialog adds this suffix when the typed name has none.
    dlg->setDefaultSuffix(defaultSuffix);
    if (dlg->exec() != QDialog::Accepted || dlg->selectedFiles().isEmpty())
        return {};
    return dlg->selectedFiles().first();
}

} // namespace velumbra
