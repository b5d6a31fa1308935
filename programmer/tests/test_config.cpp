// Corvane's settings: Corvane.ini in, records out, and records back into the
// file, as tables of cases.
#include "MessageBox.h"
#include "TestSupport.h"
#include "UnitConfig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvane;

namespace {

// A missing or unreadable file gives an empty array, so it compares equal to an empty file.
QByteArray ReadAll(const QString& Path) {
  QFile F(Path);
  return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
}

// Truncate lets shorter text replace a longer earlier file. The write must report every byte as
// written.
void WriteText(const QString& Path, const QByteArray& Text) {
  QFile F(Path);
  QVERIFY(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(F.write(Text), Text.size());
}

// Booleans become "1" or "0" so that several can be joined, as in the Lines entry.
QString B(bool V) { return V ? QStringLiteral("1") : QStringLiteral("0"); }

// The loaded records as "field=value" texts, profiles as "P<index>.<field>".
QMap<QString, QString> State() {
  // The map is a snapshot of the globals Config, ProfileList and DefaultProfileCount. Tests
  // compare only the keys they list, so unrelated fields never cause a failure.
  QMap<QString, QString> S;
  const TConfig& C = Config;
  S["X"] = QString::number(C.X);
  S["Y"] = QString::number(C.Y);
  S["COMIndex"] = QString::number(C.COMIndex);
  S["Autoconnect"] = B(C.Autoconnect);
  S["Memory"] = B(C.Memory);
  S["Startaddress"] = QString::number(C.Startaddress);
  S["Verify"] = B(C.Verify);
  S["Backup"] = B(C.Backup);
  S["LastFile"] = C.LastFile;
  S["FileType"] = QString::number(C.FileType);
  S["Profiles"] = QString::number(C.Profiles);
  S["ProfileCount"] = QString::number(C.ProfileCount);
  S["ProfileIndex"] = QString::number(C.ProfileIndex);
  S["CmdPort"] = QString::number(C.CmdPort);
  S["CmdFile"] = C.CmdFile;
  S["CmdMode"] = QString::number(C.CmdMode);
  S["CmdHelp"] = B(C.CmdHelp);
  // The four window values are joined as "x,y,w,h"; the defaults give "10,10,800,600".
  S["ExtDlg"] = QStringLiteral("%1,%2,%3,%4").arg(C.ExtDlgX).arg(C.ExtDlgY).arg(C.ExtDlgW).arg(C.ExtDlgH);
  S["DefaultProfileCount"] = QString::number(DefaultProfileCount);
  // Only the first four profile slots are recorded, so ProfileList must hold at least four. A slot
  // with nothing loaded shows up as an empty Name, as in "P2.Name=".
  for (int i = 0; i < 4; ++i) {
    const TProfile& P = ProfileList[static_cast<size_t>(i)];
    const QString N = QStringLiteral("P%1.").arg(i);
    S[N + "Name"] = P.Name;
    S[N + "Info"] = P.Info;
    S[N + "IsDefault"] = B(P.IsDefault);
    S[N + "Type"] = QString::number(P.Type);
    // The lines are packed in the order SCK, MISO, MOSI: SCK and MOSI set with MISO clear give
    // "101".
    S[N + "Lines"] = B(P.SCK) + B(P.MISO) + B(P.MOSI);
    S[N + "Waits"] = QStringLiteral("%1,%2,%3").arg(P.WaitFlash).arg(P.WaitEEPROM).arg(P.WaitErase);
  }
  return S;
}

// These are the exact bytes saved from the defaults when no file exists: General, Main, Settings
// and ExtDlg in that order, with a blank line before every section after the first. Several tests
// expect this text or edit it to make their input.
const QByteArray FreshFile =
    "[General]\n"
    "Copyright=Corvane (c) Pellmark, https://www.pellmark.example/\n"
    "Version=1.4\n"
    "Edition=Pellmark\n"
    "\n[Main]\nx=10\ny=10\n"
    "\n[Settings]\nCOMIndex=0\nAutoconnect=0\nMemory=0\nStartaddress=0\nVerify=0\nBackup=0\n"
    "Last file=\nFileType=1\nProfiles=0\nProfileIndex=0\n"
    "\n[ExtDlg]\nx=10\ny=10\nw=800\nh=600\n";

// The section "[n]" gets Name=pn, Info=i and the given Type, followed by Waits as written. Waits
// must therefore end in its own line break when it is not empty. For example, Profile(0, 4, "")
// gives "[0]\nName=p0\nInfo=i\nType=4\n".
QByteArray Profile(int Section, int Type, const QByteArray& Waits) {
  return "[" + QByteArray::number(Section) + "]\nName=p" + QByteArray::number(Section) +
         "\nInfo=i\nType=" + QByteArray::number(Type) + "\n" + Waits;
}

}  // namespace

// Each test drives the global settings through LoadConfig and SaveConfig against a settings file
// in a temporary folder, with message boxes caught by a hook. Some cases run in a child process so
// that they can drop to another user or limit file size.
class TestConfig : public QObject {
  Q_OBJECT

  QTemporaryDir Home_;
  // Every message box that the code under test raises is collected here. The hook answers mrOk, so
  // no dialog is ever shown.
  QList<classlib::TMessageRecord> Messages_;

