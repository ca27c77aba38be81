// What an open file is. The run log must be a file on a disk: a link at
// its path may lead to a device or a volume (which the system also counts
// as disk files), and a record written there would go over the device's
// first bytes.
#pragma once

#include <cstdint>

namespace runlatch {

// What the system says of an open file; a question it did not answer is
// marked unknown.
struct FileFacts {
  std::uint32_t type = 0;  // GetFileType
  bool standard_known = false;
  bool directory = false;  // FileStandardInfo
  bool attributes_known = false;
  std::uint32_t attributes = 0;  // FileBasicInfo
  bool identity_known = false;   // the volume's serial number and the file's index
};

// Whether the file is one a log may be: on a disk, neither a folder nor a
// device, with attributes and an identity of its own. A device or a volume
// answers no question about itself as a file.
bool is_plain_file(const FileFacts& facts);

// The facts of the open file, as the system gives them now (a HANDLE).
FileFacts facts_of(void* file);

}  // namespace runlatch
