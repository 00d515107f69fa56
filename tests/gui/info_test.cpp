// The file information dialog: the memo's lines, both entry points and their size rules.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include "app/info/file_description.h"
#include "app/info/info_dlg.h"
#include "tests/gui/gui_test_support.h"
#include "tests/support/test_support.h"

namespace quorlane::test {
namespace {

// Fixture for the file-information entry points: every test starts from reset scripted libraries,
// writes its files into a temporary folder and captures the modal dialog through memoShownBy
// instead of letting it block.
class InfoTest : public ::testing::Test {
 protected:
  void SetUp() override { libraries().reset(); }
  // The libraries are process-wide and bound once; the fixture only reads them.
  static const ScriptedLibraries& libraries() { return ScriptedLibraries::get(); }

  // Ties the dialog to the scripted engine, the recording presenter and a fixed address; that
  // address shows up in the memo's banner line checked below.
  app::FileInfoContext context() {
    return {libraries().engine.get(), &presenter_, QStringLiteral("help@example.org")};
  }

  // Runs show while watching for the modal information dialog; its memo text, empty when none came.
  template <class Show>
  QString memoShownBy(Show show) {
    QString memo;
    bool seen = false;
    // The dialog is modal, so show blocks in a nested event loop; this timer fires inside that
    // loop every 5 ms, reads the dialog and accepts it, which lets show return.
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      // qobject_cast gives null for any other modal widget or for none, so those ticks do nothing.
      if (auto* dialog = qobject_cast<app::TInfoDlg*>(QApplication::activeModalWidget())) {
        seen = true;
        memo = dialog->memoText();
        // Kept in the fixture so a test can look at the picture after the dialog is gone.
        picture_ = dialog->picture();
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("File Information"));
        dialog->accept();
      }
    });
    watcher.start();
    show();
    watcher.stop();
    // When no dialog appeared, show returned without a nested loop and the timer never fired, so
    // seen stayed false.
    return seen ? memo : QString();
  }

  // Creates name in the temporary folder holding exactly bytes 'x' characters; that count is what
  // the memo's File Size line should show, e.g. 1234.
  QString fileWithBytes(const std::string& name, int bytes) {
    const QString path = QString::fromStdString(folder_.file(name));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(bytes, 'x'));
    return path;
  }

  TempDir folder_;
  QPixmap picture_;  // the picture of the dialog last shown
  RecordingPresenter presenter_;
  QWidget owner_;
};

TEST_F(InfoTest, TheMemoNamesTheFileWithoutItsFolderAndItsSize) {
  // Open and conversion succeed, and the information text uses CRLF line ends; the expected memo
  // shows them turned into plain newlines.
  libraries().engineScript(1, 1, "File Type:AVI\r\n\r\nVideo Info:\r\n\tWidth: 64");
  const QString path = fileWithBytes("movie.avi", 1234);
  const QString memo = memoShownBy([&] { app::showFileInfoForInput(&owner_, path, context()); });
  EXPECT_EQ(memo, QStringLiteral("Notice:\n"
                                 "    You can send Email to us about the information,\n"
                                 "    if the file can not be converted !\n"
                                 "--------------  help@example.org  --------------\n"
                                 "File Name: movie.avi\n"
                                 "\n"
                                 "File Size: 1234\n"
                                 "\n"
                                 "File Type:AVI\n\nVideo Info:\n\tWidth: 64"));
  // The facade's whole life in order: created, file opened, text asked for, closed, then released.
  EXPECT_EQ(std::string(libraries().engineCalls()),
            "newFacade()\nmediaOpen(" + path.toStdString() + ")\nmediaInfoText()\nmediaClose()\nrelease()\n");
}

