// Inside the IntelHex module: the line parser, the in-memory reader and the
// replacing file writer, open to the module's tests, fuzzer and benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IntelHex.h"

namespace IntelHex::detail {

// Highest image size a HEX file can give: a 255-byte record at 0xFFFF.
inline constexpr size_t MaxHexImage = 0xFFFF + 255;
// The most characters of a line that a record can use (":", count, address,
// type, 255 data bytes, checksum); anything after them is never looked at.
inline constexpr size_t MaxRecordLine = 11 + 2 * 255;
// The largest image SaveHexFile takes: its addresses have four digits.
inline constexpr int32_t MaxHexSave = 0x10000;

// Two hexadecimal digits, upper or lower case; nullopt if either is none.
std::optional<uint8_t> HexToByte(char Hi, char Lo);

// One line without its line end. True for a good data record (placed in Image,
// which grows with 0xFF) and for every line that is ignored; false for a
// checksum error or a corrupt record.
bool ParseHexLine(std::string_view Line, std::vector<uint8_t>& Image);

// Splits a HEX file's text into lines, piece by piece as it is read, and parses
// each line. Keeps no more than one record's worth of a line.
class THexReader {
 public:
  // False once a line was refused: the rest of the file does not matter.
  bool Feed(std::string_view Text);
  // The result of the whole file; on lrLoaded Data gets the image.
  TLoadResult Finish(std::vector<uint8_t>& Data);

 private:
  void EndLine(std::string_view Line);

  std::vector<uint8_t> Image_;
  std::string Pending_;   // start of a line that the last piece did not end
  bool HasText_ = false;  // at least one character: the file has a line
  bool AfterCr_ = false;  // an LF right after CR ends no second line
  bool Failed_ = false;
};

// LoadHexFile on text held in memory.
TLoadResult LoadHexText(std::string_view Text, std::vector<uint8_t>& Data);

// The HEX file text that SaveHexFile writes for the image.
std::string HexText(const uint8_t* Data, size_t Size);

// Writes Bytes as the whole of FileName through a temporary file in the same
// folder that replaces it only when complete; an earlier file survives any
// failure. False for any error, and for a target that exists but may not be
// written (left as it was).
bool ReplaceFile(const std::string& FileName, std::string_view Bytes);

}  // namespace IntelHex::detail
