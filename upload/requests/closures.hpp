#pragma once
// The run's request closures: each captures what one platform request needs and builds that
// request anew for every attempt with the attempt's token. A pager's page and size are captured
// by reference, so a retried page asks for the pager's current page. They hold no lock, keep no
// state and never fail.
#include <cstdint>
#include <string>

#include "provider/provider.hpp"
#include "upload/requests/requests.hpp"

namespace pexa_upload::engine::closures {

using pexa_provider::Provider;

Build albums_page(const Provider& provider, std::int64_t job, const std::uint32_t& page, const std::uint32_t& size);
Build album_photos_page(const Provider& provider, std::int64_t job, std::int64_t album, const std::uint32_t& page,
                        const std::uint32_t& size);
Build make_album(const Provider& provider, std::int64_t job, const std::string& name);
Build one_album(const Provider& provider, std::int64_t job, std::int64_t album);
Build file_under_password(const Provider& provider, std::int64_t password, const std::string& photo);
Build photos_of_password(const Provider& provider, std::int64_t password, std::uint32_t page_size);
Build job_status(const Provider& provider, std::int64_t job);
Build quota(const Provider& provider, std::int64_t account);
Build access_codes_page(const Provider& provider, std::int64_t job, const std::uint32_t& page,
                        const std::uint32_t& size);
Build one_access_code(const Provider& provider, std::int64_t password);

}  // namespace pexa_upload::engine::closures
