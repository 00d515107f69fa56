#pragma once
// The conversion dialog's message texts.
#include <QString>
#include <optional>

#include "app/info/message_boxes.h"

namespace quorlane::app::messages {

inline MessageBoxText notQuickTime() {
  return {QStringLiteral("This is not a QuickTime MOV/MP4 format file."), QStringLiteral("Stop"), MessageIcon::Error};
}
inline MessageBoxText divxRefusesQuickTime() {
  return {QStringLiteral("This is a QuickTime MOV or Flash SWF file, Please choose \"All to AVI\" to convert it."),
          QStringLiteral("Stop"), MessageIcon::Information};
}
inline MessageBoxText convertError() {
  return {QStringLiteral("Convert error!"), QStringLiteral("Error"), MessageIcon::Error};
}
inline MessageBoxText startFailed(const QString& target) {
  return {QStringLiteral("error convert to ") + target, QStringLiteral("error"), MessageIcon::None};
}
inline MessageBoxText jobFailed() {
  return {QStringLiteral("Can not complete the converting.\nPlease check if the input file is really AVI format.\n"
                         "Try convert it to AVI with 'ALL to AVI' or 'ALL to DivX' first.\n"),
          QStringLiteral("Tarvex Video Convert"), MessageIcon::Warning};
}
// A failure's box with its real cause on a line below the box's text.
inline MessageBoxText withCause(MessageBoxText message, const QString& cause) {
  if (!message.text.endsWith(QLatin1Char('\n'))) message.text += QLatin1Char('\n');
  message.text += cause;
  return message;
}
inline const QString kStopQuestion = QStringLiteral("Stop the converting?");
inline const QString kStopCaption = QStringLiteral("Sure");

// The box for an end report of the QuickTime library (none for an unknown outcome);
// downloadAddress names where QuickTime support comes from.
std::optional<MessageBoxText> quickTimeOutcome(int outcome, const QString& downloadAddress);

}  // namespace quorlane::app::messages
