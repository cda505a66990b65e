#include "desktop/runtime.hpp"

#include <algorithm>
#include <thread>

namespace pexa_desktop {

namespace {

unsigned cores() { return std::max(2u, std::thread::hardware_concurrency()); }

}  // namespace

Runtime::Runtime(unsigned workers, unsigned blocking)
    : workers_(workers ? workers : std::min(cores(), 8u)), blocking_(blocking ? blocking : std::max(4u, cores())) {}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  workers_.stop();
  blocking_.stop();
  workers_.join();
  blocking_.join();
}

}  // namespace pexa_desktop
