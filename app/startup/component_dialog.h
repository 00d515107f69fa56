#pragma once
// TComDlg: tells the user which components are missing. A component's label is drawn normally
// when it is missing and greyed when it is present.
#include <QDialog>
#include <QString>

#include "app/startup/component_probes.h"

class QLabel;
class QPushButton;

namespace quorlane::app {

class TComDlg : public QDialog {
  Q_OBJECT

 public:
  // moreInfo: the component-information address, already resolved.
  TComDlg(const ComponentStatus& status, const QString& moreInfo, QWidget* parent = nullptr);

  QLabel* lbl_DX;   // media libraries
  QLabel* lbl_WMF;  // Windows Media decoders
  QLabel* lbl_QT;   // QuickTime support
  QPushButton* OKBtn;
  QPushButton* Button1;

 private:
  void Button1Click();

  QString moreInfo_;
};

}  // namespace quorlane::app