  // XDG_CONFIG_HOME points at Home_ from initTestCase on, so this is where the code under test
  // looks for the file.
  QString IniPath() const { return Home_.filePath("Corvane.ini"); }

  // The globals are reset before a reload, so the state compared next comes from the file alone
  // and not from a previous load. The collected messages are cleared as well.
  void Fresh() {
    Config = TConfig{};
    ProfileList = TProfileList{};
    DefaultProfileCount = 0;
    Messages_.clear();
  }

 private slots:
  void initTestCase() {
    QVERIFY(Home_.isValid());
    // This must be set before anything asks for the settings folder. The check below expects that
    // folder back with a trailing slash.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Home_.path()));
    classlib::SetMessageHook([this](const classlib::TMessageRecord& R) {
      Messages_.append(R);
      return classlib::mrOk;
    });
    QCOMPARE(GetAppDataDir(), Home_.path() + "/");
  }

  // This runs before every test function and every data row, so each starts with no settings file.
  void init() {
    Fresh();
    QFile::remove(IniPath());
  }

  void Load_data() {
    QTest::addColumn<QByteArray>("File");  // empty: no file at all
    QTest::addColumn<QStringList>("Expected");
    QTest::addColumn<int>("MessageCount");

    // With no file, the two built-in profiles fill slots 0 and 1, CmdMode is -1, and
    // DefaultProfileCount is 2.
    QTest::newRow("first start without a file")
        << QByteArray()
        << QStringList{"X=10", "Y=10", "COMIndex=0", "Autoconnect=0", "Memory=0", "Startaddress=0",
                       "Verify=0", "Backup=0", "LastFile=", "FileType=1", "Profiles=0",
                       "ProfileCount=2", "ProfileIndex=0", "ExtDlg=10,10,800,600", "CmdPort=0",
                       "CmdFile=", "CmdMode=-1", "CmdHelp=0", "DefaultProfileCount=2",
                       "P0.Name=89S8252 (default)", "P0.Info=Atmel AT89S8252", "P0.IsDefault=1",
                       "P0.Type=0", "P0.Lines=000", "P0.Waits=4000,4000,-1",
                       "P1.Name=89S8253 (default)", "P1.Info=Atmel AT89S8253 (page mode)",
                       "P1.IsDefault=1", "P1.Type=4", "P1.Waits=4500,4500,500000"}
        << 0;
    QTest::newRow("all settings read")
        << QByteArray("[Main]\nx=-20\ny=300\n[Settings]\nCOMIndex=2\nAutoconnect=1\nMemory=1\n"
                      "Startaddress=4660\nVerify=1\nBackup=1\nLast file=/tmp/a b/c d.hex\nFileType=2\n"
                      "[ExtDlg]\nx=1\ny=2\nw=3\nh=4\n")
        << QStringList{"X=-20", "Y=300", "COMIndex=2", "Autoconnect=1", "Memory=1",
                       "Startaddress=4660", "Verify=1", "Backup=1", "LastFile=/tmp/a b/c d.hex",
                       "FileType=2", "ExtDlg=1,2,3,4"}
        << 0;
    // Section and key names match regardless of case, including the key with a blank in it.
    QTest::newRow("names without regard to case")
        << QByteArray("[SETTINGS]\ncomindex=3\nLAST FILE=x.bin\n[main]\nX=7\n")
        << QStringList{"COMIndex=3", "LastFile=x.bin", "X=7"} << 0;
    // Any value that is not a whole integer falls back to its default; "1x" is not read as 1.
    QTest::newRow("not integers give defaults")
        << QByteArray("[Main]\nx=abc\ny=\n[Settings]\nAutoconnect=yes\nFileType=two\nProfiles=1x\n")
        << QStringList{"X=10", "Y=10", "Autoconnect=0", "FileType=1", "Profiles=0"} << 0;
    // Any nonzero value counts as true.
    QTest::newRow("Autoconnect 5 is true") << QByteArray("[Settings]\nAutoconnect=5\n")
                                           << QStringList{"Autoconnect=1"} << 0;
    // FileType, COMIndex and Startaddress keep whatever integer is stored, even outside the usual
    // range; nothing is clamped.
    QTest::newRow("FileType 0 kept") << QByteArray("[Settings]\nFileType=0\n") << QStringList{"FileType=0"} << 0;
    QTest::newRow("FileType -1 kept") << QByteArray("[Settings]\nFileType=-1\n") << QStringList{"FileType=-1"} << 0;
    QTest::newRow("FileType 9 kept") << QByteArray("[Settings]\nFileType=9\n") << QStringList{"FileType=9"} << 0;
    QTest::newRow("COMIndex -1 kept") << QByteArray("[Settings]\nCOMIndex=-1\n") << QStringList{"COMIndex=-1"} << 0;
    QTest::newRow("COMIndex 7 kept") << QByteArray("[Settings]\nCOMIndex=7\n") << QStringList{"COMIndex=7"} << 0;
    QTest::newRow("start address kept as stored")
        << QByteArray("[Settings]\nStartaddress=-5\n") << QStringList{"Startaddress=-5"} << 0;

    // Section [0] goes into slot 2, after the two built-in profiles, so ProfileCount is Profiles
    // plus 2, here 3. MOSI=7 reads as set, giving the Lines "101".
    QTest::newRow("user profile read")
        << QByteArray("[Settings]\nProfiles=1\nProfileIndex=2\n[0]\nName=my chip\nInfo=on the bench\n"
                      "Type=4\nSCK=1\nMISO=0\nMOSI=7\nWaitFlash=100\nWaitEEPROM=200\nWaitErase=300\n")
        << QStringList{"Profiles=1", "ProfileCount=3", "ProfileIndex=2", "P2.Name=my chip",
                       "P2.Info=on the bench", "P2.IsDefault=0", "P2.Type=4", "P2.Lines=101",
                       "P2.Waits=100,200,300"}
        << 0;
    // The built-in profiles never come from the file, and with Profiles=0 section [0] is not read.
    QTest::newRow("built-in profiles whatever the file holds")
        << QByteArray("[Settings]\nProfiles=0\n[0]\nName=x\n[General]\nVersion=0.1\n")
        << QStringList{"P0.Name=89S8252 (default)", "P1.Waits=4500,4500,500000", "ProfileCount=2",
                       "P2.Name="}
        << 0;
    QTest::newRow("Profiles 0 leaves sections unread")
        << QByteArray("[Settings]\nProfiles=0\n") + Profile(0, 0, "WaitErase=5\n") + Profile(1, 0, "")
        << QStringList{"Profiles=0", "ProfileCount=2", "P2.Name="} << 0;
    // A negative count becomes 0, so no section is read.
    QTest::newRow("negative Profiles counts as none")
        << QByteArray("[Settings]\nProfiles=-3\n") + Profile(0, 0, "")
        << QStringList{"Profiles=0", "ProfileCount=2", "P2.Name="} << 0;
    // Only sections [0] up to Profiles minus 1 are read: with Profiles=1, section [1] is ignored
    // and slot 3 stays empty.
    QTest::newRow("a section past Profiles is not read")
        << QByteArray("[Settings]\nProfiles=1\n") + Profile(0, 0, "WaitErase=-1\n") + Profile(1, 5, "")
        << QStringList{"Profiles=1", "ProfileCount=3", "P2.Name=p0", "P3.Name="} << 0;
    // Profiles is capped at 254, giving ProfileCount 256. ProfileIndex 900 becomes 255, the last
    // slot.
    QTest::newRow("more than 254 profiles read as 254")
        << QByteArray("[Settings]\nProfiles=1000\nProfileIndex=900\n") + Profile(0, 9, "")
        << QStringList{"Profiles=254", "ProfileCount=256", "ProfileIndex=255", "P2.Type=9"}
        << 1;  // the 253 missing sections are type 0 with WaitErase 500000
    // An index past the end becomes the last slot, ProfileCount minus 1, here 2.
    QTest::newRow("ProfileIndex 5 with 3 profiles")
        << QByteArray("[Settings]\nProfiles=1\nProfileIndex=5\n") + Profile(0, 0, "WaitErase=-1\n")
        << QStringList{"ProfileCount=3", "ProfileIndex=2"} << 0;
    // A negative index becomes 0, the first built-in profile.
    QTest::newRow("negative ProfileIndex") << QByteArray("[Settings]\nProfileIndex=-4\n")
                                           << QStringList{"ProfileIndex=0"} << 0;

    // The correction table, one row per type; WaitFlash is never touched.
    struct TRow { const char* Name; int Type; int Eeprom; int Erase; const char* Waits; int Messages; };
    // Each row stores WaitEEPROM and WaitErase and expects the waits "Flash,EEPROM,Erase" after
    // loading; WaitFlash stays -7 throughout. Read off the rows: type 0 wants EEPROM at least 0
    // and Erase -1, and corrects to 4000 and -1. Types 1 to 4 accept values of at least 0 and
    // correct to 4000/10000, 4500/10000, 9000/10000 and 4500/500000. Type 5 wants EEPROM -1, type
    // 6 wants both -1. Types 9 and 255 are left alone.
    const TRow Rows[] = {
        {"type 0 fits", 0, 10, -1, "-7,10,-1", 0},
        {"type 0 corrected", 0, -1, 0, "-7,4000,-1", 1},
        {"type 1 corrected", 1, -5, -5, "-7,4000,10000", 1},
        {"type 1 fits", 1, 0, 0, "-7,0,0", 0},
        {"type 2 corrected", 2, -1, -1, "-7,4500,10000", 1},
        {"type 3 corrected", 3, -1, -1, "-7,9000,10000", 1},
        {"type 4 corrected", 4, -1, -1, "-7,4500,500000", 1},
        {"type 4 fits", 4, 1, 2, "-7,1,2", 0},
        {"type 5 corrected", 5, 4000, -1, "-7,-1,500000", 1},
        {"type 5 fits", 5, -1, 3, "-7,-1,3", 0},
        {"type 6 corrected", 6, 0, 0, "-7,-1,-1", 1},
        {"type 6 fits", 6, -1, -1, "-7,-1,-1", 0},
        {"type 9 untouched", 9, -100, -100, "-7,-100,-100", 0},
        {"type 260 as 4", 260, -1, -1, "-7,4500,500000", 1},
        {"type -1 as 255", -1, -1, -1, "-7,-1,-1", 0},
    };
    for (const TRow& R : Rows) {
      const QByteArray Waits = "WaitFlash=-7\nWaitEEPROM=" + QByteArray::number(R.Eeprom) +
                               "\nWaitErase=" + QByteArray::number(R.Erase) + "\n";
      // The type is kept in 8 bits, so the expected value is masked: 260 reads as 4 and is then
      // corrected like type 4, while -1 reads as 255.
      QTest::newRow(R.Name) << QByteArray("[Settings]\nProfiles=1\n") + Profile(0, R.Type, Waits)
                            << QStringList{QStringLiteral("P2.Type=%1").arg(R.Type & 0xFF),
                                           QStringLiteral("P2.Waits=%1").arg(R.Waits)}
                            << R.Messages;
    }
    // A missing WaitFlash and WaitEEPROM read as 4000. A missing WaitErase reads as 500000, which
    // type 0 corrects to -1, hence one message.
    QTest::newRow("type 0 without WaitErase")
        << QByteArray("[Settings]\nProfiles=1\n") + Profile(0, 0, "")
        << QStringList{"P2.Waits=4000,4000,-1"} << 1;
    // However many profiles are corrected, there is one message in all.
    QTest::newRow("several corrected, one message")
        << QByteArray("[Settings]\nProfiles=3\n") + Profile(0, 5, "WaitEEPROM=1\n") +
               Profile(1, 6, "WaitEEPROM=0\nWaitErase=0\n") + Profile(2, 0, "WaitErase=0\n")
        << QStringList{"P2.Waits=4000,-1,500000", "P3.Waits=4000,-1,-1"} << 1;
  }
  // Only the keys listed in Expected are checked, and each must exist in the snapshot.
  void Load() {
    QFETCH(QByteArray, File);
    QFETCH(QStringList, Expected);
    QFETCH(int, MessageCount);
    if (!File.isEmpty()) WriteText(IniPath(), File);
    LoadConfig();
    const QMap<QString, QString> S = State();
    for (const QString& E : Expected) {
      // Splitting at the first '=' lets an expected value contain '=' itself.
      const qsizetype Eq = E.indexOf('=');
      const QString Key = E.left(Eq);
      QVERIFY2(S.contains(Key), qPrintable(Key));
      QCOMPARE(Key + "=" + S[Key], E);
    }
    QCOMPARE(Messages_.size(), MessageCount);
    for (const auto& M : Messages_) {
      QCOMPARE(M.Text, QString("Invalid profile information is corrected!"));
      QCOMPARE(M.Type, classlib::TMsgDlgType::mtInformation);
      QCOMPARE(M.Buttons, unsigned(classlib::mbOK));
    }
    // Nothing is written while loading.
    if (File.isEmpty()) QVERIFY(!QFile::exists(IniPath()));
  }

