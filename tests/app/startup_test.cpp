// Start-up: binding of the two libraries, the component probes and their dialog, job options.
#include <dlfcn.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "app/startup/application.h"
#include "app/startup/component_dialog.h"
#include "app/startup/component_probes.h"
#include "app/startup/library_binding.h"
#include "tests/app/gui_test_support.h"

using namespace quorlane::app;
using quorlane::test::linkLibraries;
using quorlane::test::TempDir;

namespace {

// Throws from every event it receives, so the test can check how the application's notify handles
// an escaped exception.
class Thrower : public QObject {
 public:
  bool event(QEvent*) override { throw std::runtime_error("event handler failed"); }
};

}  // namespace

class StartupTest : public QObject {
  Q_OBJECT

 private slots:
  void bindingNeedsBothLibrariesAndAllThreeFactories_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("pellucor");
    QTest::addColumn<bool>("bound");
    QTest::newRow("complete") << "test_engine" << "test_pellucor" << true;
    // Binding succeeds only with both libraries present and every factory exported; removing the
    // engine's static factory or Pellucor's factory makes it fail.
    QTest::newRow("engine without _NEW_00_QUORLANEDLL@0") << "test_engine_without_static" << "test_pellucor" << false;
    QTest::newRow("Pellucor without its factory") << "test_engine" << "test_pellucor_without_factory" << false;
    QTest::newRow("no Pellucor") << "test_engine" << "" << false;
    QTest::newRow("no engine") << "" << "test_pellucor" << false;
    QTest::newRow("neither") << "" << "" << false;
  }
  void bindingNeedsBothLibrariesAndAllThreeFactories() {
    QFETCH(QString, engine);
    QFETCH(QString, pellucor);
    QFETCH(bool, bound);
    TempDir dir;
    // bindLibraries looks for the linked names libQuorlaneDll.so and libPellucor.so in the given
    // folder.
    linkLibraries(dir.path().string(), engine.toStdString(), pellucor.toStdString());
    const std::unique_ptr<LibraryBinding> binding = bindLibraries(dir.path().string());
    // A null binding means the libraries were not bound.
    QCOMPARE(binding != nullptr, bound);
  }

  void versionThreshold_data() {
    QTest::addColumn<uint>("most");
    QTest::addColumn<uint>("least");
    QTest::addColumn<bool>("meets");
    // Against 9.0.0.2980: (0x00090000, 2980).
    QTest::newRow("9.0.0.2979") << 0x00090000u << 2979u << false;
    QTest::newRow("9.0.0.2980") << 0x00090000u << 2980u << true;
    QTest::newRow("9.0.1.0") << 0x00090000u << 0x00010000u << true;
    QTest::newRow("10.0.0.0") << 0x000A0000u << 0u << true;
    QTest::newRow("8.99.0.9999") << 0x00080063u << 9999u << false;
  }
  void versionThreshold() {
    QFETCH(uint, most);
    QFETCH(uint, least);
    QFETCH(bool, meets);
    QCOMPARE(meetsVersion({most, least}, {0x00090000u, 2980u}), meets);
  }

  // The result depends on the libraries installed on the machine that runs the tests.
  void thisMachineHasTheMediaLibraries() {
    QVERIFY(meetsVersion(avcodecVersion(), kMinimumAvcodec));
    QVERIFY(hasMediaLibraries());
    QVERIFY(hasWindowsMediaDecoders());
  }

  void quickTimeStatusOfPellucor_data() {
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("missing");
    QTest::newRow("ready") << QByteArray("0") << false;
    QTest::newRow("missing") << QByteArray("1") << true;
    // Of the statuses tried, only 1 counts as missing.
    QTest::newRow("incomplete counts as present") << QByteArray("2") << false;
  }
  void quickTimeStatusOfPellucor() {
    QFETCH(QByteArray, status);
    QFETCH(bool, missing);
    TempDir dir;
    linkLibraries(dir.path().string(), "test_engine", "test_pellucor");
    const std::unique_ptr<LibraryBinding> binding = bindLibraries(dir.path().string());
    QVERIFY(binding != nullptr);
    qputenv("QUORLANE_TEST_QUICKTIME_STATUS", status);
    const bool answer = quickTimeMissing(*binding->pellucor);
    qunsetenv("QUORLANE_TEST_QUICKTIME_STATUS");
    QCOMPARE(answer, missing);
  }

  // A label is enabled when its component is missing and greyed when it is present.
  void componentDialogLabels_data() {
    QTest::addColumn<bool>("media");
    QTest::addColumn<bool>("windowsMedia");
    QTest::addColumn<bool>("quickTime");
    for (int mask = 0; mask < 8; ++mask) {
      // Bit 1 is the media libraries, bit 2 Windows Media and bit 4 QuickTime; eight rows cover
      // every combination, named in that bit order.
      QTest::addRow("missing %d%d%d", mask & 1, (mask >> 1) & 1, (mask >> 2) & 1)
          << bool(mask & 1) << bool(mask & 2) << bool(mask & 4);
    }
  }
  void componentDialogLabels() {
    QFETCH(bool, media);
    QFETCH(bool, windowsMedia);
    QFETCH(bool, quickTime);
    ComponentStatus status;
    status.mediaLibrariesMissing = media;
    status.windowsMediaMissing = windowsMedia;
    status.quickTimeMissing = quickTime;
    QCOMPARE(status.anyMissing(), media || windowsMedia || quickTime);
    // The help link is passed in but not checked here.
    TComDlg dialog(status, "file:///help.html#components");
    QCOMPARE(dialog.windowTitle(), QString("Components missing"));
    QCOMPARE(dialog.size(), QSize(442, 305));
    QCOMPARE(dialog.lbl_DX->isEnabled(), media);
    QCOMPARE(dialog.lbl_WMF->isEnabled(), windowsMedia);
    QCOMPARE(dialog.lbl_QT->isEnabled(), quickTime);
    QVERIFY(dialog.lbl_DX->isVisibleTo(&dialog) && dialog.lbl_WMF->isVisibleTo(&dialog) && dialog.lbl_QT->isVisibleTo(&dialog));
    QCOMPARE(dialog.OKBtn->text(), QString("Close"));
    QVERIFY(dialog.OKBtn->isDefault());
    QCOMPARE(dialog.Button1->text(), QString("More Info..."));
  }

  void closeEndsTheComponentDialog() {
    TComDlg dialog(ComponentStatus{true, false, false}, "file:///help.html");
    dialog.show();
    QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
    // Close accepts the dialog and hides it.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
  }

  // An exception that escapes an event handler is shown in a box; the program goes on.
  void escapedExceptionIsShown() {
    QString shown;
    // The zero timer fires inside the message box's modal loop, reads its text and accepts it so
    // the test does not block; with no modal box, shown stays empty and the comparison fails.
    QTimer::singleShot(0, [&shown] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      shown = box->text();
      box->accept();
    });
    Thrower thrower;
    QEvent event(QEvent::User);
    // notify catches the exception, shows it and returns false instead of letting it propagate.
    QVERIFY(!QApplication::instance()->notify(&thrower, &event));
    QCOMPARE(shown, QString("event handler failed"));
  }

  void jobOptionsReachTheBoundEngine() {
    TempDir dir;
    linkLibraries(dir.path().string(), "test_engine", "test_pellucor");
    const std::unique_ptr<LibraryBinding> binding = bindLibraries(dir.path().string());
    QVERIFY(binding != nullptr);
    // The call is asked for fit off and high quality on.
    QVERIFY(applyJobOptions(*binding->engine, false, true));

    // RTLD_NOLOAD gives a handle only because the binding already loaded this library; it loads
    // nothing new, and the dlclose below drops only the reference taken here.
    void* engine = dlopen((dir.path() / "libQuorlaneDll.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    QVERIFY(engine != nullptr);
    using LastOptions = const QuorlaneJobOptions* (*)(int*);
    const auto last = reinterpret_cast<LastOptions>(dlsym(engine, "testLastJobOptions"));
    int calls = 0;
    const QuorlaneJobOptions* given = last(&calls);
    // The engine must receive the full struct size; fit off arrives as fitToTarget 0 and high
    // quality as qualityMode 1.
    QCOMPARE(given->size, uint32_t(sizeof(QuorlaneJobOptions)));
    QCOMPARE(given->fitToTarget, 0);
    QCOMPARE(given->qualityMode, 1);
    dlclose(engine);
  }
};

int main(int argc, char** argv) {
  // The program's own Application replaces QTEST_MAIN, so its notify handles the exception in
  // escapedExceptionIsShown.
  Application application(argc, argv);
  StartupTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "startup_test.moc"
