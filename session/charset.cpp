#include "session/charset.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>

#include "core/text.hpp"

namespace pexa_session::charset {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Label {
  std::string_view label;
  Encoding encoding;
};

// Every label of the Encoding Standard, sorted by label for the binary search below.
constexpr auto kLabels = [] {
  std::array<Label, 228> labels{{
      {"866", Encoding::Ibm866},
      {"ansi_x3.4-1968", Encoding::Windows1252},
      {"arabic", Encoding::Iso8859_6},
      {"ascii", Encoding::Windows1252},
      {"asmo-708", Encoding::Iso8859_6},
      {"big5", Encoding::Big5},
      {"big5-hkscs", Encoding::Big5},
      {"chinese", Encoding::Gbk},
      {"cn-big5", Encoding::Big5},
      {"cp1250", Encoding::Windows1250},
      {"cp1251", Encoding::Windows1251},
      {"cp1252", Encoding::Windows1252},
      {"cp1253", Encoding::Windows1253},
      {"cp1254", Encoding::Windows1254},
      {"cp1255", Encoding::Windows1255},
      {"cp1256", Encoding::Windows1256},
      {"cp1257", Encoding::Windows1257},
      {"cp1258", Encoding::Windows1258},
      {"cp819", Encoding::Windows1252},
      {"cp866", Encoding::Ibm866},
      {"csbig5", Encoding::Big5},
      {"cseuckr", Encoding::EucKr},
      {"cseucpkdfmtjapanese", Encoding::EucJp},
      {"csgb2312", Encoding::Gbk},
      {"csibm866", Encoding::Ibm866},
      {"csiso2022jp", Encoding::Iso2022Jp},
      {"csiso2022kr", Encoding::Replacement},
      {"csiso58gb231280", Encoding::Gbk},
      {"csiso88596e", Encoding::Iso8859_6},
      {"csiso88596i", Encoding::Iso8859_6},
      {"csiso88598e", Encoding::Iso8859_8},
      {"csiso88598i", Encoding::Iso8859_8I},
      {"csisolatin1", Encoding::Windows1252},
      {"csisolatin2", Encoding::Iso8859_2},
      {"csisolatin3", Encoding::Iso8859_3},
      {"csisolatin4", Encoding::Iso8859_4},
      {"csisolatin5", Encoding::Windows1254},
      {"csisolatin6", Encoding::Iso8859_10},
      {"csisolatin9", Encoding::Iso8859_15},
      {"csisolatinarabic", Encoding::Iso8859_6},
      {"csisolatincyrillic", Encoding::Iso8859_5},
      {"csisolatingreek", Encoding::Iso8859_7},
      {"csisolatinhebrew", Encoding::Iso8859_8},
      {"cskoi8r", Encoding::Koi8R},
      {"csksc56011987", Encoding::EucKr},
      {"csmacintosh", Encoding::Macintosh},
      {"csshiftjis", Encoding::ShiftJis},
      {"csunicode", Encoding::Utf16Le},
      {"cyrillic", Encoding::Iso8859_5},
      {"dos-874", Encoding::Windows874},
      {"ecma-114", Encoding::Iso8859_6},
      {"ecma-118", Encoding::Iso8859_7},
      {"elot_928", Encoding::Iso8859_7},
      {"euc-jp", Encoding::EucJp},
      {"euc-kr", Encoding::EucKr},
      {"gb18030", Encoding::Gb18030},
      {"gb2312", Encoding::Gbk},
      {"gb_2312", Encoding::Gbk},
      {"gb_2312-80", Encoding::Gbk},
      {"gbk", Encoding::Gbk},
      {"greek", Encoding::Iso8859_7},
      {"greek8", Encoding::Iso8859_7},
      {"hebrew", Encoding::Iso8859_8},
      {"hz-gb-2312", Encoding::Replacement},
      {"ibm819", Encoding::Windows1252},
      {"ibm866", Encoding::Ibm866},
      {"iso-10646-ucs-2", Encoding::Utf16Le},
      {"iso-2022-cn", Encoding::Replacement},
      {"iso-2022-cn-ext", Encoding::Replacement},
      {"iso-2022-jp", Encoding::Iso2022Jp},
      {"iso-2022-kr", Encoding::Replacement},
      {"iso-8859-1", Encoding::Windows1252},
      {"iso-8859-10", Encoding::Iso8859_10},
      {"iso-8859-11", Encoding::Windows874},
      {"iso-8859-13", Encoding::Iso8859_13},
      {"iso-8859-14", Encoding::Iso8859_14},
      {"iso-8859-15", Encoding::Iso8859_15},
      {"iso-8859-16", Encoding::Iso8859_16},
      {"iso-8859-2", Encoding::Iso8859_2},
      {"iso-8859-3", Encoding::Iso8859_3},
      {"iso-8859-4", Encoding::Iso8859_4},
      {"iso-8859-5", Encoding::Iso8859_5},
      {"iso-8859-6", Encoding::Iso8859_6},
      {"iso-8859-6-e", Encoding::Iso8859_6},
      {"iso-8859-6-i", Encoding::Iso8859_6},
      {"iso-8859-7", Encoding::Iso8859_7},
      {"iso-8859-8", Encoding::Iso8859_8},
      {"iso-8859-8-e", Encoding::Iso8859_8},
      {"iso-8859-8-i", Encoding::Iso8859_8I},
      {"iso-8859-9", Encoding::Windows1254},
      {"iso-ir-100", Encoding::Windows1252},
      {"iso-ir-101", Encoding::Iso8859_2},
      {"iso-ir-109", Encoding::Iso8859_3},
      {"iso-ir-110", Encoding::Iso8859_4},
      {"iso-ir-126", Encoding::Iso8859_7},
      {"iso-ir-127", Encoding::Iso8859_6},
      {"iso-ir-138", Encoding::Iso8859_8},
      {"iso-ir-144", Encoding::Iso8859_5},
      {"iso-ir-148", Encoding::Windows1254},
      {"iso-ir-149", Encoding::EucKr},
      {"iso-ir-157", Encoding::Iso8859_10},
      {"iso-ir-58", Encoding::Gbk},
      {"iso8859-1", Encoding::Windows1252},
      {"iso8859-10", Encoding::Iso8859_10},
      {"iso8859-11", Encoding::Windows874},
      {"iso8859-13", Encoding::Iso8859_13},
      {"iso8859-14", Encoding::Iso8859_14},
      {"iso8859-15", Encoding::Iso8859_15},
      {"iso8859-2", Encoding::Iso8859_2},
      {"iso8859-3", Encoding::Iso8859_3},
      {"iso8859-4", Encoding::Iso8859_4},
      {"iso8859-5", Encoding::Iso8859_5},
      {"iso8859-6", Encoding::Iso8859_6},
      {"iso8859-7", Encoding::Iso8859_7},
      {"iso8859-8", Encoding::Iso8859_8},
      {"iso8859-9", Encoding::Windows1254},
      {"iso88591", Encoding::Windows1252},
      {"iso885910", Encoding::Iso8859_10},
      {"iso885911", Encoding::Windows874},
      {"iso885913", Encoding::Iso8859_13},
      {"iso885914", Encoding::Iso8859_14},
      {"iso885915", Encoding::Iso8859_15},
      {"iso88592", Encoding::Iso8859_2},
      {"iso88593", Encoding::Iso8859_3},
      {"iso88594", Encoding::Iso8859_4},
      {"iso88595", Encoding::Iso8859_5},
      {"iso88596", Encoding::Iso8859_6},
      {"iso88597", Encoding::Iso8859_7},
      {"iso88598", Encoding::Iso8859_8},
      {"iso88599", Encoding::Windows1254},
      {"iso_8859-1", Encoding::Windows1252},
      {"iso_8859-15", Encoding::Iso8859_15},
      {"iso_8859-1:1987", Encoding::Windows1252},
      {"iso_8859-2", Encoding::Iso8859_2},
      {"iso_8859-2:1987", Encoding::Iso8859_2},
      {"iso_8859-3", Encoding::Iso8859_3},
      {"iso_8859-3:1988", Encoding::Iso8859_3},
      {"iso_8859-4", Encoding::Iso8859_4},
      {"iso_8859-4:1988", Encoding::Iso8859_4},
      {"iso_8859-5", Encoding::Iso8859_5},
      {"iso_8859-5:1988", Encoding::Iso8859_5},
      {"iso_8859-6", Encoding::Iso8859_6},
      {"iso_8859-6:1987", Encoding::Iso8859_6},
      {"iso_8859-7", Encoding::Iso8859_7},
      {"iso_8859-7:1987", Encoding::Iso8859_7},
      {"iso_8859-8", Encoding::Iso8859_8},
      {"iso_8859-8:1988", Encoding::Iso8859_8},
      {"iso_8859-9", Encoding::Windows1254},
      {"iso_8859-9:1989", Encoding::Windows1254},
      {"koi", Encoding::Koi8R},
      {"koi8", Encoding::Koi8R},
      {"koi8-r", Encoding::Koi8R},
      {"koi8-ru", Encoding::Koi8U},
      {"koi8-u", Encoding::Koi8U},
      {"koi8_r", Encoding::Koi8R},
      {"korean", Encoding::EucKr},
      {"ks_c_5601-1987", Encoding::EucKr},
      {"ks_c_5601-1989", Encoding::EucKr},
      {"ksc5601", Encoding::EucKr},
      {"ksc_5601", Encoding::EucKr},
      {"l1", Encoding::Windows1252},
      {"l2", Encoding::Iso8859_2},
      {"l3", Encoding::Iso8859_3},
      {"l4", Encoding::Iso8859_4},
      {"l5", Encoding::Windows1254},
      {"l6", Encoding::Iso8859_10},
      {"l9", Encoding::Iso8859_15},
      {"latin1", Encoding::Windows1252},
      {"latin2", Encoding::Iso8859_2},
      {"latin3", Encoding::Iso8859_3},
      {"latin4", Encoding::Iso8859_4},
      {"latin5", Encoding::Windows1254},
      {"latin6", Encoding::Iso8859_10},
      {"logical", Encoding::Iso8859_8I},
      {"mac", Encoding::Macintosh},
      {"macintosh", Encoding::Macintosh},
      {"ms932", Encoding::ShiftJis},
      {"ms_kanji", Encoding::ShiftJis},
      {"replacement", Encoding::Replacement},
      {"shift-jis", Encoding::ShiftJis},
      {"shift_jis", Encoding::ShiftJis},
      {"sjis", Encoding::ShiftJis},
      {"sun_eu_greek", Encoding::Iso8859_7},
      {"tis-620", Encoding::Windows874},
      {"ucs-2", Encoding::Utf16Le},
      {"unicode", Encoding::Utf16Le},
      {"unicode-1-1-utf-8", Encoding::Utf8},
      {"unicode11utf8", Encoding::Utf8},
      {"unicode20utf8", Encoding::Utf8},
      {"unicodefeff", Encoding::Utf16Le},
      {"unicodefffe", Encoding::Utf16Be},
      {"us-ascii", Encoding::Windows1252},
      {"utf-16", Encoding::Utf16Le},
      {"utf-16be", Encoding::Utf16Be},
      {"utf-16le", Encoding::Utf16Le},
      {"utf-8", Encoding::Utf8},
      {"utf8", Encoding::Utf8},
      {"visual", Encoding::Iso8859_8},
      {"windows-1250", Encoding::Windows1250},
      {"windows-1251", Encoding::Windows1251},
      {"windows-1252", Encoding::Windows1252},
      {"windows-1253", Encoding::Windows1253},
      {"windows-1254", Encoding::Windows1254},
      {"windows-1255", Encoding::Windows1255},
      {"windows-1256", Encoding::Windows1256},
      {"windows-1257", Encoding::Windows1257},
      {"windows-1258", Encoding::Windows1258},
      {"windows-31j", Encoding::ShiftJis},
      {"windows-874", Encoding::Windows874},
      {"windows-949", Encoding::EucKr},
      {"x-cp1250", Encoding::Windows1250},
      {"x-cp1251", Encoding::Windows1251},
      {"x-cp1252", Encoding::Windows1252},
      {"x-cp1253", Encoding::Windows1253},
      {"x-cp1254", Encoding::Windows1254},
      {"x-cp1255", Encoding::Windows1255},
      {"x-cp1256", Encoding::Windows1256},
      {"x-cp1257", Encoding::Windows1257},
      {"x-cp1258", Encoding::Windows1258},
      {"x-euc-jp", Encoding::EucJp},
      {"x-gbk", Encoding::Gbk},
      {"x-mac-cyrillic", Encoding::XMacCyrillic},
      {"x-mac-roman", Encoding::Macintosh},
      {"x-mac-ukrainian", Encoding::XMacCyrillic},
      {"x-sjis", Encoding::ShiftJis},
      {"x-unicode20utf8", Encoding::Utf8},
      {"x-user-defined", Encoding::XUserDefined},
      {"x-x-big5", Encoding::Big5},
  }};
  std::sort(labels.begin(), labels.end(), [](const Label& a, const Label& b) { return a.label < b.label; });
  return labels;
}();
static_assert(std::none_of(kLabels.begin(), kLabels.end(), [](const Label& l) { return l.label.empty(); }));

bool is_ascii_white_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_http_white_space(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view s, bool (*white)(char)) {
  while (!s.empty() && white(s.front())) s.remove_prefix(1);
  while (!s.empty() && white(s.back())) s.remove_suffix(1);
  return s;
}

std::string decode_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t code_point = 0;
  int needed = 0;
  int seen = 0;
  unsigned lower = 0x80;
  unsigned upper = 0xBF;
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned b = static_cast<unsigned char>(bytes[i]);
    if (needed == 0) {
      if (b <= 0x7F) {
        // A run of ASCII bytes reads as itself: taken whole up to the next byte that is not.
        std::size_t end = i + 1;
        constexpr std::uint64_t kHighBits = 0x8080808080808080u;
        for (std::uint64_t word = 0; end + sizeof word <= bytes.size(); end += sizeof word) {
          std::memcpy(&word, bytes.data() + end, sizeof word);
          if (word & kHighBits) break;
        }
        while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) <= 0x7F) ++end;
        out.append(bytes.data() + i, end - i);
        i = end;
        continue;
      }
      ++i;
      if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        code_point = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        code_point = b & 0xF;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        code_point = b & 0x7;
      } else {
        pexa_core::text::append_utf8(out, kReplacement);
      }
      continue;
    }
    if (b < lower || b > upper) {
      // The byte is read again as the start of what follows.
      code_point = 0;
      needed = 0;
      seen = 0;
      lower = 0x80;
      upper = 0xBF;
      pexa_core::text::append_utf8(out, kReplacement);
      continue;
    }
    ++i;
    lower = 0x80;
    upper = 0xBF;
    code_point = (code_point << 6) | (b & 0x3F);
    if (++seen == needed) {
      pexa_core::text::append_utf8(out, code_point);
      code_point = 0;
      needed = 0;
      seen = 0;
    }
  }
  if (needed != 0) pexa_core::text::append_utf8(out, kReplacement);
  return out;
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  std::optional<char16_t> lead;
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    const auto unit = static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a);
    if (lead) {
      const char16_t first = *lead;
      lead.reset();
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        pexa_core::text::append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      // An unpaired lead surrogate; the unit is read again on its own.
      pexa_core::text::append_utf8(out, kReplacement);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      pexa_core::text::append_utf8(out, kReplacement);
    } else {
      pexa_core::text::append_utf8(out, unit);
    }
  }
  if (lead || i < bytes.size()) pexa_core::text::append_utf8(out, kReplacement);
  return out;
}

