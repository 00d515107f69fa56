#pragma once
// The main window's conversion commands and how each one opens the conversion dialog.
#include <QString>
#include <optional>

#include "app/mainwindow/dialog_opener.h"

namespace quorlane::app {

// Values of the dialog's conversion kind: the engine's target formats, then the transcodes.
inline constexpr int kKindMpeg1 = 0;
inline constexpr int kKindVcd = 1;
inline constexpr int kKindMpeg2 = 2;
inline constexpr int kKindSvcd = 3;
inline constexpr int kKindDvd = 4;
inline constexpr int kKindAllToAvi = 100;
inline constexpr int kKindAllToDivx = 101;

// The dialog's title is the command's caption.
struct CommandOpening {
  std::optional<int> kind;  // none: the command keeps the dialog's kind as it was
  bool useQuickTime;
  QString openFilter;  // "desc|pattern|..." as the commands list them
  QString saveFilter;
  QString defaultSuffix;
};

const CommandOpening& openingFor(ConversionCommand command);

// Turns a "desc|pattern|desc|pattern" filter into Qt's "desc (pattern);;desc (pattern)" form; a
// description that already names its pattern is kept as it is.
QString qtFileFilter(const QString& pipeFilter);

}  // namespace quorlane::app
