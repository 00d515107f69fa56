/*
 * Holds one row per conversion command, in command order: the conversion kind the dialog takes,
 * whether the job goes to the QuickTime library, the open and save filters in
 * "description|pattern" form, and the save dialog's default suffix. openingFor picks a row by the
 * command's value, and qtFileFilter turns a row's pipe filters into the form Qt's file dialogs
 * take.
 */
#include "app/convert/conversion_command.h"

#include <QStringList>
#include <array>

namespace quorlane::app {
namespace {

const QString kAviOpen = QStringLiteral("*.avi|*.avi|*.*|*.*");
const QString kAviOpenUpper = QStringLiteral("*.AVI|*.AVI|*.*|*.*");
const QString kMpgSave = QStringLiteral("*.mpg|*.mpg|*.*|*.*");
const QString kAviSaveOnly = QStringLiteral("*.AVI|*.AVI");
const QString kAviSave = QStringLiteral("*.AVI|*.AVI|*.*|*.*");

// In the order of ConversionCommand.
const std::array<CommandOpening, 9>& openings() {
  // A function-local static builds the table once, on first use; the last two rows leave the kind
  // unset, so those commands keep whatever kind the dialog already had.
  static const std::array<CommandOpening, 9> table{{
      {kKindMpeg1, false, kAviOpen, kMpgSave, QStringLiteral("mpg")},
      {kKindMpeg2, false, kAviOpen, kMpgSave, QStringLiteral("mpg")},
      {kKindVcd, false, kAviOpenUpper, kMpgSave, QStringLiteral("mpg")},
      {kKindDvd, false, kAviOpenUpper, QStringLiteral("*.MPG|*.MPG|*.*|*.*"), QStringLiteral("mpg")},
      {kKindSvcd, false, kAviOpen, kMpgSave, QStringLiteral("mpg")},
      {kKindAllToDivx, false,
       QStringLiteral("All Files|*.*|*.AVI|*.AVI|*.SWF|*.SWF|*.WMV|*.WMV|*.ASF|*.ASF|*.MPG|*.MPG|*.MOV|*.MOV|*.MP4|*.MP4"),
       kAviSaveOnly, QStringLiteral("avi")},
      {kKindAllToAvi, false,
       QStringLiteral("All Files|*.*|*.SWF|*.SWF|*.WMV|*.WMV|*.ASF|*.ASF|*.MPG|*.MPG|*.MOV|*.MOV|*.MP4|*.MP4"),
       kAviSaveOnly, QStringLiteral("avi")},
      {std::nullopt, true, QStringLiteral("*.MOV|*.MOV|*.*|*.*"), kAviSave,
       QStringLiteral("AVI")},
      {std::nullopt, true, QStringLiteral("*.SWF|*.SWF|*.*|*.*"), kAviSave,
       QStringLiteral("AVI")},
  }};
  return table;
}

}  // namespace

// at() throws std::out_of_range for a command value of 9 or more rather than reading past the
// table.
const CommandOpening& openingFor(ConversionCommand command) { return openings().at(static_cast<size_t>(command)); }

QString qtFileFilter(const QString& pipeFilter) {
  const QStringList parts = pipeFilter.split(QLatin1Char('|'));
  QStringList filters;
  // Walks description-pattern pairs, so a trailing description without a pattern is dropped.
  // "*.avi|*.avi|*.*|*.*" gives "*.avi;;*.*", while "All Files|*.*|*.AVI|*.AVI" gives "All Files
  // (*.*);;*.AVI".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& description = parts[i];
    QString pattern = parts[i + 1];
    // Qt separates patterns with spaces, so "*.a;*.b" becomes "*.a *.b".
    pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters << (description == pattern ? description : description + QStringLiteral(" (") + pattern + QLatin1Char(')'));
  }
  return filters.join(QStringLiteral(";;"));
}

}  // namespace quorlane::app
