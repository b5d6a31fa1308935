// Module IntelHex: memory images to and from Intel HEX and binary files.
//
// A reader hands the image over as a vector: its size is the image's size, and
// an empty vector stands for "no buffer handed over".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace IntelHex {

enum TLoadResult : int32_t {
  lrLoaded = 0,
  lrReadError = 1,  // cannot open or read; also a HEX file without any line
  lrNoData = 2,     // zero-byte binary file, or a HEX file without data records
  lrChecksum = 3,   // HEX checksum error or corrupt record
};

enum TSaveResult : int32_t {
  srSaved = 0,
  srWriteError = 1,
  srNothing = 2,  // empty name, no buffer or size 0: no file created or touched
};

// On lrLoaded Data holds the image. LoadBinFile also hands over the buffer on
// lrReadError when the failure came after it was allocated (a short read):
// Data then has the file's length.
TLoadResult LoadHexFile(const std::string& FileName, std::vector<uint8_t>& Data);
TLoadResult LoadBinFile(const std::string& FileName, std::vector<uint8_t>& Data);

TSaveResult SaveHexFile(const std::string& FileName, const uint8_t* Data, int32_t Size);
TSaveResult SaveBinFile(const std::string& FileName, const uint8_t* Data, int32_t Size);

// The enumerator's name ("lrChecksum"), for logs and test output.
const char* ResultName(TLoadResult Result);
const char* ResultName(TSaveResult Result);

}  // namespace IntelHex
