// The C memory functions the compiled code calls. Built with -fno-builtin,
// so that the compiler does not turn these loops back into calls of
// themselves.
#include <cstddef>

extern "C" {

// Copies upwards from the first byte, so a target overlapping the source from above would reread
// bytes already overwritten; memmove covers that case.
void* memcpy(void* to, const void* from, std::size_t count) {
  unsigned char* out = static_cast<unsigned char*>(to);
  const unsigned char* in = static_cast<const unsigned char*>(from);
  while (count-- > 0) *out++ = *in++;
  return to;
}

void* memmove(void* to, const void* from, std::size_t count) {
  unsigned char* out = static_cast<unsigned char*>(to);
  const unsigned char* in = static_cast<const unsigned char*>(from);
  // The direction makes sure overlapping source bytes are read before they are overwritten. With
  // to = from + 1 and count 3, in[2] is copied first, because writing out[1] then replaces that
  // same byte.
  if (out < in) {
    while (count-- > 0) *out++ = *in++;
  } else {
    while (count-- > 0) out[count] = in[count];
  }
  return to;
}

void* memset(void* to, int value, std::size_t count) {
  unsigned char* out = static_cast<unsigned char*>(to);
  while (count-- > 0) *out++ = static_cast<unsigned char>(value);
  return to;
}

int memcmp(const void* left, const void* right, std::size_t count) {
  const unsigned char* a = static_cast<const unsigned char*>(left);
  const unsigned char* b = static_cast<const unsigned char*>(right);
  for (; count > 0; --count, ++a, ++b) {
    // Bytes compare as unsigned, so 0x80 ranks above 0x7F; the first difference decides, and a
    // count of zero gives 0.
    if (*a != *b) return *a < *b ? -1 : 1;
  }
  return 0;
}

void* memchr(const void* text, int value, std::size_t count) {
  const unsigned char* at = static_cast<const unsigned char*>(text);
  for (; count > 0; --count, ++at) {
    // Only the low byte of value counts: 0x141 finds 0x41.
    if (*at == static_cast<unsigned char>(value)) return const_cast<unsigned char*>(at);
  }
  return nullptr;
}

std::size_t strlen(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

}  // extern "C"
