#include "upload/tasks/side_by_side.hpp"

#include <exception>
#include <thread>
#include <vector>

namespace pexa_upload {

void side_by_side(std::size_t count, const std::function<void(std::size_t)>& each) {
  std::vector<std::exception_ptr> thrown(count);
  const auto run = [&](std::size_t i) {
    try {
      each(i);
    } catch (...) {
      thrown[i] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> others;
    others.reserve(count > 0 ? count - 1 : 0);
    for (std::size_t i = 1; i < count; ++i) others.emplace_back(run, i);
    if (count > 0) run(0);
  }
  for (const auto& e : thrown)
    if (e) std::rethrow_exception(e);
}

}  // namespace pexa_upload
