#include "upload/requests/multipart.hpp"

#include <zlib.h>

#include "embed/ifd0.hpp"
#include "platform/random.hpp"

namespace pexa_upload::multipart {

namespace {

using pexa_core::err;

bool safe_name(std::string_view name) { return name.find_first_of(std::string_view("\0\n\r\"\\", 5)) == std::string_view::npos; }

PhotoFormat format_of(std::string_view b) {
  if (b.size() >= 8 && b.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8)) return PhotoFormat::Png;
  if (b.size() >= 3 && b.substr(0, 3) == "\xFF\xD8\xFF") return PhotoFormat::Jpeg;
  return PhotoFormat::Unknown;
}

}  // namespace

struct FileStream::Hashing {
  pexa_embed::ifd0::Sha256 sha;
};

std::string boundary_of(const std::array<std::uint8_t, 16>& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "pexa-";
  for (auto b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  }
  return out;
}

pexa_platform::Io<std::string> boundary() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto s = pexa_platform::random_bytes(bytes); !s) return err(s.error());
  return boundary_of(bytes);
}

pexa_core::Result<MultipartRecord, UnsafeName> part_header(const UploadForm& form, PhotoSource source,
                                                           std::string_view b) {
  if (!safe_name(form.file_field) || !safe_name(form.file_name)) return err(UnsafeName{});
  MultipartRecord r;
  const std::string open = "--" + std::string(b) + "\r\n";
  for (const auto& [name, value] : form.fields) {
    if (!safe_name(name)) return err(UnsafeName{});
    r.head += open + "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
  }
  r.head += open + "Content-Disposition: form-data; name=\"" + form.file_field + "\"; filename=\"" + form.file_name +
            "\"\r\nContent-Type: " + form.content_type + "\r\n\r\n";
  r.tail = "\r\n--" + std::string(b) + "--\r\n";
  r.content_type = "multipart/form-data; boundary=" + std::string(b);
  r.source = std::move(source);
  return r;
}

std::uint64_t body_length(const MultipartRecord& r) {
  const std::uint64_t photo = std::holds_alternative<std::string>(r.source) ? std::get<std::string>(r.source).size()
                                                                            : std::get<FileSource>(r.source).size;
  return r.head.size() + photo + r.tail.size();
}

FileStream::FileStream(MultipartRecord record) : record_(std::move(record)) {}

Piece FileStream::fail(std::string text) {
  state_ = State::Finished;
  file_ = pexa_platform::File();
  return StreamError{std::move(text)};
}

Piece FileStream::next() {
  switch (state_) {
    case State::Start: {
      if (const auto* file = std::get_if<FileSource>(&record_.source)) {
        auto opened = pexa_platform::File::open(file->path, pexa_platform::File::Mode::ReadRegular);
        if (!opened) return fail(opened.error().message());
        file_ = std::move(opened).value();
        crc_ = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
        hashing_ = std::make_shared<Hashing>();
        state_ = State::File;
      } else {
        state_ = State::Memory;
      }
      record_.content_type.clear();
      position_ = 0;
      return std::move(record_.head);
    }
    case State::Memory: {
      const auto& bytes = std::get<std::string>(record_.source);
      if (position_ < bytes.size()) {
        const std::size_t n = std::min<std::uint64_t>(kChunk, bytes.size() - position_);
        std::string piece = bytes.substr(position_, n);
        position_ += n;
        return piece;
      }
      state_ = State::Finished;
      return std::move(record_.tail);
    }
    case State::File: {
      const auto& want = std::get<FileSource>(record_.source);
      auto read = file_.read_at(position_, kChunk);
      if (!read) return fail(read.error().message());
      if (!read->empty()) {
        if (position_ + read->size() > want.size) return fail(std::string(kFileChanged));
        crc_ = static_cast<std::uint32_t>(
            crc32_z(crc_, reinterpret_cast<const Bytef*>(read->data()), read->size()));
        hashing_->sha.update(*read);
        position_ += read->size();
        return std::move(read).value();
      }
      if (position_ != want.size || crc_ != want.crc || hashing_->sha.hex() != want.sha256)
        return fail(std::string(kFileChanged));
      state_ = State::Finished;
      file_ = pexa_platform::File();
      return std::move(record_.tail);
    }
    case State::Finished: break;
  }
  return StreamEnd{};
}

pexa_session::transport::StreamedBody streamed_body(MultipartRecord record, Handed handed) {
  namespace t = pexa_session::transport;
  t::StreamedBody body;
  body.length = body_length(record);
  auto stream = std::make_shared<FileStream>(std::move(record));
  auto gone = std::make_shared<std::uint64_t>(0);
  body.next = [stream, gone, handed = std::move(handed)]() {
    Piece piece = stream->next();
    t::BodyPiece out;
    if (auto* bytes = std::get_if<std::string>(&piece)) {
      *gone += bytes->size();
      if (handed) handed(*gone);
      out.bytes = std::move(*bytes);
    } else if (auto* e = std::get_if<StreamError>(&piece)) out.error = std::move(e->text);
    else out.end = true;
    return out;
  };
  return body;
}

pexa_core::Result<pexa_session::transport::Outcome, NotSent> post_photo(const pexa_session::transport::Client& client,
                                                                        const pexa_provider::MultipartRequest& request,
                                                                        PhotoSource source, Handed handed) {
  auto token = boundary();
  if (!token) return err(NotSent::NoRandom);
  UploadForm form{request.text_parts, request.file_field, request.file_name, request.content_type};
  auto record = part_header(form, std::move(source), *token);
  if (!record) return err(NotSent::UnsafeName);
  pexa_provider::ProviderRequest post{request.url, request.headers, std::nullopt, pexa_provider::Method::Post};
  post.headers.emplace_back("Content-Type", record->content_type);
  auto body = streamed_body(std::move(record).value(), std::move(handed));
  return pexa_session::transport::exchange_streamed(client, post, body);
}

PhotoFormat photo_format(const PhotoSource& source) {
  if (const auto* bytes = std::get_if<std::string>(&source)) return format_of(*bytes);
  auto file = pexa_platform::File::open(std::get<FileSource>(source).path, pexa_platform::File::Mode::ReadRegular);
  if (!file) return PhotoFormat::Unknown;
  auto first = file->read_at(0, 8);
  if (!first || first->size() < 8) return PhotoFormat::Unknown;
  return format_of(*first);
}

}  // namespace pexa_upload::multipart