  // Load, then save without a change: the file that results.
  void RoundTrip_data() {
    QTest::addColumn<QByteArray>("File");
    QTest::addColumn<QByteArray>("Expected");
    QTest::newRow("first start") << QByteArray() << FreshFile;
    // Comments, unknown keys and the order of sections survive saving. Keys a present section
    // lacks are added at the end of that section. Absent sections follow the last one, in the
    // fresh file's order, each after a blank line.
    QTest::newRow("unknown keys, comments and order kept")
        << QByteArray("; my notes\n[ExtDlg]\nh=5\n[Settings]\n; port\nCOMIndex=1\nColour=blue\n"
                      "[Other]\na=b\n")
        << QByteArray("; my notes\n[ExtDlg]\nh=5\nx=10\ny=10\nw=800\n"
                      "[Settings]\n; port\nCOMIndex=1\nColour=blue\nAutoconnect=0\nMemory=0\n"
                      "Startaddress=0\nVerify=0\nBackup=0\nLast file=\nFileType=1\nProfiles=0\n"
                      "ProfileIndex=0\n"
                      "[Other]\na=b\n"
                      "\n[General]\nCopyright=Corvane (c) Pellmark, https://www.pellmark.example/\n"
                      "Version=1.4\nEdition=Pellmark\n"
                      "\n[Main]\nx=10\ny=10\n");
    // With Profiles=0 the old [0] and [1] sections are neither read nor removed.
    QByteArray Stale = FreshFile;
    Stale.replace("[ExtDlg]", "[0]\nName=old\n\n[1]\nName=older\n\n[ExtDlg]");
    QTest::newRow("Profiles 0 keeps stale sections") << Stale << Stale;
    QByteArray Five = FreshFile;
    Five.replace("Autoconnect=0", "Autoconnect=5");
    QByteArray One = FreshFile;
    One.replace("Autoconnect=0", "Autoconnect=1");
    // 5 is read as true and written back as 1.
    QTest::newRow("Autoconnect 5 written as 1") << Five << One;
    // Unusual FileType values are written back exactly as they were read.
    for (const char* Type : {"0", "-1", "9"}) {
      QByteArray F = FreshFile;
      F.replace("FileType=1", QByteArray("FileType=") + Type);
      QTest::newRow(qPrintable(QString("FileType %1 unchanged").arg(Type))) << F << F;
    }
    QByteArray Blank = FreshFile;
    Blank.replace("Last file=", "Last file=/home/u/my files/a b.hex");
    QTest::newRow("Last file with blanks") << Blank << Blank;
    // Type 0 with WaitErase 500000 is corrected to -1 while loading, and the corrected value is
    // what gets saved. WaitFlash -3 is kept.
    QByteArray Corrected = FreshFile;
    Corrected.replace("Profiles=0", "Profiles=1");
    Corrected.replace("[ExtDlg]", "[0]\nName=n\nInfo=\nType=0\nSCK=0\nMISO=0\nMOSI=0\nWaitFlash=-3\n"
                                  "WaitEEPROM=4000\nWaitErase=500000\n\n[ExtDlg]");
    QByteArray Fixed = Corrected;
    Fixed.replace("WaitErase=500000", "WaitErase=-1");
    QTest::newRow("corrected profile written back") << Corrected << Fixed;

    // Edited by hand, holding what the program writes: it comes back byte for byte.
    const QByteArray Edited =
        "; Corvane, edited by hand\n"
        "[General]\nCopyright=Corvane (c) Pellmark, https://www.pellmark.example/\nVersion=1.4\nEdition=Pellmark\n"
        "\n[Main] ; the main window\nx=10\ny=10\n"
        "\n[settings]\n; the box\nCOMIndex=1\n  Autoconnect = 0\nMemory=0\nStartaddress=0\nVerify=0\nBackup=0\n"
        "Last file=\nFileType=1\nProfiles=1\nProfileIndex=2\nColour=blue\n"
        "\n[0]\nName=bench\nInfo=\nType=4\nSCK=1\nMISO=0\nMOSI=1\nWaitFlash=4500\nWaitEEPROM=4500\n"
        "WaitErase=500000\n"
        "\n[Settings]\nCOMIndex=7\nNote=never read\n"
        "\n[ExtDlg]\nx=10\ny=10\nw=800\nh=600\n; the end\n";
    // Blanks around '=', a comment after a section header, a lower-case header, an unknown key, a
    // second Settings section that is never read, and a final comment all come back unchanged,
    // because every value equals what would be written.
    QTest::newRow("hand-edited file kept whole") << Edited << Edited;
    QByteArray EditedCrLf = Edited;
    // CR LF line ends are kept, not turned into LF.
    EditedCrLf.replace("\n", "\r\n");
    QTest::newRow("hand-edited file with CR LF") << EditedCrLf << EditedCrLf;
    // chopped(1) drops the final line break, and the save must not add one.
    const QByteArray EditedOpenEnd = Edited.chopped(1);
    QTest::newRow("hand-edited file without a final line break") << EditedOpenEnd << EditedOpenEnd;
    // Only the first of two same-named sections is read and given the missing keys; the second one
    // is left as it is.
    QTest::newRow("repeated section: the first read and written")
        << QByteArray("[Settings] ; mine\n; the box\nCOMIndex=1\n\n[Settings]\nVerify=1\n")
        << QByteArray("[Settings] ; mine\n; the box\nCOMIndex=1\nAutoconnect=0\nMemory=0\nStartaddress=0\n"
                      "Verify=0\nBackup=0\nLast file=\nFileType=1\nProfiles=0\nProfileIndex=0\n"
                      "\n[Settings]\nVerify=1\n"
                      "\n[General]\nCopyright=Corvane (c) Pellmark, https://www.pellmark.example/\n"
                      "Version=1.4\nEdition=Pellmark\n"
                      "\n[Main]\nx=10\ny=10\n"
                      "\n[ExtDlg]\nx=10\ny=10\nw=800\nh=600\n");
  }
  void RoundTrip() {
    QFETCH(QByteArray, File);
    QFETCH(QByteArray, Expected);
    // After the saved file is compared, the globals are reset and read back from it. No message on
    // this second load shows that every correction was written out.
    if (!File.isEmpty()) WriteText(IniPath(), File);
    LoadConfig();
    QVERIFY(SaveConfig());
    QCOMPARE(ReadAll(IniPath()), Expected);
    // Read back, it gives the same records and no message.
    const auto Before = State();
    Fresh();
    LoadConfig();
    QCOMPARE(State(), Before);
    QCOMPARE(Messages_.size(), 0);
  }

