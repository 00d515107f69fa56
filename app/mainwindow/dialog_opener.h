#pragma once
// What the main window asks of the conversion and information dialogs. The main window knows the
// commands; the dialogs' owner implements this and is handed to the main window at start-up.
#include <array>

class QWidget;

namespace quorlane::app {

// The conversion commands of the main window, in the order of the pop-up menu's Convert submenu.
enum class ConversionCommand {
  AviToMpg1,
  AviToMpg2,
  AviToVcd,
  AviToDvd,
  AviToSvcd,
  AllToDivx,
  AllToAvi,
  MovToAvi,
  SwfToAvi,
};

inline constexpr std::array<ConversionCommand, 9> kConversionCommands = {
    ConversionCommand::AviToMpg1, ConversionCommand::AviToMpg2, ConversionCommand::AviToVcd,
    ConversionCommand::AviToDvd,  ConversionCommand::AviToSvcd, ConversionCommand::AllToDivx,
    ConversionCommand::AllToAvi,  ConversionCommand::MovToAvi,  ConversionCommand::SwfToAvi};

// The command's caption in the menu, which is also the conversion dialog's title.
constexpr const char* commandCaption(ConversionCommand command) {
  constexpr const char* kCaptions[] = {"AVI to MPG1", "AVI to MPG2", "AVI to VCD", "AVI to DVD", "AVI to SVCD",
                                       "ALL to DivX", "ALL to AVI",  "MOV to AVI", "SWF to AVI"};
  return kCaptions[static_cast<int>(command)];
}

class DialogOpener {
 public:
  virtual ~DialogOpener() = default;
  // Runs the conversion dialog for command, modally; mainWindow is hidden meanwhile and shown
  // again, centred on the dialog, when it closes.
  virtual void openConversion(ConversionCommand command, QWidget* mainWindow) = 0;
  // Runs the file-information command.
  virtual void openFileInfo(QWidget* mainWindow) = 0;
};

}  // namespace quorlane::app
