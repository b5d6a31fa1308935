// Writing a whole file so that a crash, a full disk or the file size limit
// never leaves it half written, and so that it stays the file it was: its
// owner, group and mode. Plain POSIX, for the Qt programs and the simulated
// box alike.
//
// The new bytes go to a temporary file beside the file, which takes the old
// file's owner, group and mode on its descriptor, is flushed and renamed over
// it. Where that cannot keep the owner or group (only root may give a file
// away, and a user may give it only a group of its own), or where the folder
// cannot hold the temporary file or the rename (a folder the process may not
// write, a sticky folder, a file mounted in place), but the file itself may be
// written, the file is written in place: its old bytes are kept in memory
// until the new ones are written, cut to their length and flushed, and put
// back if any of that fails. So is a file with more than one name (hard
// links), which a rename would split. A kill in the middle of a write in
// place can leave the file part old, part new; it is the price of keeping
// the file where a rename cannot, and used only there. A new file is always
// made through a temporary file and takes mode 0666 less the umask, which the
// kernel applies when it creates it.
//
// A write holds an flock on its temporary file from its making to its rename,
// so that a program that removes what killed writes left (RemoveLeftovers)
// can tell a write under way from a dead one without a lock of its own.
//
// Where SIGXFSZ would end the program, a file larger than the file size limit
// is refused before anything is written (in place: the old bytes too, which a
// failure puts back). Where the signal is ignored the write itself fails with
// EFBIG, as on a full disk, and is handled so.
#pragma once

#include <string>
#include <string_view>
#include <time.h>

namespace safefile {

// The file that a write of Path lands in: symbolic links are followed (a
// relative one from its link's folder) to a file that need not exist yet.
// 0, or ELOOP for a loop of links.
int WriteTarget(const std::string& Path, std::string& Target);

// Makes Folder and the folders above it that are missing, one at a time (mode
// 0777 less the umask). 0, or the errno of the first that could not be made,
// which Failed then names.
int MakeFolders(const std::string& Folder, std::string& Failed);

// The folder of a path, "." for a plain name.
std::string FolderOf(const std::string& Path);

enum class TStep {
  None,
  Limit,      // larger than the file size limit
  Open,       // the file there is no regular file, or could not be looked at
  Create,     // the temporary file could not be made in the folder
  Owner,      // the temporary file could not take the old file's owner, group or mode
  Write,
  Sync,
  Close,
  Rename,
  InPlace,    // the write in place: opening, reading the old bytes, writing, cutting, flushing
};
const char* StepName(TStep Step);

struct TResult {
  int Error = 0;  // 0: written; else the errno of Step
  TStep Step = TStep::None;
  bool Existed = false;  // there was a file, which stays as it was unless Damaged
  bool InPlace = false;  // the file was (to be) written in place
  bool Damaged = false;  // in place, and its old bytes could not all be put back
  int RestoreError = 0;  // why not
  explicit operator bool() const { return Error == 0; }
};

// Writes Bytes as the whole of Target, a regular file or none (never a link:
// see WriteTarget). The temporary file is named Target, a dot, six letters or
// digits, and Mark. On a failure no temporary file is left.
TResult Replace(const std::string& Target, std::string_view Bytes, std::string_view Mark = {});

// The time now on the clock that file times come from (the coarse real-time
// clock): a file written after it is never older.
timespec FileClock();

// Removes the temporary files that killed writes of Target with Mark left in
// its folder, open as FolderFd: only regular files of exactly that name
// (Target's name, a dot, six letters or digits, Mark), modified before
// Began, that no write holds (a shared lock taken without waiting). So a
// write under way keeps its own, whether or not anything orders the writes
// of that folder. An empty Mark removes nothing: only a mark tells such a
// file from a user's copy, Target.backup.
void RemoveLeftovers(int FolderFd, const std::string& Target, std::string_view Mark, const timespec& Began);

}  // namespace safefile
