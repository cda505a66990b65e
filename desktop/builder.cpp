#include "desktop/builder.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "desktop/dispatch.hpp"
#include "desktop/dto.hpp"
#include "desktop/events.hpp"

namespace pexa_desktop::dto {

Builder builder() {
  Builder b;
  b.commands = command_registry(b.types);

  std::set<std::string_view> names;
  for (const EventDecl& e : event_table()) {
    if (!names.insert(e.name).second) {
      std::fprintf(stderr, "pexa-desktop: the event %.*s is registered twice\n", static_cast<int>(e.name.size()),
                   e.name.data());
      std::abort();
    }
    b.events.push_back(EventRecord{std::string(e.name), {}});
  }
  // Payload types are described in event-name order.
  std::vector<std::size_t> order(b.events.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return b.events[x].name < b.events[y].name; });
  for (std::size_t i : order) b.events[i].payload = event_table()[i].describe(b.types);

  Wire<FrameStatusDto>::describe(b.types);

  for (const auto& [name, value] : kConstants) b.constants.emplace_back(name, value);
  return b;
}

}  // namespace pexa_desktop::dto