// The bytes 0x80 to 0x9F of windows-1252 as the standard's index gives them (every byte maps).
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string decode_windows1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80 && b <= 0x9F) {
      pexa_core::text::append_utf8(out, kWindows1252High[b - 0x80]);
    } else {
      pexa_core::text::append_utf8(out, b);
    }
  }
  return out;
}

std::string decode_user_defined(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    pexa_core::text::append_utf8(out, b < 0x80 ? char32_t{b} : char32_t{0xF780u + b - 0x80u});
  }
  return out;
}

// The converter that decodes each remaining encoding as the standard does.
const char* icu_name(Encoding e) {
  switch (e) {
    case Encoding::Ibm866: return "IBM866";
    case Encoding::Iso8859_2: return "ISO-8859-2";
    case Encoding::Iso8859_3: return "ISO-8859-3";
    case Encoding::Iso8859_4: return "ISO-8859-4";
    case Encoding::Iso8859_5: return "ISO-8859-5";
    case Encoding::Iso8859_6: return "ISO-8859-6";
    case Encoding::Iso8859_7: return "ISO-8859-7";
    case Encoding::Iso8859_8: return "ISO-8859-8";
    case Encoding::Iso8859_8I: return "ISO-8859-8";
    case Encoding::Iso8859_10: return "ISO-8859-10";
    case Encoding::Iso8859_13: return "ISO-8859-13";
    case Encoding::Iso8859_14: return "ISO-8859-14";
    case Encoding::Iso8859_15: return "ISO-8859-15";
    case Encoding::Iso8859_16: return "ISO-8859-16";
    case Encoding::Koi8R: return "KOI8-R";
    case Encoding::Koi8U: return "KOI8-U";
    case Encoding::Macintosh: return "macintosh";
    case Encoding::Windows874: return "windows-874";
    case Encoding::Windows1250: return "windows-1250";
    case Encoding::Windows1251: return "windows-1251";
    case Encoding::Windows1253: return "windows-1253";
    case Encoding::Windows1254: return "windows-1254";
    case Encoding::Windows1255: return "windows-1255";
    case Encoding::Windows1256: return "windows-1256";
    case Encoding::Windows1257: return "windows-1257";
    case Encoding::Windows1258: return "windows-1258";
    case Encoding::XMacCyrillic: return "x-mac-cyrillic";
    case Encoding::Gbk: return "GBK";
    case Encoding::Gb18030: return "GB18030";
    case Encoding::Big5: return "Big5-HKSCS";
    case Encoding::EucJp: return "EUC-JP";
    case Encoding::Iso2022Jp: return "ISO-2022-JP";
    case Encoding::ShiftJis: return "windows-31j";
    case Encoding::EucKr: return "windows-949";
    case Encoding::Utf8:
    case Encoding::Windows1252:
    case Encoding::Replacement:
    case Encoding::Utf16Be:
    case Encoding::Utf16Le:
    case Encoding::XUserDefined:
      return nullptr;
  }
  return nullptr;
}

