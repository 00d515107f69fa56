/*
 * Builds a fixed-size dialog that lists the three optional components at absolute pixel positions
 * and greys the label of each component that is present. More Info opens the already resolved
 * address with the desktop's handler, and Close accepts the dialog. The dialog is centred on its
 * screen at the end of construction.
 */
#include "app/startup/component_dialog.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "app/widgets/window_placement.h"

namespace quorlane::app {
namespace {

// Each label is a child of parent, so Qt's parent-child ownership deletes it with the dialog. It
// is aligned top-left so that wrapped text starts at the top of its rectangle.
QLabel* label(QWidget* parent, const char* name, const QString& text, const QRect& where, bool wrap) {
  auto* control = new QLabel(text, parent);
  control->setObjectName(name);
  control->setGeometry(where);
  control->setWordWrap(wrap);
  control->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return control;
}

}  // namespace

TComDlg::TComDlg(const ComponentStatus& status, const QString& moreInfo, QWidget* parent)
    : QDialog(parent), moreInfo_(moreInfo) {
  setObjectName("ComDlg");
  setWindowTitle("Components missing");
  setFixedSize(442, 305);
  label(this, "Label1",
        "Tarvex Video Convert has detected that you do not have the following software installed on your "
        "computer:",
        QRect(20, 18, 402, 44), true);
  lbl_DX = label(this, "lbl_DX", "Media libraries FFmpeg 5.1 (or later) with the AVI decoders", QRect(44, 78, 380, 22),
                 false);
  lbl_WMF = label(this, "lbl_WMF", "Windows Media decoders (WMV, WMA) for \"ALL to AVI\"", QRect(44, 108, 380, 22),
                  false);
  lbl_QT = label(this, "lbl_QT", "QuickTime support of Pellucor (MOV/MP4 decoders)", QRect(44, 138, 380, 22), false);
  label(this, "Label2",
        "For additional file format support,we recommend that you install these components.Click the More Info "
        "button for more information.",
        QRect(20, 182, 402, 52), true);
  // A label is enabled, and drawn normally, exactly when its component is missing; present
  // components stay greyed.
  lbl_DX->setEnabled(status.mediaLibrariesMissing);
  lbl_WMF->setEnabled(status.windowsMediaMissing);
  lbl_QT->setEnabled(status.quickTimeMissing);

  Button1 = new QPushButton("More Info...", this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(210, 256, 104, 30);
  OKBtn = new QPushButton("Close", this);
  OKBtn->setObjectName("OKBtn");
  OKBtn->setGeometry(322, 256, 100, 30);
  // Close is the default button and takes the focus, so pressing Enter closes the dialog.
  OKBtn->setDefault(true);
  OKBtn->setFocus();
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button1, &QPushButton::clicked, this, &TComDlg::Button1Click);
  centreOnScreen(this);
}

// The result of openUrl is not checked, so nothing is shown when no handler takes the address.
void TComDlg::Button1Click() { QDesktopServices::openUrl(QUrl(moreInfo_)); }

}  // namespace quorlane::app
