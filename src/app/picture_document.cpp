/*
 * Holds the result and source pictures, the file name and the undo history. Every change emits
 * `picturesChanged`, and changes that may alter the size also emit `pictureReplaced` so that views
 * refit. Only `record`, `rotate` and undo/redo touch the history.
 */
#include "app/picture_document.h"

#include "document/image_files.h"

namespace velumbra {

PictureDocument::PictureDocument(QObject* parent) : QObject(parent), history_(std::make_unique<ImageHistory>()) {}

PictureDocument::~PictureDocument() = default;

void PictureDocument::open(const Image& picture, const QString& fileName)
{
    result_ = picture;
    source_ = picture;
    fileName_ = fileName;
    Q_EMIT picturesChanged();
    Q_EMIT pictureReplaced();
}

void PictureDocument::setPictures(const Image& result, const Image& source)
{
    // Saving the old size makes a size change trigger a refit. For example, 800×600 becoming
    // 600×800 emits `pictureReplaced`, while an 800×600 edit of the same size does not.
    const QSize before = result_.size();
    result_ = result;
    if (source)
        source_ = source;
    Q_EMIT picturesChanged();
    if (result_.size() != before)
        Q_EMIT pictureReplaced();
}

void PictureDocument::setResult(const Image& result)
{
    result_ = result;
    Q_EMIT picturesChanged();
}

void PictureDocument::record() { history_->Save(result_, source_); }

void PictureDocument::record(const Image& result, const Image& source) { history_->Save(result, source); }

bool PictureDocument::undo() { return stepThroughHistory(&ImageHistory::Undo); }

bool PictureDocument::redo() { return stepThroughHistory(&ImageHistory::Redo); }

bool PictureDocument::stepThroughHistory(bool (ImageHistory::*step)(Image&, Image&))
{
    Image display, source;
    // `Undo` or `Redo` fills both pictures. When it returns false, the document is left untouched.
    if (!((*history_).*step)(display, source))
        return false;
    result_ = display;
    source_ = source;
    Q_EMIT picturesChanged();
    Q_EMIT pictureReplaced();
    return true;
}

bool PictureDocument::rotate(bool clockwise)
{
    if (!RotateDocumentImages(result_, source_, clockwise))
        return false;
    Q_EMIT picturesChanged();
    Q_EMIT pictureReplaced();
    // The step is saved after the turn, so the history holds the turned pair.
    history_->Save(result_, source_);
    return true;
}

bool PictureDocument::swap()
{
    if (result_.isNull() || source_.isNull())
        return false;
    std::swap(result_, source_);
    Q_EMIT picturesChanged();
    return true;
}

void PictureDocument::clear()
{
    // A fresh history replaces the old one, so `history()` stays usable after a clear. No signal
    // is emitted.
    history_.reset(new ImageHistory);
    result_ = {};
    source_ = {};
    fileName_.clear();
}

} // namespace velumbra