// Every unmappable or malformed sequence becomes one U+FFFD.
void substitute_replacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                            UErrorCode* status) {
  if (reason == UCNV_UNASSIGNED || reason == UCNV_ILLEGAL || reason == UCNV_IRREGULAR) {
    const UChar replacement = 0xFFFD;
    *status = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
  }
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

std::string decode_icu(const char* name, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(name, &status));
  if (U_FAILURE(status) || !conv) return decode_utf8(bytes);
  status = U_ZERO_ERROR;
  ucnv_setToUCallBack(conv.get(), substitute_replacement, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return decode_utf8(bytes);

  std::vector<UChar> units(bytes.size() * 2 + 16);
  const char* source = bytes.data();
  const char* const source_end = bytes.data() + bytes.size();
  std::size_t written = 0;
  for (;;) {
    UChar* target = units.data() + written;
    status = U_ZERO_ERROR;
    ucnv_toUnicode(conv.get(), &target, units.data() + units.size(), &source, source_end, nullptr, true, &status);
    written = static_cast<std::size_t>(target - units.data());
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      units.resize(units.size() * 2);
      continue;
    }
    break;
  }
  if (U_FAILURE(status)) return decode_utf8(bytes);

  std::string out;
  std::size_t i = 0;
  while (i < written) {
    char32_t c = units[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < written && units[i] >= 0xDC00 && units[i] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i++] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    pexa_core::text::append_utf8(out, c);
  }
  return out;
}

}  // namespace

