#include "platform/windows/file_kind.h"

#include <windows.h>

namespace runlatch {

bool is_plain_file(const FileFacts& facts) {
  constexpr std::uint32_t not_a_file = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
  return facts.type == FILE_TYPE_DISK && facts.standard_known && !facts.directory &&
         facts.attributes_known && (facts.attributes & not_a_file) == 0 && facts.identity_known;
}

FileFacts facts_of(void* file) {
  HANDLE handle = static_cast<HANDLE>(file);
  FileFacts facts;
  facts.type = ::GetFileType(handle);
  FILE_STANDARD_INFO standard{};
  if (::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard)) {
    facts.standard_known = true;
    facts.directory = standard.Directory != FALSE;
  }
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    facts.attributes_known = true;
    facts.attributes = basic.FileAttributes;
  }
  BY_HANDLE_FILE_INFORMATION identity{};
  facts.identity_known = ::GetFileInformationByHandle(handle, &identity) != 0;
  return facts;
}

}  // namespace runlatch