  // A user profile saved into a new file and read back: its section's keys,
  // their order and values, and the same profile again without a message.
  void UserProfileSaved_data() {
    QTest::addColumn<int>("Type");
    QTest::addColumn<QString>("Lines");  // SCK, MISO, MOSI as 0 and 1
    QTest::addColumn<QList<int>>("Waits");
    QTest::addColumn<QByteArray>("Expected");
    QTest::newRow("SCK set") << 4 << "100" << QList<int>{4100, 4200, 500300}
                             << QByteArray("Type=4\nSCK=1\nMISO=0\nMOSI=0\nWaitFlash=4100\nWaitEEPROM=4200\n"
                                           "WaitErase=500300\n");
    QTest::newRow("MISO set") << 4 << "010" << QList<int>{4100, 4200, 500300}
                              << QByteArray("Type=4\nSCK=0\nMISO=1\nMOSI=0\nWaitFlash=4100\nWaitEEPROM=4200\n"
                                            "WaitErase=500300\n");
    QTest::newRow("MOSI set") << 4 << "001" << QList<int>{4100, 4200, 500300}
                              << QByteArray("Type=4\nSCK=0\nMISO=0\nMOSI=1\nWaitFlash=4100\nWaitEEPROM=4200\n"
                                            "WaitErase=500300\n");
    QTest::newRow("AT89S52: no EEPROM wait") << 5 << "111" << QList<int>{4000, -1, 510000}
                                             << QByteArray("Type=5\nSCK=1\nMISO=1\nMOSI=1\nWaitFlash=4000\n"
                                                           "WaitEEPROM=-1\nWaitErase=510000\n");
    QTest::newRow("AT89S53: neither wait") << 6 << "000" << QList<int>{4000, -1, -1}
                                           << QByteArray("Type=6\nSCK=0\nMISO=0\nMOSI=0\nWaitFlash=4000\n"
                                                         "WaitEEPROM=-1\nWaitErase=-1\n");
  }
  // LoadConfig runs with no file present, so the globals hold the defaults. Slot 2 then gets P and
  // the counts are set for one user profile. Slot 2 is saved as section [0], just before [ExtDlg].
  void UserProfileSaved() {
    QFETCH(int, Type);
    QFETCH(QString, Lines);
    QFETCH(QList<int>, Waits);
    QFETCH(QByteArray, Expected);
    LoadConfig();
    TProfile P;
    P.Name = "my chip";
    P.Info = "on the bench";
    // Type is stored in 8 bits, as the loaded profile's Type is.
    P.Type = static_cast<uint8_t>(Type);
    P.SCK = Lines[0] == '1';
    P.MISO = Lines[1] == '1';
    P.MOSI = Lines[2] == '1';
    P.WaitFlash = Waits[0];
    P.WaitEEPROM = Waits[1];
    P.WaitErase = Waits[2];
    ProfileList[2] = P;
    Config.Profiles = 1;
    Config.ProfileCount = 3;
    Config.ProfileIndex = 2;
    QVERIFY(SaveConfig());
    QByteArray File = FreshFile;
    File.replace("Profiles=0\nProfileIndex=0\n", "Profiles=1\nProfileIndex=2\n");
    // The expected file is the fresh one with two changes: the counts are edited, and the profile
    // section is put in before [ExtDlg].
    File.replace("[ExtDlg]", "[0]\nName=my chip\nInfo=on the bench\n" + Expected + "\n[ExtDlg]");
    QCOMPARE(ReadAll(IniPath()), File);
    Fresh();
    LoadConfig();
    QCOMPARE(Messages_.size(), 0);
    QCOMPARE(Config.ProfileCount, 3);
    const TProfile& Q = ProfileList[2];
    QCOMPARE(Q.Name, P.Name);
    QCOMPARE(Q.Info, P.Info);
    QVERIFY(!Q.IsDefault);
    QCOMPARE(Q.Type, P.Type);
    QCOMPARE(B(Q.SCK) + B(Q.MISO) + B(Q.MOSI), Lines);
    QCOMPARE((QList<int>{Q.WaitFlash, Q.WaitEEPROM, Q.WaitErase}), Waits);
  }

