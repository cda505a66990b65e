#include "upload/requests/closures.hpp"

namespace pexa_upload::engine::closures {

Build albums_page(const Provider& provider, std::int64_t job, const std::uint32_t& page, const std::uint32_t& size) {
  return [&provider, job, &page, &size](const std::string& token) {
    return provider.albums_request(token, job, page, size);
  };
}

Build album_photos_page(const Provider& provider, std::int64_t job, std::int64_t album, const std::uint32_t& page,
                        const std::uint32_t& size) {
  return [&provider, job, album, &page, &size](const std::string& token) {
    return provider.album_photos_request(token, job, album, page, size);
  };
}

Build make_album(const Provider& provider, std::int64_t job, const std::string& name) {
  return [&provider, job, &name](const std::string& token) { return provider.create_album_request(token, job, name); };
}

Build one_album(const Provider& provider, std::int64_t job, std::int64_t album) {
  return [&provider, job, album](const std::string& token) { return provider.album_request(token, job, album); };
}

Build file_under_password(const Provider& provider, std::int64_t password, const std::string& photo) {
  return [&provider, password, &photo](const std::string& token) {
    return provider.assign_photo_request(token, password, photo);
  };
}

Build photos_of_password(const Provider& provider, std::int64_t password, std::uint32_t page_size) {
  return [&provider, password, page_size](const std::string& token) {
    return provider.code_photos_request(token, password, page_size);
  };
}

Build job_status(const Provider& provider, std::int64_t job) {
  return [&provider, job](const std::string& token) { return provider.job_status_request(token, job); };
}

Build quota(const Provider& provider, std::int64_t account) {
  return [&provider, account](const std::string& token) { return provider.quota_request(token, account); };
}

Build access_codes_page(const Provider& provider, std::int64_t job, const std::uint32_t& page,
                        const std::uint32_t& size) {
  return [&provider, job, &page, &size](const std::string& token) {
    return provider.code_ids_request(token, job, page, size);
  };
}

Build one_access_code(const Provider& provider, std::int64_t password) {
  return [&provider, password](const std::string& token) { return provider.code_request(token, password); };
}

}  // namespace pexa_upload::engine::closures