std::optional<Encoding> encoding_for_label(std::string_view label) {
  const std::string_view trimmed = trim(label, is_ascii_white_space);
  std::string lowered(trimmed);
  for (char& c : lowered) c = ascii_lower(c);
  const auto it = std::lower_bound(kLabels.begin(), kLabels.end(), lowered,
                                   [](const Label& l, const std::string& key) { return l.label < key; });
  if (it == kLabels.end() || it->label != lowered) return std::nullopt;
  return it->encoding;
}

std::optional<std::string> charset_parameter(std::string_view content_type) {
  const std::size_t n = content_type.size();
  std::size_t i = content_type.find(';');
  while (i != std::string_view::npos && i < n) {
    ++i;  // past the ';'
    while (i < n && is_http_white_space(content_type[i])) ++i;
    std::string name;
    while (i < n && content_type[i] != ';' && content_type[i] != '=') name.push_back(ascii_lower(content_type[i++]));
    if (i >= n) break;
    if (content_type[i] == ';') continue;
    ++i;  // past the '='
    std::string value;
    if (i < n && content_type[i] == '"') {
      ++i;
      while (i < n) {
        const char c = content_type[i++];
        if (c == '"') break;
        if (c == '\\' && i < n) {
          value.push_back(content_type[i++]);
          continue;
        }
        value.push_back(c);
      }
      i = content_type.find(';', i);
    } else {
      const std::size_t end = content_type.find(';', i);
      value = std::string(trim(content_type.substr(i, end == std::string_view::npos ? n - i : end - i), is_http_white_space));
      i = end;
    }
    if (name == "charset" && !value.empty()) return value;
  }
  return std::nullopt;
}

std::string decode_as(Encoding encoding, std::string_view bytes) {
  switch (encoding) {
    case Encoding::Utf8: return decode_utf8(bytes);
    case Encoding::Windows1252: return decode_windows1252(bytes);
    case Encoding::Utf16Be: return decode_utf16(bytes, true);
    case Encoding::Utf16Le: return decode_utf16(bytes, false);
    case Encoding::XUserDefined: return decode_user_defined(bytes);
    case Encoding::Replacement: return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
    default: return decode_icu(icu_name(encoding), bytes);
  }
}

std::string decode_body(std::string_view bytes, std::string_view content_type) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") return decode_utf8(bytes.substr(3));
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFE\xFF") return decode_utf16(bytes.substr(2), true);
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xFE") return decode_utf16(bytes.substr(2), false);
  Encoding encoding = Encoding::Utf8;
  if (const auto label = charset_parameter(content_type)) {
    if (const auto named = encoding_for_label(*label)) encoding = *named;
  }
  return decode_as(encoding, bytes);
}

}  // namespace pexa_session::charset