  // The second save has Profiles=1 and ProfileIndex 3.
  void DeletedProfileLeavesItsSection() {
    LoadConfig();
    Config.Profiles = 2;
    Config.ProfileCount = 4;
    ProfileList[2].Name = "first";
    ProfileList[3].Name = "second";
    QVERIFY(SaveConfig());
    Config.Profiles = 1;  // the options dialog deleted the second one
    Config.ProfileCount = 3;
    Config.ProfileIndex = 3;
    QVERIFY(SaveConfig());
    // SaveConfig clamps ProfileIndex to ProfileCount minus 1 in Config itself, not only in the
    // file.
    QCOMPARE(Config.ProfileIndex, 2);
    const QByteArray Text = ReadAll(IniPath());
    QVERIFY(Text.contains("Profiles=1\nProfileIndex=2\n"));
    // The section of the deleted profile stays in the file, but with Profiles=1 it is no longer
    // read.
    QVERIFY(Text.contains("[1]\nName=second\n"));
    Fresh();
    LoadConfig();
    QCOMPARE(Config.ProfileCount, 3);
    QCOMPARE(ProfileList[2].Name, QString("first"));
    QCOMPARE(ProfileList[3].Name, QString());
  }

  // Changes to a built-in profile are not saved. After a reload the defaults come back: WaitFlash
  // 4000 and the original name.
  void BuiltInChangesLastUntilExit() {
    LoadConfig();
    ProfileList[0].WaitFlash = 1;
    ProfileList[1].Name = "renamed";
    QVERIFY(SaveConfig());
    Fresh();
    LoadConfig();
    QCOMPARE(ProfileList[0].WaitFlash, 4000);
    QCOMPARE(ProfileList[1].Name, QString("89S8253 (default)"));
  }

