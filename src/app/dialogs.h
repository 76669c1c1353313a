#pragma once
// The program's dialogs: messages, file choosers and the web browser. The
// window offers them through this interface so that the panels reach them
// without knowing the window, and tests can record them instead.

#include <QString>
#include <QStringList>

class QUrl;
class QWidget;

namespace velumbra {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    //! Every user-facing message goes through here (a modal box).
    virtual void presentMessage(const QString& text) = 0;
    //! `filter` in the form "Name|*.a;*.b|Other|*.c"; an empty answer means cancelled.
    virtual QString chooseOpenFile(const QString& title, const QString& filter) = 0;
    virtual QStringList chooseOpenFiles(const QString& title, const QString& filter) = 0;
    virtual QString chooseSaveFile(const QString& title, const QString& filter, const QString& defaultSuffix) = 0;
    virtual void openWebPage(const QUrl& url) = 0;
};

//! A file-dialog filter "A|*.x;*.y|B|*.z" in Qt's form "A (*.x *.y);;B (*.z)".
QString QtFileFilter(const QString& pipeFilter);

//! The dialogs themselves, in the program's look, over `parent`.
void ShowMessageBox(QWidget* parent, const QString& text);
QString ShowOpenFileDialog(QWidget* parent, const QString& title, const QString& filter);
QStringList ShowOpenFilesDialog(QWidget* parent, const QString& title, const QString& filter);
QString ShowSaveFileDialog(QWidget* parent, const QString& title, const QString& filter, const QString& defaultSuffix);

} // namespace velumbra
