// lstrlenA and wsprintfA as Windows has them: a long is 32 bits, and at most 1024 bytes are
// written.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "platform.h"

namespace {

constexpr size_t kMaxOutput = 1024;  // bytes, the NUL included

// A precision of -1 means none was given, which differs from an explicit 0.
struct Conversion {
  bool left = false, zero = false, alternate = false;
  int width = 0, precision = -1;
  char size = 0;  // 'h', 'l' or none
};

// Left alignment wins over zero fill, and a body wider than the field is never cut. Zeros go in
// after the sign or 0x prefix: "-5" in a zero-filled width of 4 becomes "-005".
void Pad(std::string& out, const std::string& body, const Conversion& conversion,
         size_t prefixLength) {
  const size_t width = static_cast<size_t>(conversion.width);
  if (body.size() >= width) {
    out += body;
  } else if (conversion.left) {
    out += body;
    out.append(width - body.size(), ' ');
  } else if (conversion.zero) {
    out.append(body, 0, prefixLength);
    out.append(width - body.size(), '0');
    out.append(body, prefixLength);
  } else {
    out.append(width - body.size(), ' ');
    out += body;
  }
}

std::string Digits(uint32_t value, unsigned base, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string text;
  // The body runs at least once, so 0 gives "0" and not an empty string.
  do {
    text.insert(text.begin(), digits[value % base]);
    value /= base;
  } while (value);
  return text;
}

}  // namespace

extern "C" {

// The limit keeps the length within INT for the cast.
INT lstrlenA(LPCSTR text) { return text ? static_cast<INT>(strnlen(text, INT32_MAX)) : 0; }

// Formats into a string first and copies at the end, so out needs room for the result and its NUL,
// up to 1024 bytes. Returns the length without the NUL.
INT wsprintfA(LPSTR out, LPCSTR format, ...) {
  if (!out || !format) return 0;
  va_list args;
  va_start(args, format);
  std::string text;
  // The size is tested only between steps, so one conversion can overshoot the limit; the resize
  // at the end trims that.
  for (const char* p = format; *p && text.size() < kMaxOutput; ++p) {
    if (*p != '%') {
      text += *p;
      continue;
    }
    Conversion conversion;
    for (++p;; ++p) {
      if (*p == '-')
        conversion.left = true;
      else if (*p == '0')
        conversion.zero = true;
      else if (*p == '#')
        conversion.alternate = true;
      else
        break;
    }
    // The cap keeps the multiplication from overflowing on a long run of digits.
    for (; *p >= '0' && *p <= '9'; ++p)
      conversion.width = std::min(conversion.width * 10 + (*p - '0'), 4096);
    if (*p == '.') {
      // A '.' without digits means precision 0, which prints no characters for %s.
      conversion.precision = 0;
      for (++p; *p >= '0' && *p <= '9'; ++p)
        conversion.precision = std::min(conversion.precision * 10 + (*p - '0'), 4096);
    }
    if (*p == 'l' || *p == 'h') conversion.size = *p++;
    switch (*p) {
      case 'd':
      case 'i': {
        int32_t value = va_arg(args, int32_t);
        // The argument is read as 32 bits and then narrowed, so %hd prints 65535 as -1.
        if (conversion.size == 'h') value = static_cast<int16_t>(value);
        // Subtracting as unsigned avoids signed overflow for the lowest value, whose magnitude is
        // 2147483648.
        const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : uint32_t(value);
        const std::string sign = value < 0 ? "-" : "";
        std::string digits = Digits(magnitude, 10, false);
        // Precision pads the digits before the sign is added, so %.3d prints -5 as "-005".
        if (conversion.precision >= 0 && digits.size() < size_t(conversion.precision))
          digits.insert(0, size_t(conversion.precision) - digits.size(), '0');
        Pad(text, sign + digits, conversion, sign.size());
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        uint32_t value = va_arg(args, uint32_t);
        if (conversion.size == 'h') value = static_cast<uint16_t>(value);
        std::string digits = Digits(value, *p == 'u' ? 10 : 16, *p == 'X');
        if (conversion.precision >= 0 && digits.size() < size_t(conversion.precision))
          digits.insert(0, size_t(conversion.precision) - digits.size(), '0');
        // Zero gets no prefix. The prefix counts toward the width: %#06x prints 255 as "0x00ff".
        const std::string prefix =
            conversion.alternate && *p != 'u' && value ? (*p == 'X' ? "0X" : "0x") : "";
        Pad(text, prefix + digits, conversion, prefix.size());
        break;
      }
      case 'c':
        Pad(text, std::string(1, static_cast<char>(va_arg(args, int))), conversion, 0);
        break;
      case 's': {
        const char* s = va_arg(args, const char*);
        if (!s) s = "(null)";
        // With a precision, no more than that many bytes are read, so the string may lack a NUL if
        // it is at least that long.
        const size_t limit = conversion.precision >= 0 ? size_t(conversion.precision) : kMaxOutput;
        Pad(text, std::string(s, strnlen(s, limit)), conversion, 0);
        break;
      }
      case '\0':
        // Stepping back lets the loop's own ++p land on the NUL and stop there instead of running
        // past it.
        --p;  // a '%' at the end: nothing more
        break;
      default:
        text += *p;  // "%%" and any character that is no conversion
        break;
    }
  }
  va_end(args);
  // Leaves 1023 characters, so the NUL copied below is the 1024th byte.
  if (text.size() >= kMaxOutput) text.resize(kMaxOutput - 1);
  std::memcpy(out, text.c_str(), text.size() + 1);
  return static_cast<INT>(text.size());
}

}  // extern "C"