  // The settings folder by the XDG rules: an absolute XDG_CONFIG_HOME, else
  // ~/.config; a relative one is ignored rather than taken from the folder
  // the program was started in. The save lands there and nowhere else.
  void SettingsFolderFromTheEnvironment_data() {
    QTest::addColumn<bool>("Set");       // whether XDG_CONFIG_HOME is there at all
    QTest::addColumn<QString>("Given");  // its value, "@" standing for the test's folder
    QTest::addColumn<QString>("Folder"); // below the test's folder
    QTest::newRow("unset") << false << "" << "home/.config";
    QTest::newRow("empty") << true << "" << "home/.config";
    QTest::newRow("relative") << true << "relcfg" << "home/.config";
    QTest::newRow("relative with a dot") << true << "./relcfg" << "home/.config";
    QTest::newRow("absolute") << true << "@/config" << "config";
  }
  // The current folder is moved to an empty temporary one, where a relative XDG_CONFIG_HOME would
  // land; the isEmpty check at the end proves nothing was written there. The environment and the
  // folder are restored before any comparison, because a failing QCOMPARE returns at once.
  void SettingsFolderFromTheEnvironment() {
    QFETCH(bool, Set);
    QFETCH(QString, Given);
    QFETCH(QString, Folder);
    QTemporaryDir Dir, Started;
    const QString Old = QDir::currentPath();
    QVERIFY(QDir::setCurrent(Started.path()));
    testsupport::TScopedEnv Env;
    Env.Set("HOME", QFile::encodeName(Dir.filePath("home")).toStdString());
    if (Set)
      Env.Set("XDG_CONFIG_HOME", QFile::encodeName(Given.replace("@", Dir.path())).toStdString());
    else
      Env.Unset("XDG_CONFIG_HOME");
    const QString Found = GetAppDataDir();
    LoadConfig();
    const bool Saved = SaveConfig();
    Env.Restore();
    QVERIFY(QDir::setCurrent(Old));
    QCOMPARE(Found, Dir.filePath(Folder) + "/");
    QVERIFY(Saved);
    QCOMPARE(ReadAll(Dir.filePath(Folder) + "/Corvane.ini"), FreshFile);
    QVERIFY(QDir(Started.path()).isEmpty());
  }

