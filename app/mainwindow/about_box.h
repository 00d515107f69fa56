#pragma once
// TAboutBox: the program's icon, its two-colour title, version and home page address, and OK.
#include <QDialog>

class QLabel;
class QPushButton;

namespace quorlane::app {

class TMyLabel;

class TAboutBox : public QDialog {
  Q_OBJECT

 public:
  TAboutBox(const QString& homePage, QWidget* parent = nullptr);

  TMyLabel* MyLabel1;
  QLabel* Version;
  QLabel* HomePage;
  QPushButton* OKButton;
};

}  // namespace quorlane::app
