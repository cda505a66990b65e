#pragma once
// What a commit's plan delivers: each photo filed under one person, and the group photos. The
// commit routing and the upload planning read these; the commit's plan makes them.
#include <cstdint>
#include <string>

#include "core/roster/group_photo.hpp"

namespace pexa_provider {

// One photo delivered to one person. A photo delivered to several people is listed once per person.
struct Delivery {
  std::string frame;  // the photo's key
  std::int64_t subject = 0;
  // The photos of one album are put in sequence by these.
  std::string ordering_text;
  std::int64_t ordering_number = 0;
  friend bool operator==(const Delivery&, const Delivery&) = default;
};

// A group photo: filed under the group its reference names.
struct GroupDelivery {
  std::string frame;
  std::string ordering_text;
  pexa_core::roster::group_photo::GroupRef group;
  std::int64_t ordering_number = 0;
  friend bool operator==(const GroupDelivery&, const GroupDelivery&) = default;
};

}  // namespace pexa_provider
