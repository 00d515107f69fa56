#pragma once
// What the conversion logic needs of the dialog's controls.
#include <QString>

#include "quorlane/preview_sink.h"

class QWidget;

namespace quorlane::app {

class ConvertView {
 public:
  virtual ~ConvertView() = default;
  virtual QString inputPath() const = 0;
  virtual QString outputPath() const = 0;
  virtual void setOutputPath(const QString& path) = 0;
  virtual void setPercentText(const QString& text) = 0;
  virtual void setProgress(int percent) = 0;
  virtual void setInfoEnabled(bool enabled) = 0;
  // The convert button's cancel images while a job runs, its convert images otherwise.
  virtual void showCancelImages(bool cancel) = 0;
  // The preview window's own picture; hidden while the window shows a job's frames.
  virtual void setPreviewPictureVisible(bool visible) = 0;
  // Where the job shows its frames: the preview window.
  virtual const QuorlanePreviewSink* previewSink() const = 0;
  // The window that owns the dialog's message boxes.
  virtual QWidget* messageOwner() = 0;
};

}  // namespace quorlane::app
