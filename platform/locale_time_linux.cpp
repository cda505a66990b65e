#include "platform/locale_time.hpp"

#include <langinfo.h>
#include <locale.h>

namespace pexa_platform {

TimeFormats user_time_formats() {
  TimeFormats formats;
  locale_t user = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return formats;
  if (const char* t = ::nl_langinfo_l(T_FMT, user)) formats.time = t;
  if (const char* dt = ::nl_langinfo_l(D_T_FMT, user)) formats.date_time = dt;
  ::freelocale(user);
  return formats;
}

}  // namespace pexa_platform
