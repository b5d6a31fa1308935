// What the chip models share: memories with the flip fault, their files in the
// state folder, atomic writes, the registry; and the strict fault parser.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "ChipModel.h"
#include "Faults.h"
#include "StoredDefaults.h"
#include "TestSupport.h"

namespace {

using boxsim::TChipMemory;
using Bytes = std::vector<uint8_t>;
using testsupport::TTempFolder;

std::vector<uint8_t> ReadFile(const std::filesystem::path& File) {
  std::ifstream In(File, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& File, const std::vector<uint8_t>& Bytes) {
  std::ofstream Out(File, std::ios::binary);
  Out.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
}

TEST(ChipMemory, FlipKeepsBitZeroInvertedOnEveryStore) {
  TChipMemory Memory(16, 5);
  Memory.Store(5, 0x5A);
  EXPECT_EQ(Memory.Read(5), 0x5B);
  Memory.Store(5 + 16, 0x5B);  // the same cell through the address wrap
  EXPECT_EQ(Memory.Read(5), 0x5A);
  Memory.Store(4, 0x5A);
  EXPECT_EQ(Memory.Read(4), 0x5A);
  Memory.Erase();
  EXPECT_EQ(Memory.Read(5), 0xFE);
  EXPECT_EQ(Memory.Read(4), 0xFF);
}

TEST(ChipMemory, FlipOutsideTheMemoryTouchesNothing) {
  TChipMemory Memory(16, 0x1000);
  for (uint32_t a = 0; a < 32; ++a) Memory.Store(a, 0x3C);
  for (uint32_t a = 0; a < 16; ++a) EXPECT_EQ(Memory.Read(a), 0x3C);
}

struct TLoadCase {
  const char* Name;
  std::optional<std::vector<uint8_t>> File;  // nothing: no file
  std::vector<uint8_t> Expected;
};

class ChipMemoryLoad : public testing::TestWithParam<TLoadCase> {};

TEST_P(ChipMemoryLoad, PadsIgnoresOrErases) {
  TTempFolder Folder;
  if (GetParam().File) WriteFile(Folder / "code.bin", *GetParam().File);
  TChipMemory Memory(4, 1);
  Memory.Store(0, 0x12);
  Memory.Load(Folder / "code.bin");
  EXPECT_EQ(Memory.Bytes(), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ChipMemoryLoad,
    testing::Values(TLoadCase{"Missing", std::nullopt, {0xFF, 0xFF, 0xFF, 0xFF}},
                    TLoadCase{"Empty", std::vector<uint8_t>{}, {0xFF, 0xFF, 0xFF, 0xFF}},
                    TLoadCase{"Short", std::vector<uint8_t>{0x11, 0x22}, {0x11, 0x22, 0xFF, 0xFF}},
                    // loading is no store: the flipped cell reads as stored
                    TLoadCase{"Exact", std::vector<uint8_t>{1, 2, 3, 4}, {1, 2, 3, 4}},
                    TLoadCase{"Long", std::vector<uint8_t>{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ChipMemory, SaveCreatesTheFolderAndLeavesNoTemporaryFile) {
  TTempFolder Folder;
  TChipMemory Memory(3, std::nullopt);
  Memory.Store(1, 0x42);
  Memory.Save(Folder / "a" / "b" / "data.bin");
  EXPECT_EQ(ReadFile(Folder / "a" / "b" / "data.bin"), (std::vector<uint8_t>{0xFF, 0x42, 0xFF}));
  size_t Files = 0;
  for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator(Folder / "a" / "b")) ++Files;
  EXPECT_EQ(Files, 1u);
}

ino_t Inode(const std::filesystem::path& File) {
  struct stat Status {};
  return ::stat(File.c_str(), &Status) == 0 ? Status.st_ino : 0;
}

struct TSaveCase {
  const char* Name;
  std::optional<Bytes> AtLoad;      // the file when the memory loads; nothing: no file
  std::optional<Bytes> BeforeSave;  // what another program left there meanwhile; nothing: as loaded
  std::vector<std::pair<uint32_t, uint8_t>> Stores;
  bool Erase;
  std::optional<Bytes> Saved;  // the file afterwards; nothing: still none, no folder either
};

class ChipMemorySave : public testing::TestWithParam<TSaveCase> {};

TEST_P(ChipMemorySave, WritesBackOnlyTheStoredCellsOverTheFileAsItIsNow) {
  const TSaveCase& Case = GetParam();
  TTempFolder Folder;
  const auto File = Folder / "chip" / "code.bin";
  if (Case.AtLoad) {
    std::filesystem::create_directories(File.parent_path());
    WriteFile(File, *Case.AtLoad);
  }
  TChipMemory Memory(4, std::nullopt);
  Memory.Load(File);
  if (Case.BeforeSave) WriteFile(File, *Case.BeforeSave);
  for (const auto& [Address, Value] : Case.Stores) Memory.Store(Address, Value);
  if (Case.Erase) Memory.Erase();
  const ino_t Before = Inode(File);
  Memory.Save(File);

  if (!Case.Saved) {
    EXPECT_FALSE(std::filesystem::exists(File.parent_path()));
    return;
  }
  EXPECT_EQ(ReadFile(File), *Case.Saved);
  if (Case.Stores.empty() && !Case.Erase) {
    EXPECT_EQ(Inode(File), Before) << "the file was written anew";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ChipMemorySave,
    testing::Values(
        TSaveCase{"NothingStoredCreatesNothing", std::nullopt, std::nullopt, {}, false, std::nullopt},
        TSaveCase{"NothingStoredTouchesNothing", Bytes{1, 2, 3, 4}, Bytes{9, 9, 9, 9}, {}, false, Bytes{9, 9, 9, 9}},
        TSaveCase{"OtherCellsAsTheFileHoldsThem", Bytes{1, 2, 3, 4}, Bytes{9, 9, 9, 9}, {{2, 0x42}}, false,
                  Bytes{9, 9, 0x42, 9}},
        // the program wrote the cell, so its value stands even where it equals the loaded one
        TSaveCase{"AStoreOfTheLoadedValueCounts", Bytes{1, 2, 3, 4}, Bytes{9, 9, 9, 9}, {{1, 2}}, false,
                  Bytes{9, 2, 9, 9}},
        TSaveCase{"EraseStoresEveryCell", Bytes{1, 2, 3, 4}, Bytes{9, 9, 9, 9}, {}, true, Bytes{0xFF, 0xFF, 0xFF, 0xFF}},
        TSaveCase{"MissingFileIsMadeErased", std::nullopt, std::nullopt, {{1, 0x42}}, false, Bytes{0xFF, 0x42, 0xFF, 0xFF}},
        TSaveCase{"ShortFileIsPadded", Bytes{1, 2}, std::nullopt, {{3, 0x42}}, false, Bytes{1, 2, 0xFF, 0x42}},
        TSaveCase{"BytesPastTheSizeStay", Bytes{1, 2, 3, 4, 5, 6}, std::nullopt, {{0, 0x42}}, false,
                  Bytes{0x42, 2, 3, 4, 5, 6}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ChipMemory, EachSaveWritesTheStoresSinceTheLastOne) {
  TTempFolder Folder;
  const auto File = Folder / "code.bin";
  TChipMemory Memory(4, std::nullopt);
  Memory.Load(File);
  Memory.Store(0, 0x11);
  Memory.Save(File);
  EXPECT_EQ(ReadFile(File), (Bytes{0x11, 0xFF, 0xFF, 0xFF}));
  WriteFile(File, {9, 9, 9, 9});  // another program's save
  Memory.Save(File);
  EXPECT_EQ(ReadFile(File), (Bytes{9, 9, 9, 9}));
  Memory.Store(1, 0x22);
  Memory.Save(File);
  EXPECT_EQ(ReadFile(File), (Bytes{9, 0x22, 9, 9}));
}

// A file that cannot be read is never replaced by a guess; the stores wait for
// the next save.
TEST(ChipMemory, UnreadableFileIsLeftAloneAndTheStoresKept) {
  TTempFolder Folder;
  const auto File = Folder / "code.bin";
  std::filesystem::create_directories(File / "in the way");
  TChipMemory Memory(2, std::nullopt);
  Memory.Store(1, 0x42);
  testing::internal::CaptureStderr();
  Memory.Save(File);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot read"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(File / "in the way"));
  std::filesystem::remove_all(File);
  Memory.Save(File);
  EXPECT_EQ(ReadFile(File), (Bytes{0xFF, 0x42}));
}

// A save failing as the last one did stays quiet; another failure, or the
// same one after a success, is reported.
TEST(ChipMemory, FailingSaveIsReportedOnceUntilASuccessOrAnotherCause) {
  enum TInTheWay { Nothing, Directory, Fifo };
  struct TStep {
    TInTheWay InTheWay;
    bool Reported;
  };
  const TStep Steps[] = {{Directory, true}, {Directory, false}, {Fifo, true}, {Fifo, false},
                         {Directory, true}, {Nothing, false},   {Directory, true}};
  TTempFolder Folder;
  const auto File = Folder / "code.bin";
  TChipMemory Memory(2, std::nullopt);
  uint8_t Value = 0;
  for (const TStep& Step : Steps) {
    std::filesystem::remove_all(File);
    if (Step.InTheWay == Directory) std::filesystem::create_directories(File / "in the way");
    if (Step.InTheWay == Fifo) {
      ASSERT_EQ(::mkfifo(File.c_str(), 0644), 0);
    }
    Memory.Store(0, ++Value);
    testing::internal::CaptureStderr();
    Memory.Save(File);
    const std::string Reported = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Reported.find("cannot read " + File.string()) != std::string::npos, Step.Reported)
        << "step " << int(Value) << ": " << Reported;
  }
}

// What may stand in a chip file's place besides a file: each is reported,
// reads as an erased chip, never blocks or reads for ever, and a save leaves
// it as it is.
enum class TInTheWay { Directory, Fifo, EndlessDevice };

class NoFileInPlace : public testing::TestWithParam<TInTheWay> {};

TEST_P(NoFileInPlace, LoadsErasedIsReportedAndStays) {
  TTempFolder Folder;
  const auto File = Folder / "code.bin";
  switch (GetParam()) {
    case TInTheWay::Directory: std::filesystem::create_directories(File / "in the way"); break;
    case TInTheWay::Fifo: ASSERT_EQ(::mkfifo(File.c_str(), 0644), 0); break;
    case TInTheWay::EndlessDevice: std::filesystem::create_symlink("/dev/zero", File); break;
  }
  const auto Type = std::filesystem::symlink_status(File).type();
  TChipMemory Memory(2, std::nullopt);
  testing::internal::CaptureStderr();
  Memory.Load(File);
  Memory.Store(0, 0x42);
  Memory.Save(File);
  const std::string Reported = testing::internal::GetCapturedStderr();
  EXPECT_NE(Reported.find("cannot read " + File.string()), std::string::npos) << Reported;
  EXPECT_EQ(Memory.Bytes(), (Bytes{0x42, 0xFF}));
  EXPECT_EQ(std::filesystem::symlink_status(File).type(), Type);
}

INSTANTIATE_TEST_SUITE_P(InTheWay, NoFileInPlace,
                         testing::Values(TInTheWay::Directory, TInTheWay::Fifo, TInTheWay::EndlessDevice));

// Names in the folder: what a save must leave alone, and what it removes.
std::vector<std::string> Entries(const std::filesystem::path& Folder) {
  std::vector<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Folder)) Names.push_back(Entry.path().filename().string());
  std::sort(Names.begin(), Names.end());
  return Names;
}

void SetModified(const std::filesystem::path& File, time_t Seconds) {
  const timespec Times[2] = {{Seconds, 0}, {Seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, File.c_str(), Times, AT_SYMLINK_NOFOLLOW), 0) << File;
}

// A save killed before its rename leaves its temporary file; the next save of
// the same file removes it, and nothing that only looks like one.
TEST(PatchFileAtomically, RemovesLeftoversOfKilledSavesOfTheSameFile) {
  TTempFolder Folder;
  WriteFile(Folder / "code.bin", {1, 2});
  const time_t Long = 1000000000;  // 2001
  // A user's own copies (code.bin.backup) look like mkstemp's names: only
  // files with the mark of a save are its leftovers.
  for (const char* Name : {"code.bin.a1B2c3.quorvel-saving", "code.bin.ZZZZZZ.quorvel-saving",
                           "data.bin.a1B2c3.quorvel-saving", "code.bin.a1B2c.quorvel-saving",
                           "code.bin.a1B2c3d.quorvel-saving", "code.bin.a1-2c3.quorvel-saving",
                           "code.bin.a1B2c3.quorvel-saving.bak", "xcode.bin.a1B2c3.quorvel-saving",
                           "code.bin.backup", "code.bin.a1B2c3", "code.bin.Fresh1.quorvel-saving"}) {
    WriteFile(Folder / Name, {7});
    SetModified(Folder / Name, Long);
  }
  // written after this save began
  SetModified(Folder / "code.bin.Fresh1.quorvel-saving", ::time(nullptr) + 86400);
  std::filesystem::create_directory(Folder / "code.bin.Dir123.quorvel-saving");
  std::filesystem::create_symlink("data.bin.a1B2c3.quorvel-saving", Folder / "code.bin.Link12.quorvel-saving");
  SetModified(Folder / "code.bin.Dir123.quorvel-saving", Long);
  SetModified(Folder / "code.bin.Link12.quorvel-saving", Long);
  const std::vector<std::string> Before = Entries(Folder.Path());

  TChipMemory Memory(2, std::nullopt);
  Memory.Save(Folder / "code.bin");
  EXPECT_EQ(Entries(Folder.Path()), Before) << "a save with nothing to write removed files";

  Memory.Store(0, 0x42);
  Memory.Save(Folder / "code.bin");
  std::vector<std::string> Kept = Before;
  std::erase(Kept, "code.bin.a1B2c3.quorvel-saving");
  std::erase(Kept, "code.bin.ZZZZZZ.quorvel-saving");
  EXPECT_EQ(Entries(Folder.Path()), Kept);
  EXPECT_EQ(ReadFile(Folder / "code.bin"), (Bytes{0x42, 2}));
  EXPECT_EQ(ReadFile(Folder / "data.bin.a1B2c3.quorvel-saving"), Bytes{7});
  EXPECT_EQ(ReadFile(Folder / "code.bin.backup"), Bytes{7});
}

struct TLinkCase {
  const char* Name;
  const char* Link;  // what code.bin points to: "@" stands for the test's folder
  std::optional<Bytes> Target;  // the target before the save; nothing: none yet
  Bytes Saved;
};

class LinkedChipFile : public testing::TestWithParam<TLinkCase> {};

// A chip file that is a symbolic link: the file it names gets the bytes, in
// its own folder, and the link stays.
TEST_P(LinkedChipFile, IsWrittenAtItsTarget) {
  const TLinkCase& Case = GetParam();
  TTempFolder Folder;
  std::filesystem::create_directories(Folder / "chip");
  std::filesystem::create_directories(Folder / "images");
  std::string Link = Case.Link;
  if (Link.front() == '@') Link = Folder.Path().string() + Link.substr(1);
  std::filesystem::create_symlink(Link, Folder / "chip" / "code.bin");
  std::filesystem::create_symlink("board.bin", Folder / "images" / "current.bin");  // for a chain of links
  // The user's own file: it keeps its mode.
  const auto Private = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  if (Case.Target) {
    WriteFile(Folder / "images" / "board.bin", *Case.Target);
    std::filesystem::permissions(Folder / "images" / "board.bin", Private);
  }

  TChipMemory Memory(2, std::nullopt);
  Memory.Load(Folder / "chip" / "code.bin");
  Memory.Store(1, 0x42);
  Memory.Save(Folder / "chip" / "code.bin");

  EXPECT_TRUE(std::filesystem::is_symlink(Folder / "chip" / "code.bin"));
  EXPECT_EQ(ReadFile(Folder / "images" / "board.bin"), Case.Saved);
  EXPECT_EQ(Entries(Folder / "chip"), std::vector<std::string>{"code.bin"});
  EXPECT_EQ(Entries(Folder / "images"), (std::vector<std::string>{"board.bin", "current.bin"}));
  if (Case.Target) {
    EXPECT_EQ(std::filesystem::status(Folder / "images" / "board.bin").permissions(), Private);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkedChipFile,
    testing::Values(TLinkCase{"Relative", "../images/board.bin", Bytes{1, 2, 3}, Bytes{1, 0x42, 3}},
                    TLinkCase{"Absolute", "@/images/board.bin", Bytes{1, 2, 3}, Bytes{1, 0x42, 3}},
                    TLinkCase{"Chain", "../images/current.bin", Bytes{1, 2, 3}, Bytes{1, 0x42, 3}},
                    TLinkCase{"Dangling", "../images/board.bin", std::nullopt, Bytes{0xFF, 0x42}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Whether Pid waits for a flock (/proc/locks marks waiters with "->").
std::optional<bool> WaitsForFileLock(pid_t Pid) {
  std::ifstream Locks("/proc/locks");
  if (!Locks) return std::nullopt;
  std::string Mark = " ";  // appended: GCC 12 at -O3 misreports string operator+ chains
  Mark.append(std::to_string(Pid)).append(" ");
  for (std::string Line; std::getline(Locks, Line);)
    if (Line.find("->") != std::string::npos && Line.find("FLOCK") != std::string::npos &&
        Line.find(Mark) != std::string::npos)
      return true;
  return false;
}

// What another save holds while it writes: the folder's lock file, or, where
// it could not make one, the folder itself.
enum class THeld { LockFile, Folder };

class SaveInTheSameFolder : public testing::TestWithParam<THeld> {};

// Two programs saving at once: the second reads the file only once the first
// has written it, so neither loses the other's cells; and no lock file stays.
TEST_P(SaveInTheSameFolder, IsWaitedFor) {
  TTempFolder Folder;
  const auto File = Folder / "code.bin";
  WriteFile(File, {1, 2});
  if (!WaitsForFileLock(getpid()).has_value()) GTEST_SKIP() << "no /proc/locks";
  const int Held = GetParam() == THeld::LockFile
                       ? ::open((Folder / ".quorvel-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)
                       : ::open(Folder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(Held, 0);
  ASSERT_EQ(::flock(Held, LOCK_EX), 0);
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    ::close(Held);  // the parent's lock stays; this copy of it must not
    TChipMemory Memory(2, std::nullopt);
    Memory.Store(0, 0x42);
    Memory.Save(File);
    _exit(0);
  }
  int Status = 0;
  bool Finished = false;
  while (!*WaitsForFileLock(Child)) {
    if (waitpid(Child, &Status, WNOHANG) == Child) {
      Finished = true;
      break;
    }
    sched_yield();
  }
  EXPECT_FALSE(Finished) << "saved while another save held the folder";
  WriteFile(File, {1, 0x77});  // what the other save writes
  ::close(Held);
  if (!Finished) waitpid(Child, &Status, 0);
  EXPECT_EQ(ReadFile(File), (Bytes{0x42, 0x77}));
  EXPECT_EQ(Entries(Folder.Path()), std::vector<std::string>{"code.bin"});
}

INSTANTIATE_TEST_SUITE_P(Held, SaveInTheSameFolder, testing::Values(THeld::LockFile, THeld::Folder),
                         [](const auto& Info) { return Info.param == THeld::LockFile ? "LockFile" : "Folder"; });

// A lock file that a killed save left keeps the mode it was made with:
// writable for whoever may write the folder, so that another user can still
// open it for writing (NFS locks no file open for reading only), whatever the
// umask of the save that made it.
TEST(FolderLockFile, IsWritableForWhoeverMayWriteTheFolder) {
  for (const mode_t FolderMode : {mode_t{0755}, mode_t{02775}, mode_t{01777}}) {
    TTempFolder Folder;
    ASSERT_EQ(::chmod(Folder.Path().c_str(), FolderMode), 0);
    const int Code = testsupport::InChild([&] {
      ::umask(077);
      boxsim::PatchFileAtomically(Folder / "code.bin", [](const std::optional<Bytes>&) -> Bytes {
        ::kill(::getpid(), SIGKILL);  // killed while it holds the lock
        return {};
      });
      return 0;
    });
    EXPECT_EQ(Code, -1) << "the save was not killed";
    struct stat Lock {};
    ASSERT_EQ(::stat((Folder / ".quorvel-lock").c_str(), &Lock), 0);
    EXPECT_EQ(Lock.st_mode & 07777, 0644 | (FolderMode & 0022)) << std::oct << FolderMode;
  }
}

struct TFolderModeCase {
  const char* Name;
  mode_t Mode;  // of the folder, which nobody owns
  bool Saved;
};

class FolderLock : public testing::TestWithParam<TFolderModeCase> {};

// A save locks its folder's lock file where it can make one (a folder it may
// write but not list), the folder itself where it cannot (a folder it may
// only read, whose file it writes in place), and is refused where it can do
// neither (a folder it may only search): then it is not done unordered, and
// its cells wait for the next one. Permission bits stop only an unprivileged
// user.
TEST_P(FolderLock, IsTakenWhereEitherLockCanBeHad) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  const TFolderModeCase& Case = GetParam();
  TTempFolder Folder;
  const auto File = Folder / "code.bin";
  WriteFile(File, {1, 2});
  ASSERT_EQ(::chown(File.c_str(), testsupport::Nobody, testsupport::Nogroup), 0);
  ASSERT_EQ(::chown(Folder.Path().c_str(), testsupport::Nobody, testsupport::Nogroup), 0);
  ASSERT_EQ(::chmod(Folder.Path().c_str(), Case.Mode), 0);
  const int Code = testsupport::InChild([&] {
    if (!testsupport::BecomeNobody()) return 10;
    TChipMemory Memory(2, std::nullopt);
    Memory.Load(File);
    if (Memory.Bytes() != Bytes{1, 2}) return 11;
    Memory.Store(0, 0x42);
    testing::internal::CaptureStderr();
    Memory.Save(File);
    const bool Reported = testing::internal::GetCapturedStderr().find("cannot lock") != std::string::npos;
    if (Reported == Case.Saved) return 12;
    if (ReadFile(File) != (Case.Saved ? Bytes{0x42, 2} : Bytes{1, 2})) return 13;
    if (::chmod(Folder.Path().c_str(), 0755) != 0) return 14;
    Memory.Store(1, 0x43);
    Memory.Save(File);
    return ReadFile(File) == Bytes{0x42, 0x43} ? 0 : 15;
  });
  EXPECT_EQ(Code, 0) << "10: cannot drop, 11: load, 12: report, 13: file after the first save, 15: not saved later";
  EXPECT_EQ(Entries(Folder.Path()), std::vector<std::string>{"code.bin"});
}

INSTANTIATE_TEST_SUITE_P(Modes, FolderLock,
                         testing::Values(TFolderModeCase{"WriteAndSearchOnly", 0333, true},
                                         TFolderModeCase{"ReadAndSearchOnly", 0555, true},
                                         TFolderModeCase{"SearchOnly", 0111, false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Where the saved file lies, and who may write there.
enum class TPlace {
  OwnFolder,  // chip/code.bin, chip being nobody's
  Sticky,     // chip/code.bin, chip being root's and sticky, like /tmp
  LinkOut,    // chip/code.bin -> ../images/board.bin, images being root's
};

struct TOwnerCase {
  const char* Name;
  TPlace Place;
  uid_t Uid;  // the file's owner, group and mode
  gid_t Gid;
  mode_t Mode;
  bool AsNobody;  // the saver: nobody with Groups, or root
  std::vector<gid_t> Groups;
  rlim_t Limit;  // a file size limit below the file's size, above its report's; 0: none
  bool SignalIgnored;
  bool Saved;    // the new bytes there afterwards, else the old ones
  bool InPlace;  // the same file afterwards, else one renamed over it
};

class SavedFile : public testing::TestWithParam<TOwnerCase> {};

// A save keeps the file's owner, group and mode, by a temporary file that
// takes them or, where that cannot be had, in place; a failure in the middle
// of a write in place puts the old bytes back. Afterwards nobody can still
// save it.
TEST_P(SavedFile, KeepsItsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  const TOwnerCase& Case = GetParam();
  using testsupport::Nobody;
  using testsupport::Nogroup;
  TTempFolder Folder;
  ASSERT_EQ(::chmod(Folder.Path().c_str(), 0755), 0);
  const auto Chip = Folder / "chip";
  std::filesystem::create_directory(Chip);
  const auto File = Chip / "code.bin";
  auto Target = File;
  if (Case.Place == TPlace::LinkOut) {
    std::filesystem::create_directory(Folder / "images");
    std::filesystem::create_symlink("../images/board.bin", File);
    Target = Folder / "images" / "board.bin";
  }
  if (Case.Place == TPlace::Sticky) {
    ASSERT_EQ(::chmod(Chip.c_str(), 01777), 0);
  } else {
    ASSERT_EQ(::chown(Chip.c_str(), Nobody, Nogroup), 0);
  }
  const Bytes Old(512, 0x11);
  WriteFile(Target, Old);
  ASSERT_EQ(::chown(Target.c_str(), Case.Uid, Case.Gid), 0);
  ASSERT_EQ(::chmod(Target.c_str(), Case.Mode), 0);
  const ino_t Before = Inode(Target);

  auto Save = [&](bool AsNobody, uint32_t Address, uint8_t Value) {
    return testsupport::InChild([&] {
      if (AsNobody && !testsupport::BecomeNobody(Case.Groups)) return 10;
      TChipMemory Memory(512, std::nullopt);
      Memory.Load(File);
      Memory.Store(Address, Value);
      Memory.Store(Address + 300, Value);  // past the limit
      if (Case.Limit != 0 && Address == 0) {
        ::signal(SIGXFSZ, Case.SignalIgnored ? SIG_IGN : SIG_DFL);
        const rlimit Limit{Case.Limit, Case.Limit};
        if (::setrlimit(RLIMIT_FSIZE, &Limit) != 0) return 11;
      }
      testing::internal::CaptureStderr();
      Memory.Save(File);
      const std::string Reported = testing::internal::GetCapturedStderr();
      return Reported.empty() == (Case.Saved || Address != 0) ? 0 : 12;
    });
  };
  ASSERT_EQ(Save(Case.AsNobody, 0, 0x42), 0) << "10: cannot drop, 11: no limit, 12: report; -1: killed";

  Bytes Expected = Old;
  if (Case.Saved) Expected[0] = Expected[300] = 0x42;
  EXPECT_EQ(ReadFile(Target), Expected);
  auto CheckOwner = [&] {
    struct stat Status {};
    ASSERT_EQ(::stat(Target.c_str(), &Status), 0);
    EXPECT_EQ(Status.st_uid, Case.Uid);
    EXPECT_EQ(Status.st_gid, Case.Gid);
    EXPECT_EQ(Status.st_mode & 07777, Case.Mode);
  };
  CheckOwner();
  EXPECT_EQ(Inode(Target) == Before, Case.InPlace || !Case.Saved);
  EXPECT_EQ(Entries(Target.parent_path()), std::vector<std::string>{Target.filename().string()});
  if (!Case.Saved) return;

  EXPECT_EQ(Save(true, 1, 0x43), 0);
  Expected[1] = Expected[301] = 0x43;
  EXPECT_EQ(ReadFile(Target), Expected) << "nobody can no longer save it";
  CheckOwner();
}

INSTANTIATE_TEST_SUITE_P(
    Owners, SavedFile,
    testing::Values(
        TOwnerCase{"RootSavesNobodysFile", TPlace::OwnFolder, 65534, 65534, 0644, false, {}, 0, false, true, false},
        TOwnerCase{"RootSavesAFileOfAnotherGroup", TPlace::OwnFolder, 65534, 4242, 0660, false, {}, 0, false, true, false},
        TOwnerCase{"AMemberGivesItsOtherGroup", TPlace::OwnFolder, 65534, 4242, 0664, true, {4242}, 0, false, true, false},
        TOwnerCase{"AnotherOwnersFileIsWrittenInPlace", TPlace::OwnFolder, 0, 65534, 0664, true, {}, 0, false, true, true},
        TOwnerCase{"StickyFolder", TPlace::Sticky, 0, 65534, 0664, true, {}, 0, false, true, true},
        TOwnerCase{"LinkIntoAFolderNotWritten", TPlace::LinkOut, 65534, 65534, 0640, true, {}, 0, false, true, true},
        TOwnerCase{"WriteInPlaceFailsMidway", TPlace::LinkOut, 65534, 65534, 0644, true, {}, 256, true, false, true},
        TOwnerCase{"FileSizeLimitRefusedBeforeWriting", TPlace::LinkOut, 65534, 65534, 0644, true, {}, 256, false, false,
                   true}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// New state files, and the folders made for them, take the mode the umask
// gives, as the umask of the program's user says who may read the chip.
TEST(StateFiles, NewOnesTakeTheModeTheUmaskGives) {
  for (const mode_t Mask : {077, 022, 002}) {
    TTempFolder Folder;
    const mode_t Before = ::umask(Mask);
    TChipMemory Memory(2, std::nullopt);
    Memory.Store(0, 0x42);
    Memory.Save(Folder / "state" / "chip" / "code.bin");
    const bool Saved = boxsim::TStoredDefaults().Save(Folder / "state" / "box.ini", boxsim::dkCS);
    ::umask(Before);
    EXPECT_TRUE(Saved);
    for (const char* Name : {"state/chip/code.bin", "state/box.ini", "state/chip", "state"}) {
      struct stat Status {};
      ASSERT_EQ(::stat((Folder / Name).c_str(), &Status), 0) << Name;
      EXPECT_EQ(Status.st_mode & 07777, (S_ISDIR(Status.st_mode) ? 0777 : 0666) & ~Mask) << Name << " umask " << Mask;
    }
  }
}

// A link into a folder that is not there (a stick not mounted) is reported,
// and no folder is made for it.
TEST(PatchFileAtomically, LinkIntoAMissingFolderMakesNoFolder) {
  TTempFolder Folder;
  std::filesystem::create_directories(Folder / "state" / "chip");
  std::filesystem::create_symlink(Folder / "usb" / "box.ini", Folder / "state" / "box.ini");
  std::filesystem::create_symlink("../../usb/chip/code.bin", Folder / "state" / "chip" / "code.bin");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(boxsim::TStoredDefaults().Save(Folder / "state" / "box.ini", boxsim::dkCS));
  TChipMemory Memory(2, std::nullopt);
  Memory.Store(0, 0x42);
  Memory.Save(Folder / "state" / "chip" / "code.bin");
  const std::string Reported = testing::internal::GetCapturedStderr();
  for (const std::string Missing : {"usb", "state/chip/../../usb/chip"}) {
    const std::string Line = "(folder " + (Folder / Missing).string() + ": No such file or directory); nothing was written";
    EXPECT_NE(Reported.find(Line), std::string::npos) << Reported;
  }
  EXPECT_FALSE(std::filesystem::exists(Folder / "usb"));
  EXPECT_TRUE(std::filesystem::is_symlink(Folder / "state" / "box.ini"));
}

// A write that fails half way (file size limit, as on a full disk) keeps the old file.
TEST(WriteFileAtomically, FailedWriteKeepsTheOldFile) {
  TTempFolder Folder;
  const auto File = Folder / "code.bin";
  WriteFile(File, {1, 2, 3});
  const pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit Limit{1000, 1000};  // room for the report, which the capture writes to a file
    setrlimit(RLIMIT_FSIZE, &Limit);
    testing::internal::CaptureStderr();
    boxsim::WriteFileAtomically(File, std::vector<uint8_t>(4096, 0xAA));
    _exit(testing::internal::GetCapturedStderr().find("(write: File too large); the old file stays") != std::string::npos ? 0 : 1);
  }
  int Status = 0;
  waitpid(Child, &Status, 0);
  EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << "not reported";
  EXPECT_EQ(ReadFile(File), (std::vector<uint8_t>{1, 2, 3}));
  size_t Files = 0;
  for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator(Folder.Path())) ++Files;
  EXPECT_EQ(Files, 1u) << "temporary file left behind";
}

TEST(WriteFileAtomically, FolderBlockedByAFileKeepsGoing) {
  TTempFolder Folder;
  WriteFile(Folder / "state", {0});
  testing::internal::CaptureStderr();
  boxsim::WriteFileAtomically(Folder / "state" / "code.bin", {1});
  const std::string Reported = testing::internal::GetCapturedStderr();
  EXPECT_NE(Reported.find("cannot write"), std::string::npos) << Reported;
  EXPECT_NE(Reported.find("nothing was written"), std::string::npos) << Reported;
}

TEST(ChipRegistry, MemorylessTargetsAreRegistered) {
  for (const char* Name : {"echo", "loopback", "none"}) {
    EXPECT_TRUE(boxsim::IsChipRegistered(Name)) << Name;
    EXPECT_NE(boxsim::CreateChip(Name, {}), nullptr) << Name;
  }
  EXPECT_EQ(boxsim::CreateChip("at90s1200", {}), nullptr);
}

TEST(StoredDefaults, RoundTripAndFactoryValues) {
  TTempFolder Folder;
  const auto File = Folder / "box.ini";
  const boxsim::TStoredDefaults Factory = boxsim::TStoredDefaults::Load(File);
  EXPECT_TRUE(Factory.CS);
  EXPECT_FALSE(Factory.SCK || Factory.MOSI || Factory.MISO || Factory.Reset || Factory.ReadMode);
  EXPECT_EQ(Factory.CycleTime, 0);

  boxsim::TStoredDefaults Set;
  Set.CS = false;
  Set.MISO = true;
  Set.Reset = true;
  Set.CycleTime = 15;
  Set.ReadMode = true;
  ASSERT_TRUE(Set.Save(File, boxsim::AllDefaultKeys));
  std::ifstream In(File);
  const std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  EXPECT_EQ(Text, "[Defaults]\nCS=0\nSCK=0\nMOSI=0\nMISO=1\nReset=1\nCycleTime=15\nReadMode=1\n");
  const boxsim::TStoredDefaults Loaded = boxsim::TStoredDefaults::Load(File);
  EXPECT_FALSE(Loaded.CS);
  EXPECT_TRUE(Loaded.MISO && Loaded.Reset && Loaded.ReadMode);
  EXPECT_EQ(Loaded.CycleTime, 15);
}

TEST(StoredDefaults, BadValuesFallBackPerKey) {
  TTempFolder Folder;
  const auto File = Folder / "box.ini";
  std::ofstream(File) << "[Other]\nCS=0\n[Defaults]\nCS=2\nReset=1\nCycleTime=16\nReadMode=x\n";
  testing::internal::CaptureStderr();
  const boxsim::TStoredDefaults Loaded = boxsim::TStoredDefaults::Load(File);
  const std::string Errors = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(Loaded.CS);
  EXPECT_TRUE(Loaded.Reset);
  EXPECT_EQ(Loaded.CycleTime, 0);
  EXPECT_FALSE(Loaded.ReadMode);
  EXPECT_NE(Errors.find("CS=2"), std::string::npos);
  EXPECT_NE(Errors.find("CycleTime=16"), std::string::npos);
}

using boxsim::TDefaultKeys;

struct TIniCase {
  const char* Name;
  std::optional<std::string> Before;  // box.ini before the save; nothing: none
  TDefaultKeys Keys;
  std::optional<std::string> After;   // nothing: still none
};

class StoredDefaultsSave : public testing::TestWithParam<TIniCase> {};

// A save writes the keys it is given and nothing else of the file; what it
// wrote reads back.
TEST_P(StoredDefaultsSave, PatchesOnlyItsKeys) {
  const TIniCase& Case = GetParam();
  TTempFolder Folder;
  const auto File = Folder / "box.ini";
  if (Case.Before) std::ofstream(File, std::ios::binary) << *Case.Before;
  boxsim::TStoredDefaults Set;
  Set.CS = false;
  Set.SCK = true;
  Set.MISO = true;
  Set.Reset = true;
  Set.CycleTime = 9;
  Set.ReadMode = true;
  const ino_t Before = Inode(File);
  EXPECT_TRUE(Set.Save(File, Case.Keys));
  if (!Case.After) {
    EXPECT_FALSE(std::filesystem::exists(File));
    return;
  }
  const std::vector<uint8_t> Text = ReadFile(File);
  EXPECT_EQ(std::string(Text.begin(), Text.end()), *Case.After);
  if (!Case.Keys) {
    EXPECT_EQ(Inode(File), Before) << "the file was written anew";
  }

  const boxsim::TStoredDefaults Loaded = boxsim::TStoredDefaults::Load(File);
  auto ReadsBack = [&](boxsim::TDefaultKey Key, int Read, int Written, const char* Name) {
    if (Case.Keys & Key) {
      EXPECT_EQ(Read, Written) << Name;
    }
  };
  ReadsBack(boxsim::dkCS, Loaded.CS, Set.CS, "CS");
  ReadsBack(boxsim::dkSCK, Loaded.SCK, Set.SCK, "SCK");
  ReadsBack(boxsim::dkMOSI, Loaded.MOSI, Set.MOSI, "MOSI");
  ReadsBack(boxsim::dkMISO, Loaded.MISO, Set.MISO, "MISO");
  ReadsBack(boxsim::dkReset, Loaded.Reset, Set.Reset, "Reset");
  ReadsBack(boxsim::dkCycleTime, Loaded.CycleTime, Set.CycleTime, "CycleTime");
  ReadsBack(boxsim::dkReadMode, Loaded.ReadMode, Set.ReadMode, "ReadMode");
}

INSTANTIATE_TEST_SUITE_P(
    Files, StoredDefaultsSave,
    testing::Values(
        TIniCase{"NoKeysCreateNothing", std::nullopt, 0, std::nullopt},
        TIniCase{"NoKeysTouchNothing", "[Defaults]\nCS=1\n", 0, "[Defaults]\nCS=1\n"},
        TIniCase{"NewFileHoldsOnlyTheKeys", std::nullopt, boxsim::dkCycleTime, "[Defaults]\nCycleTime=9\n"},
        TIniCase{"OtherKeysKeepTheirValues",
                 "[Defaults]\nCS=1\nSCK=0\nMOSI=1\nMISO=0\nReset=0\nCycleTime=3\nReadMode=0\n",
                 boxsim::dkReset | boxsim::dkCycleTime,
                 "[Defaults]\nCS=1\nSCK=0\nMOSI=1\nMISO=0\nReset=1\nCycleTime=9\nReadMode=0\n"},
        TIniCase{"OtherLinesStayAndAMissingKeyJoinsTheSection",
                 "; lab box\n[Other]\nCycleTime=3\n\n[Defaults]\n# by hand\nCycleTime = 3\nSpeed=x\n\n[Tail]\nA=1\n",
                 boxsim::dkCycleTime | boxsim::dkCS,
                 "; lab box\n[Other]\nCycleTime=3\n\n[Defaults]\n# by hand\nCycleTime = 9\nSpeed=x\nCS=0\n\n[Tail]\nA=1\n"},
        TIniCase{"MissingSectionIsAppended", "[Other]\nA=1", boxsim::dkReadMode,
                 "[Other]\nA=1\n[Defaults]\nReadMode=1\n"},
        TIniCase{"CrLfLinesStayCrLf", "[Defaults]\r\nCS=1\r\n", boxsim::dkCS | boxsim::dkSCK,
                 "[Defaults]\r\nCS=0\r\nSCK=1\r\n"},
        TIniCase{"EveryCopyOfAKeyIsPatched", "[Defaults]\nCS=1\nCS=1\n[Defaults]\nCS=1\n", boxsim::dkCS,
                 "[Defaults]\nCS=0\nCS=0\n[Defaults]\nCS=0\n"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(StoredDefaults, UnreadableFileIsLeftAlone) {
  TTempFolder Folder;
  std::filesystem::create_directories(Folder / "box.ini" / "in the way");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(boxsim::TStoredDefaults().Save(Folder / "box.ini", boxsim::AllDefaultKeys));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot read"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(Folder / "box.ini" / "in the way"));
}

TEST(StoredDefaults, DirectoryInPlaceOfTheFileGivesTheFactoryValues) {
  TTempFolder Folder;
  std::filesystem::create_directories(Folder / "box.ini" / "in the way");
  testing::internal::CaptureStderr();
  const boxsim::TStoredDefaults Loaded = boxsim::TStoredDefaults::Load(Folder / "box.ini");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot read " + (Folder / "box.ini").string()),
            std::string::npos);
  EXPECT_TRUE(Loaded.CS);
  EXPECT_EQ(Loaded.CycleTime, 0);
}

struct THandEditedCase {
  const char* Name;
  std::string Before;
  bool CS;            // as read
  int32_t CycleTime;  // as read
  std::string After;  // after a save of CycleTime=9
};

class HandEditedIni : public testing::TestWithParam<THandEditedCase> {};

// box.ini as a user or another editor leaves it reads by the rules of
// Corvane.ini, and a save patches the lines that were read.
TEST_P(HandEditedIni, ReadsAndPatchesAsCorvaneIni) {
  const THandEditedCase& Case = GetParam();
  TTempFolder Folder;
  const auto File = Folder / "box.ini";
  std::ofstream(File, std::ios::binary) << Case.Before;
  testing::internal::CaptureStderr();
  boxsim::TStoredDefaults Loaded = boxsim::TStoredDefaults::Load(File);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(Loaded.CS, Case.CS);
  EXPECT_EQ(Loaded.CycleTime, Case.CycleTime);

  Loaded.CycleTime = 9;
  ASSERT_TRUE(Loaded.Save(File, boxsim::dkCycleTime));
  const Bytes Text = ReadFile(File);
  EXPECT_EQ(std::string(Text.begin(), Text.end()), Case.After);
  const boxsim::TStoredDefaults Again = boxsim::TStoredDefaults::Load(File);
  EXPECT_EQ(Again.CS, Case.CS);
  EXPECT_EQ(Again.CycleTime, 9);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HandEditedIni,
    testing::Values(
        THandEditedCase{"NamesInAnyCase", "[defaults]\ncs=0\ncycletime=5\n", false, 5, "[defaults]\ncs=0\ncycletime=9\n"},
        THandEditedCase{"Utf8MarkCrLfAndNoFinalBreak", "\xEF\xBB\xBF[Defaults]\r\nCS=0\r\nCycleTime=5", false, 5,
                        "\xEF\xBB\xBF[Defaults]\r\nCS=0\r\nCycleTime=9"},
        THandEditedCase{"TextAfterTheHeaderAndCrAlone", "[Defaults] ; the bench box\rCS=0\rCycleTime=5\r", false, 5,
                        "[Defaults] ; the bench box\rCS=0\rCycleTime=9\r"},
        THandEditedCase{"MixedBreaksStayAndANewKeyTakesTheFirstBreak", "; box\r\n[ Defaults ]\nCS=0\r\n; end", false, 0,
                        "; box\r\n[ Defaults ]\nCS=0\r\nCycleTime=9\r\n; end"},
        THandEditedCase{"FirstOfAKeyGivenTwice", "[Defaults]\nCycleTime=5\nCS=0\ncycletime=7\nCS=1\n", false, 5,
                        "[Defaults]\nCycleTime=9\nCS=0\ncycletime=9\nCS=1\n"},
        THandEditedCase{"FirstOfASectionGivenTwice", "[Defaults]\nCS=0\n[Other]\nA=1\n[DEFAULTS]\nCS=1\nCycleTime=5\n", false,
                        0, "[Defaults]\nCS=0\nCycleTime=9\n[Other]\nA=1\n[DEFAULTS]\nCS=1\nCycleTime=9\n"},
        THandEditedCase{"ValueWrittenInItsPlace", "[Defaults]\r\n  CycleTime =  5  \r\n", true, 5,
                        "[Defaults]\r\n  CycleTime =  9  \r\n"},
        // CR before the blank line's LF would read as one CR LF.
        THandEditedCase{"NewKeyBeforeABlankLineAfterCrAlone", "[Defaults]\rCS=0\n\n[T]\nc=3\n", false, 0,
                        "[Defaults]\rCS=0\nCycleTime=9\n\n[T]\nc=3\n"},
        THandEditedCase{"NewKeyBeforeAHeaderAfterCrAlone", "[Defaults]\rCS=0\r[T]\rc=3\r", false, 0,
                        "[Defaults]\rCS=0\rCycleTime=9\r[T]\rc=3\r"},
        THandEditedCase{"BracketWithoutCloseIsNoHeader", "[Defaults]\nCS=0\n[note\nCycleTime=5\n", false, 5,
                        "[Defaults]\nCS=0\n[note\nCycleTime=9\n"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

struct TFaultCase {
  const char* Text;
  bool Valid;
};

class FaultParsing : public testing::TestWithParam<TFaultCase> {};

TEST_P(FaultParsing, IsStrict) {
  std::string Error;
  const auto Faults = boxsim::ParseFaults(GetParam().Text, Error);
  EXPECT_EQ(Faults.has_value(), GetParam().Valid) << GetParam().Text << ": " << Error;
  if (!GetParam().Valid) {
    EXPECT_FALSE(Error.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, FaultParsing,
    testing::Values(TFaultCase{"", true}, TFaultCase{"connect=2", true}, TFaultCase{"connect=1:3", true},
                    TFaultCase{"unplug-after=0", true}, TFaultCase{"enable-after=3", true},
                    TFaultCase{"flip=0x1F", true}, TFaultCase{"flip=31", true},
                    TFaultCase{"stuck-busy,busy-polls=4", true},
                    TFaultCase{"connect=0", false}, TFaultCase{"connect=4", false},
                    TFaultCase{"connect=-1:2", false}, TFaultCase{"connect=1:", false},
                    TFaultCase{"connect=2 ", false}, TFaultCase{"unplug-after=", false},
                    TFaultCase{"unplug-after=-1", false}, TFaultCase{"enable-after=0", false},
                    TFaultCase{"busy-polls=0", false}, TFaultCase{"flip=0x", false},
                    TFaultCase{"flip=0xG1", false}, TFaultCase{"flip=1f", false},
                    TFaultCase{"stuck-busy=1", false}, TFaultCase{"connect=2,", false},
                    TFaultCase{"unplug", false}, TFaultCase{"flip=99999999999", false}));

TEST(FaultParsing, ValuesReachTheirLayers) {
  std::string Error;
  const auto Faults =
      boxsim::ParseFaults("connect=2,connect=1:3,unplug-after=7,enable-after=2,flip=0x10,busy-polls=5,stuck-busy", Error);
  ASSERT_TRUE(Faults) << Error;
  EXPECT_EQ(Faults->ConnectAll, 2);
  EXPECT_EQ(Faults->ConnectPort.at(1), 3);
  EXPECT_EQ(Faults->UnplugAfter, 7u);
  EXPECT_EQ(Faults->Chip.EnableAfter, 2u);
  EXPECT_EQ(Faults->Chip.FlipAddress, 16u);
  EXPECT_EQ(Faults->Chip.BusyPolls, 5u);
  EXPECT_TRUE(Faults->Chip.StuckBusy);

  const boxsim::TFaultLayer Layer(*Faults, nullptr);
  EXPECT_EQ(Layer.ConnectResult(0), 2);
  EXPECT_EQ(Layer.ConnectResult(1), 3);
}

}  // namespace