  // Both missing folder levels are made before the file is saved.
  void MissingFolderCreated() {
    const QString Sub = Home_.filePath("deeper/config");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Sub));
    LoadConfig();
    const bool Saved = SaveConfig();
    // XDG_CONFIG_HOME goes back to Home_ before the check, so a failure does not change it for the
    // tests that follow.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Home_.path()));
    QVERIFY(Saved);
    QCOMPARE(ReadAll(Sub + "/Corvane.ini"), FreshFile);
  }

  // A configuration folder that cannot be made: the first level that could
  // not be made is named, with the reason, and nothing is written.
  void ConfigFolderNotMade_data() {
    QTest::addColumn<bool>("AsNobody");
    QTest::addColumn<QString>("Folder");  // XDG_CONFIG_HOME below the test's folder
    QTest::addColumn<QString>("Failed");  // the level named
    QTest::addColumn<QString>("Reason");
    // "root's" is made by root with mode 0755, so nobody cannot make "deeper" inside it, and that
    // level is the one named. In the second row, "file" is a regular file, so nothing can be made
    // below it.
    QTest::newRow("a folder nobody may not write") << true << "root's/deeper/config" << "root's/deeper"
                                                   << "Permission denied";
    QTest::newRow("a path through a file") << false << "file/config" << "file" << "Not a directory";
  }
  void ConfigFolderNotMade() {
    QFETCH(bool, AsNobody);
    QFETCH(QString, Folder);
    QFETCH(QString, Failed);
    QFETCH(QString, Reason);
    // Only the row that runs as nobody needs root to change user; the other row always runs.
    if (AsNobody && geteuid() != 0) QSKIP("needs root to become another user");
    QTemporaryDir Dir;
    // QTemporaryDir makes its folder for the owner alone; 0755 lets another user enter it.
    QVERIFY(chmod(QFile::encodeName(Dir.path()).constData(), 0755) == 0);
    QVERIFY(QDir(Dir.path()).mkdir("root's"));
    WriteText(Dir.filePath("file"), "x");
    const QString Ini = Dir.filePath(Folder) + "/Corvane.ini";
    const QString Want = QStringLiteral("Unable to write to %1 (cannot create the folder %2: %3)")
                             .arg(Ini, Dir.filePath(Failed), Reason);
    // The lambda runs in a child process, so the change of user and the environment stay out of
    // the test process. The child's codes mean: 10, could not become nobody; 1, saved; 2, wrong
    // messages, which are printed; 0, pass.
    const int Code = testsupport::InChild([&] {
      if (AsNobody && !testsupport::BecomeNobody()) return 10;
      qputenv("XDG_CONFIG_HOME", QFile::encodeName(Dir.filePath(Folder)));
      LoadConfig();
      if (SaveConfig()) return 1;
      if (Messages_.size() == 1 && Messages_[0].Type == classlib::TMsgDlgType::mtError && Messages_[0].Text == Want)
        return 0;
      for (const auto& M : Messages_) qWarning("%s", qPrintable(M.Text));
      return 2;
    });
    QCOMPARE(Code, 0);
    // After the failure, "root's" is still empty and "file" still holds its single byte.
    QVERIFY(QDir(Dir.filePath("root's")).isEmpty());
    QCOMPARE(ReadAll(Dir.filePath("file")), QByteArray("x"));
  }

  // A Corvane.ini that is there but cannot be read is said at the start, while
  // the user can still fix it; the session runs on the defaults, and the exit
  // says again that the settings could not be saved, leaving the file alone.
  void UnreadableFileSaidAtStart() {
    // The file belongs to nobody with mode 0, so even its owner cannot read it. Root could read it
    // anyway, hence the child becomes nobody. The folder belongs to nobody too, so writing a new
    // file there would be possible, yet the save must refuse.
    if (geteuid() != 0) QSKIP("needs root to become another user");
    QTemporaryDir Dir;
    const QByteArray Folder = QFile::encodeName(Dir.path());
    QVERIFY(chmod(Folder.constData(), 0755) == 0 && chown(Folder.constData(), testsupport::Nobody, testsupport::Nogroup) == 0);
    const QString Ini = Dir.filePath("Corvane.ini");
    const QByteArray Old = "[Settings]\nCOMIndex=4\n";
    WriteText(Ini, Old);
    QVERIFY(chown(QFile::encodeName(Ini).constData(), testsupport::Nobody, testsupport::Nogroup) == 0);
    QVERIFY(chmod(QFile::encodeName(Ini).constData(), 0) == 0);
    const int Code = testsupport::InChild([&] {
      if (!testsupport::BecomeNobody()) return 10;
      qputenv("XDG_CONFIG_HOME", Folder);
      LoadConfig();
      if (Messages_.size() != 1 || Messages_[0].Type != classlib::TMsgDlgType::mtError ||
          Messages_[0].Text != "Unable to read " + Ini + " (Permission denied); the default settings are used")
        return 11;
      // COMIndex 0 rather than the file's 4 shows that the defaults are in use.
      if (Config.COMIndex != 0) return 12;
      Messages_.clear();
      Config.COMIndex = 2;
      if (SaveConfig()) return 13;
      return Messages_.size() == 1 && Messages_[0].Text == "Unable to write to " + Ini + ": it could not be read (Permission denied)"
                 ? 0
                 : 14;
    });
    QCOMPARE(Code, 0);  // 11: not said at the start, 13: saved, 14: not said at the exit
    QVERIFY(chmod(QFile::encodeName(Ini).constData(), 0644) == 0);
    QCOMPARE(ReadAll(Ini), Old);
    // Only the original file is in the folder: no other file was left beside it.
    QCOMPARE(QDir(Dir.path()).entryList(QDir::Files), QStringList{"Corvane.ini"});
  }

  // Saving writes through the link into its target, and the link itself stays a link.
  void SymlinkWrittenAtTarget() {
    const QString Target = Home_.filePath("elsewhere.ini");
    WriteText(Target, "[Settings]\nCOMIndex=4\n");
    QVERIFY(QFile::link(Target, IniPath()));
    LoadConfig();
    QCOMPARE(Config.COMIndex, 4);
    Config.COMIndex = 1;
    QVERIFY(SaveConfig());
    QVERIFY(QFileInfo(IniPath()).isSymLink());
    QVERIFY(ReadAll(Target).contains("COMIndex=1\n"));
    QFile::remove(Target);
  }

  // A file with mode 0444 is not replaced: SaveConfig fails with one error naming its path, and
  // the old text stays, with no other file left in the folder.
  void ReadOnlyFileNotReplaced() {
    const QByteArray Old = "[Settings]\nCOMIndex=4\n";
    WriteText(IniPath(), Old);
    QVERIFY(chmod(QFile::encodeName(IniPath()).constData(), 0444) == 0);
    LoadConfig();
    QVERIFY(!SaveConfig());
    QCOMPARE(Messages_.size(), 1);
    QCOMPARE(Messages_[0].Type, classlib::TMsgDlgType::mtError);
    QVERIFY(Messages_[0].Text.contains(IniPath()));
    QCOMPARE(ReadAll(IniPath()), Old);
    QCOMPARE(QDir(Home_.path()).entryList(QDir::Files), QStringList{"Corvane.ini"});
  }

  // The disk fills up in the middle of the save: one error naming the file,
  // the old file unchanged, nothing left beside it.
  void FailedSaveKeepsOldFile() {
    // The old file is written with COMIndex=1 so that a partly written save would differ from it.
    // With 100 user profiles the saved text grows far past the old file, so the size limit set in
    // the child is reached partway through.
    QByteArray Old = FreshFile;
    Old.replace("COMIndex=0", "COMIndex=1");
    WriteText(IniPath(), Old);
    LoadConfig();
    Config.Profiles = 100;
    Config.ProfileCount = 102;
    const pid_t Child = fork();
    QVERIFY(Child >= 0);
    if (Child == 0) {
      // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
      // child.
      signal(SIGXFSZ, SIG_IGN);
      // The limit is the old file's size plus 50 bytes and applies only in the child.
      const rlimit Limit{static_cast<rlim_t>(Old.size() + 50), static_cast<rlim_t>(Old.size() + 50)};
      setrlimit(RLIMIT_FSIZE, &Limit);
      Messages_.clear();
      const bool Saved = SaveConfig();
      const bool Named = Messages_.size() == 1 && Messages_[0].Type == classlib::TMsgDlgType::mtError &&
                         Messages_[0].Text.contains(IniPath());
      // _exit skips the exit handlers, so the forked copy does not run cleanup the parent still
      // relies on. The codes mean: 1, saved; 2, wrong or missing message; 0, pass.
      _exit(Saved ? 1 : Named ? 0 : 2);
    }
    int Status = 0;
    QCOMPARE(waitpid(Child, &Status, 0), Child);
    QVERIFY(WIFEXITED(Status));
    QCOMPARE(WEXITSTATUS(Status), 0);
    QCOMPARE(ReadAll(IniPath()), Old);
    // Only the settings file is left, so no temporary file from the failed save remains.
    QCOMPARE(QDir(Home_.path()).entryList(QDir::Files), QStringList{"Corvane.ini"});
  }
};

// The test class is run by a main that QTEST_MAIN generates.
QTEST_MAIN(TestConfig)
#include "test_config.moc"