// A video shows its frame 0 beside the memo; a file without video (0 x 0) shows no picture.
TEST_F(InfoTest, AVideoShowsItsFirstFrameBesideTheText) {
  struct Case {
    const char* name;
    int32_t width;
    int32_t height;
    bool picture;
  };
  // One case with a 64 x 48 video and one with no video; 128 is the grey the scripted
  // mediaShowFrame paints.
  for (const Case& c : {Case{"movie.avi", 64, 48, true}, Case{"song.wav", 0, 0, false}}) {
    SCOPED_TRACE(c.name);
    // Reset for each case; otherwise the call log and the video size would carry over from the
    // previous case.
    libraries().reset();
    libraries().engineVideoSize(c.width, c.height);
    // Cleared so that a picture from the first case cannot satisfy the second.
    picture_ = QPixmap();
    const QString path = fileWithBytes(c.name, 100);
    EXPECT_FALSE(memoShownBy([&] { app::showFileInfoForInput(&owner_, path, context()); }).isEmpty());
    const std::string calls = libraries().engineCalls();
    EXPECT_EQ(calls.find("mediaShowFrame(0)") != std::string::npos, c.picture) << calls;
    ASSERT_EQ(!picture_.isNull(), c.picture);
    if (!c.picture) continue;
    EXPECT_EQ(picture_.toImage().pixelColor(5, 5), QColor(128, 128, 128));
    // Cross-multiplied so no division is needed: a kept 64 x 48 shape means width*48 == height*64,
    // e.g. 128 x 96.
    EXPECT_EQ(picture_.width() * 48, picture_.height() * 64);  // the frame's shape kept
    // The frame window is handed back before the facade goes.
    EXPECT_NE(calls.find("mediaSetWindow(window)\nmediaShowFrame(0)\nmediaSetWindow((none))\nmediaClose()"),
              std::string::npos)
        << calls;
  }
}

TEST_F(InfoTest, TheMainWindowWarnsAboutAFileTheEngineCannotDescribe) {
  // mediaOpen answers false; the null info text leaves the current text in place.
  libraries().engineScript(0, 1, nullptr);
  const QString path = fileWithBytes("notes.txt", 10);
  // The main window's entry: on failure it warns through the presenter with the given owner, and
  // no dialog appears.
  const QString memo = memoShownBy([&] { app::showFileInfoForFile(&owner_, path, context()); });
  EXPECT_TRUE(memo.isEmpty());
  ASSERT_EQ(presenter_.shown.size(), 1);
  EXPECT_EQ(presenter_.shown[0].message.text, QStringLiteral("Can not get information of the file!"));
  EXPECT_EQ(presenter_.shown[0].message.caption, QStringLiteral("Warning"));
  EXPECT_EQ(presenter_.shown[0].message.icon, app::MessageIcon::Warning);
  EXPECT_EQ(presenter_.shown[0].owner, &owner_);
  // After a failed open the facade is released without mediaInfoText or mediaClose.
  EXPECT_EQ(std::string(libraries().engineCalls()), "newFacade()\nmediaOpen(" + path.toStdString() + ")\nrelease()\n");
}

TEST_F(InfoTest, TheDialogsInfoButtonStaysSilent) {
  libraries().engineScript(0, 1, nullptr);
  // The dialog's own button, showFileInfoForInput, fails without any warning, unlike the main
  // window's entry above.
  const QString memo = memoShownBy([&] { app::showFileInfoForInput(&owner_, QString(), context()); });
  EXPECT_TRUE(memo.isEmpty());
  EXPECT_TRUE(presenter_.shown.isEmpty());
  EXPECT_EQ(std::string(libraries().engineCalls()), "newFacade()\nmediaOpen()\nrelease()\n");
}

TEST_F(InfoTest, ASizeThatCannotBeMeasuredFollowsTheEntryPoint) {
  // Only the memo's size line matters here, so any info text will do.
  libraries().engineScript(1, 1, "text");
  // A path inside the folder that is never created, so its size cannot be measured.
  const QString missing = QString::fromStdString(folder_.file("gone.avi"));
  EXPECT_TRUE(memoShownBy([&] { app::showFileInfoForInput(&owner_, missing, context()); })
                  .contains(QStringLiteral("\nFile Size: -1\n")));
  EXPECT_TRUE(memoShownBy([&] { app::showFileInfoForFile(&owner_, missing, context()); })
                  .contains(QStringLiteral("\nFile Size: 0\n")));
  // The second argument is the fallback; an existing empty file still measures 0, not the fallback
  // -1.
  EXPECT_EQ(app::measuredFileSize(fileWithBytes("empty.avi", 0), -1), 0);
}

TEST_F(InfoTest, WithoutAnEngineNothingIsShown) {
  // No engine library at all: neither a dialog nor a warning follows.
  const app::FileInfoContext none{nullptr, &presenter_, QString()};
  const QString path = fileWithBytes("movie.avi", 3);
  EXPECT_TRUE(memoShownBy([&] { app::showFileInfoForFile(&owner_, path, none); }).isEmpty());
  EXPECT_TRUE(presenter_.shown.isEmpty());
}

}  // namespace
}  // namespace quorlane::test
