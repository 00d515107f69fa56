/*
 * Maps the QuickTime library's end-report outcome codes to message boxes.
 */
#include "app/convert/convert_messages.h"

namespace quorlane::app::messages {

std::optional<MessageBoxText> quickTimeOutcome(int outcome, const QString& downloadAddress) {
  // 0 reports success, 1 to 6 name failures (4 and 5 share one text, and 3 reuses the generic
  // convert error), and any other code gives no box.
  switch (outcome) {
    case 0: return MessageBoxText{QStringLiteral("Convert completed!"), QStringLiteral("Info"), MessageIcon::Information};
    case 1:
      // The download address is put in through %1, so the box shows whatever the settings hold.
      return MessageBoxText{QStringLiteral("This file needs QuickTime to be converted.\nPlease download QuickTime from %1\n"
                             "and choose the <Recommended> install type at installation.")
                  .arg(downloadAddress),
              QStringLiteral("Stop"), MessageIcon::Error};
    case 2:
      return MessageBoxText{QStringLiteral("Minimum installation of QuickTime find. \nTarvex Video Convert need at least "
                             "<Recommended> install of QuickTime.\nPlease install QuickTime again with "
                             "<Recommended> or <Full> install type."),
              QStringLiteral("Stop"), MessageIcon::Error};
    case 3: return convertError();
    case 4:
    case 5: return MessageBoxText{QStringLiteral("Open the MOV file failed!"), QStringLiteral("Error"), MessageIcon::Error};
    case 6: return MessageBoxText{QStringLiteral("Initialize error!"), QStringLiteral("Error"), MessageIcon::Error};
    default: break;
  }
  return std::nullopt;
}

}  // namespace quorlane::app::messages
