#pragma once
class QWidget;

namespace quorlane::app {

// Moves window so that its frame is centred on the available area of its screen.
void centreOnScreen(QWidget* window);

}  // namespace quorlane::app
