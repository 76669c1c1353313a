#pragma once
// The open document: the displayed result picture, the source picture every
// effect computes from, the undo history and the file the picture came from.
// The window, the effect panel and the tools read it and change it through
// here; it says when its pictures changed.

#include <QObject>
#include <QString>
#include <memory>

#include "app/workspace_view.h"
#include "engine/image.h"
#include "history/image_history.h"

namespace velumbra {

class PictureDocument : public QObject, public WorkspaceDocument {
    Q_OBJECT
public:
    explicit PictureDocument(QObject* parent = nullptr);
    ~PictureDocument() override;

    Image result() const { return result_; }
    Image source() const { return source_; }
    bool isEmpty() const { return result_.isNull(); }
    QString fileName() const { return fileName_; }
    ImageHistory& history() { return *history_; }
    const ImageHistory& history() const { return *history_; }

    //! A new picture becomes both result and source (no history step).
    void open(const Image& picture, const QString& fileName = QString());
    //! Replaces both pictures (no history step); a null source keeps the current one.
    void setPictures(const Image& result, const Image& source);
    //! Replaces the displayed result only (no history step).
    void setResult(const Image& result);
    //! Records the current pictures as a history step.
    void record();
    //! Records the given pair as a history step (what a finished effect run shows).
    void record(const Image& result, const Image& source);
    bool undo();
    bool redo();
    //! Turns both pictures a quarter turn and records the step; false when
    //! there is nothing to turn.
    bool rotate(bool clockwise);
    //! Exchanges result and source (no history step).
    bool swap();
    //! Drops the pictures and the history (closing the window).
    void clear();

    Image viewDisplayImage() override { return result_; }
    Image viewSourceImage() override { return source_; }

Q_SIGNALS:
    //! The displayed or the source picture changed.
    void picturesChanged();
    //! The pictures were replaced by ones that may differ in size (open,
    //! undo, redo, rotate, a tool's commit): views refit.
    void pictureReplaced();

private:
    //! Undo or redo: shows the state the history steps to.
    bool stepThroughHistory(bool (ImageHistory::*step)(Image&, Image&));
    Image result_;
    Image source_;
    QString fileName_;
    std::unique_ptr<ImageHistory> history_;
};

} // namespace velumbra
