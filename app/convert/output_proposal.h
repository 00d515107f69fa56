#pragma once
// How the conversion dialog proposes the output name from the input name.
#include <QString>

namespace quorlane::app {

// The input's extension, upper-cased, with its dot (".MP4"), or empty when the name has none.
QString upperExtension(const QString& path);

// True for the inputs that go to the QuickTime library in "ALL to AVI": ".MOV", ".MP4", ".SWF".
bool isQuickTimeInput(const QString& path);

// True for the inputs "ALL to DivX" refuses: ".MOV", ".SWF".
bool isRefusedByDivx(const QString& path);

// The proposed output for input: the whole input name followed by ".avi" for QuickTime jobs and
// titles starting with "ALL", by ".mpg" for titles starting with "AVI"; empty for other titles.
QString proposedOutput(const QString& input, const QString& title, bool useQuickTime);

}  // namespace quorlane::app
