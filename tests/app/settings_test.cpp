// The settings file: our INI reader/writer, the SettingsFile object and the program's settings.
#include <QTest>
#include <filesystem>
#include <fstream>

#include "app/settings/ini_file.h"
#include "app/settings/program_settings.h"
#include "app/settings/settings_file.h"
#include "tests/app/gui_test_support.h"

using namespace quorlane::app;
using quorlane::test::fileText;
using quorlane::test::TempDir;

class SettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void entriesKeepFileOrderAndIgnoreCase() {
    const IniFile ini = IniFile::parse(
        "; skin\r\n[Controls]\r\n3=10,20\r\n1 = 5 , 6\r\n[Other]\r\nx=1\r\n[controls]\r\n11=7,8\r\n");
    // Section names match regardless of case, so "CONTROLS" collects [Controls] and [controls];
    // the entries come in file order across both sections.
    const std::vector<IniFile::Entry> entries = ini.entries("CONTROLS");
    QCOMPARE(entries.size(), size_t(3));
    QCOMPARE(entries[0].key, std::string("3"));
    QCOMPARE(entries[1].key, std::string("1"));
    // Spaces around the key and the value are trimmed, while inner spaces stay.
    QCOMPARE(entries[1].value, std::string("5 , 6"));
    QCOMPARE(entries[2].key, std::string("11"));
    // Key lookup also ignores case: "X" finds x; value_or("-") would show a failed lookup as "-".
    QCOMPARE(ini.value("other", "X").value_or("-"), std::string("1"));
    QVERIFY(!ini.value("Other", "y").has_value());
  }

  void setReplacesInPlaceAndKeepsOtherLines_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // An existing key is replaced on its own line, and every other line keeps its place.
    QTest::newRow("replace") << "; note\n[INI]\nIndex=0\nOther=a\n" << "; note\n[INI]\nIndex=1\nOther=a\n";
    // A new key goes after the last entry of its section, before the blank line.
    QTest::newRow("append to section") << "[INI]\nOther=a\n\n[Next]\nb=2\n" << "[INI]\nOther=a\nIndex=1\n\n[Next]\nb=2\n";
    QTest::newRow("empty section") << "[INI]\n[Next]\n" << "[INI]\nIndex=1\n[Next]\n";
    // A missing section is added at the end of the file.
    QTest::newRow("new section") << "[Next]\nb=2\n" << "[Next]\nb=2\n[INI]\nIndex=1\n";
    QTest::newRow("empty file") << "" << "[INI]\nIndex=1\n";
  }
  void setReplacesInPlaceAndKeepsOtherLines() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    IniFile ini = IniFile::parse(before.toStdString());
    ini.set("INI", "Index", "1");
    QCOMPARE(QString::fromStdString(ini.text()), after);
  }

  void readStringGivesValueOrDefaultCutToBuffer() {
    TempDir dir;
    std::ofstream(dir.file("config.ini")) << "[INI]\nName=abcdef\n";
    SettingsFile* settings = newSettingsFile({dir.path().string(), dir.file("user"), true});
    // initialise must succeed, returning 1, before useFile and the reads.
    QCOMPARE(int(settings->methods->initialise(settings)), 1);
    settings->methods->useFile(settings, "config.ini");
    char buffer[4];
    // A 4-byte buffer holds 3 characters plus the terminator, so "abcdef" is cut to "abc" and the
    // result is the 3 characters copied.
    QCOMPARE(settings->methods->readString(settings, "Name", "x", buffer, sizeof buffer), 3);
    QCOMPARE(std::string(buffer), std::string("abc"));
    // The default is cut the same way: "dflt" becomes "dfl".
    QCOMPARE(settings->methods->readString(settings, "Missing", "dflt", buffer, sizeof buffer), 3);
    QCOMPARE(std::string(buffer), std::string("dfl"));
    // A zero-sized buffer gives 0.
    QCOMPARE(settings->methods->readString(settings, "Missing", "d", buffer, 0), 0);
    settings->methods->release(settings);
  }

  void hexForms_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("lower") << "0x1f" << 31;
    QTest::newRow("upper prefix and digits") << "0XFF" << 255;
    // All 32 bits set read back as -1.
    QTest::newRow("all bits") << "0xffffffff" << -1;
    // Parsing stops at the first character that is not a hex digit, giving 0x1.
    QTest::newRow("trailing junk stops") << "0x1g" << 1;
    // A missing 0x/0X prefix, a bare prefix, junk text, a value over 32 bits and a missing key all
    // give the default 77.
    QTest::newRow("no prefix") << "12" << 77;
    QTest::newRow("prefix only") << "0x" << 77;
    QTest::newRow("not a number") << "junk" << 77;
    QTest::newRow("over 32 bits") << "0x100000000" << 77;
    QTest::newRow("missing key") << "" << 77;
  }
  void hexForms() {
    QFETCH(QString, text);
    QFETCH(int, expected);
    TempDir dir;
    // With empty text no file is written, so the key is missing.
    if (!text.isEmpty()) std::ofstream(dir.file("config.ini")) << "[INI]\nValue=" << text.toStdString() << "\n";
    Settings settings({dir.path().string(), dir.file("user"), true}, "config.ini");
    QCOMPARE(settings.readHexInt("Value", 77), expected);
  }

  void hexWritesReadBack() {
    TempDir dir;
    Settings settings({dir.path().string(), dir.file("user"), true}, "config.ini");
    // Values are written in lowercase hex with a 0x prefix.
    settings.writeHexInt("Value", 31);
    QCOMPARE(settings.readString("Value", ""), std::string("0x1f"));
    // A negative value is written as its 32-bit two's complement: -2 becomes 0xfffffffe, which
    // reads back as -2.
    settings.writeHexInt("Value", -2);
    QCOMPARE(settings.readString("Value", ""), std::string("0xfffffffe"));
    QCOMPARE(settings.readHexInt("Value", 0), -2);
    // Writing into a missing file creates it with the [INI] section and the single entry.
    QCOMPARE(fileText(dir.file("config.ini")), std::string("[INI]\nValue=0xfffffffe\n"));
  }

  void programSettingsDefaultsAndValues() {
    TempDir dir;
    const SettingsFolders folders{dir.path().string(), dir.file("user"), true};
    // With no config.ini, every field takes its default.
    ProgramSettings defaults = ProgramSettings::read(folders);
    QCOMPARE(defaults.skinIndex, 0);
    QVERIFY(defaults.fitToDisc);
    QVERIFY(!defaults.highQuality);
    QCOMPARE(defaults.componentInfo, std::string("Quorlane.html#components"));
    std::ofstream(dir.file("config.ini"))
        << "[INI]\nIndex=3abc\nFitToDisc=0\nHighQuality=1\nHomePage=https://example.org/\n";
    const ProgramSettings read = ProgramSettings::read(folders);
    // "3abc" reads as 3 from its leading digits.
    QCOMPARE(read.skinIndex, 3);
    QVERIFY(!read.fitToDisc);
    QVERIFY(read.highQuality);
    QCOMPARE(read.homePage, std::string("https://example.org/"));
    QVERIFY(writeSkinIndex(folders, 1));
    QVERIFY(fileText(dir.file("config.ini")).find("Index=1\n") != std::string::npos);
  }

  // A program folder that cannot be written sends reads and writes to the user's folder.
  void readOnlyProgramFolderFallsBackToUserFolder() {
    TempDir dir;
    std::filesystem::create_directory(dir.file("program"));
    std::ofstream(dir.file("program/config.ini")) << "[INI]\nIndex=5\n";
    const SettingsFolders folders{dir.file("program"), dir.file("home/.config/quorlane"), false};
    // Because the program folder is not writable, the Index=5 there is ignored and reads go to the
    // user folder, which has no file yet, so the index is 0.
    QCOMPARE(ProgramSettings::read(folders).skinIndex, 0);
    QVERIFY(writeSkinIndex(folders, 1));
    // The write creates the missing folders home/.config/quorlane.
    QCOMPARE(fileText(dir.file("home/.config/quorlane/config.ini")), std::string("[INI]\nIndex=1\n"));
    QCOMPARE(fileText(dir.file("program/config.ini")), std::string("[INI]\nIndex=5\n"));
    QCOMPARE(ProgramSettings::read(folders).skinIndex, 1);
  }

  void userFolderFollowsTheEnvironment_data() {
    QTest::addColumn<QString>("configHome");
    QTest::addColumn<QString>("expected");
    // XDG_CONFIG_HOME counts only when it is an absolute path; otherwise $HOME/.config/quorlane is
    // used.
    QTest::newRow("XDG_CONFIG_HOME") << "/cfg" << "/cfg/quorlane";
    QTest::newRow("relative XDG_CONFIG_HOME is ignored") << "cfg" << "/home/someone/.config/quorlane";
    QTest::newRow("unset") << "" << "/home/someone/.config/quorlane";
  }
  void userFolderFollowsTheEnvironment() {
    QFETCH(QString, configHome);
    QFETCH(QString, expected);
    // The environment is restored before any QCOMPARE, because a failing comparison returns from
    // the test and would skip the restore.
    const QByteArray savedHome = qgetenv("HOME"), savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", "/home/someone");
    if (configHome.isEmpty()) {
      qunsetenv("XDG_CONFIG_HOME");
    } else {
      qputenv("XDG_CONFIG_HOME", configHome.toUtf8());
    }
    // A folder that does not exist cannot be written, so the user folder is chosen.
    const SettingsFolders folders = SettingsFolders::forProgram("/nonexistent/program/folder");
    qputenv("HOME", savedHome);
    qputenv("XDG_CONFIG_HOME", savedConfig);
    QCOMPARE(QString::fromStdString(folders.user), expected);
    QVERIFY(!folders.programWritable);
    QCOMPARE(QString::fromStdString(folders.fileFor("config.ini")), expected + "/config.ini");
  }

  void writableProgramFolderIsUsed() {
    TempDir dir;
    // The temp folder exists and can be written, so files stay in the program folder.
    const SettingsFolders folders = SettingsFolders::forProgram(dir.path().string());
    QVERIFY(folders.programWritable);
    QCOMPARE(folders.fileFor("config.ini"), dir.file("config.ini"));
  }
};

// No widgets are built, so the GUI-less main, with a QCoreApplication, is enough.
QTEST_GUILESS_MAIN(SettingsTest)
#include "settings_test.moc"
