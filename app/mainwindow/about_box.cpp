/*
 * Lays out the about dialog at fixed pixel positions: the application's window icon, a two-colour
 * title label, the version text, the home page address and OK, then centres the dialog on the
 * screen.
 */
#include "app/mainwindow/about_box.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "app/widgets/my_label.h"
#include "app/widgets/window_placement.h"

namespace quorlane::app {

TAboutBox::TAboutBox(const QString& homePage, QWidget* parent) : QDialog(parent) {
  setObjectName("AboutBox");
  setWindowTitle("About");
  setFixedSize(420, 180);

  auto* icon = new QLabel(this);
  icon->setObjectName("ProgramIcon");
  // The icon is the window icon the application has set, drawn at 64 by 64.
  icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
  icon->setGeometry(20, 20, 64, 64);

  MyLabel1 = new TMyLabel(this);
  MyLabel1->setObjectName("MyLabel1");
  QFont title = MyLabel1->font();
  title.setPointSize(13);
  title.setBold(true);
  MyLabel1->setFont(title);
  MyLabel1->setBKColor(QColor(0x80, 0x80, 0x80));
  MyLabel1->setPREColor(QColor(0x00, 0x00, 0x80));
  MyLabel1->setAutoSize(true);
  MyLabel1->setCaption("Tarvex Video Convert");
  MyLabel1->move(100, 24);

  Version = new QLabel("Version  2.9", this);
  Version->setObjectName("Version");
  Version->setGeometry(100, 60, 220, 20);

  HomePage = new QLabel(this);
  HomePage->setObjectName("HomePage");
  HomePage->setGeometry(100, 84, 300, 20);
  // A long address is cut in the middle to fit the 300-pixel label, while the tooltip keeps it
  // whole and mouse selection lets it be copied.
  HomePage->setText(HomePage->fontMetrics().elidedText(homePage, Qt::ElideMiddle, HomePage->width()));
  HomePage->setToolTip(homePage);
  HomePage->setTextInteractionFlags(Qt::TextSelectableByMouse);

  OKButton = new QPushButton("OK", this);
  OKButton->setObjectName("OKButton");
  OKButton->setGeometry(170, 130, 80, 30);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  centreOnScreen(this);
}

}  // namespace quorlane::app
