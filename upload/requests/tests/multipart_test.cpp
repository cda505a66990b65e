#include <gtest/gtest.h>

#include "embed/ifd0.hpp"
#include "platform/file.hpp"
#include "provider/albums.hpp"
#include "session/transport.hpp"
#include "tests/standin/standin.hpp"
#include "tests/standin/uploads.hpp"
#include "upload/requests/multipart.hpp"
#include "upload/tests/crc.hpp"

namespace {

namespace mp = pexa_upload::multipart;
namespace fs = std::filesystem;
using pexa_upload::testing::crc_of;

mp::FileSource source_of(const fs::path& path, std::string_view bytes) {
  return {path, bytes.size(), crc_of(bytes), pexa_embed::ifd0::sha256_parts({bytes})};
}

mp::PhotoSource file_at(const fs::path& path) { return mp::FileSource{path, 0, 0, ""}; }

// Every piece up to the end; the error text, when one came, last.
struct Drained {
  std::vector<std::string> pieces;
  std::optional<std::string> error;
};
Drained drain(mp::FileStream s) {
  Drained d;
  while (true) {
    auto p = s.next();
    if (auto* b = std::get_if<std::string>(&p)) {
      d.pieces.push_back(*b);
    } else {
      if (auto* e = std::get_if<mp::StreamError>(&p)) d.error = e->text;
      EXPECT_TRUE(std::holds_alternative<mp::StreamEnd>(s.next()));
      return d;
    }
  }
}

class Multipart : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = *pexa_platform::create_temp_directory("multipart-"); }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(std::string name, std::string_view bytes) {
    auto path = dir_ / name;
    EXPECT_TRUE(pexa_platform::replace_file(path, bytes).ok());
    return path;
  }
  fs::path dir_;
};

const mp::UploadForm kForm{{{"type", "individual"}, {"gallery_id", "7"}}, "file", "Class 3a_IMG_1.jpg", "image/jpeg"};

TEST_F(Multipart, GoldenHeadTailAndBoundary) {
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(i * 17);
  const std::string b = mp::boundary_of(bytes);
  EXPECT_EQ(b, "pexa-00112233445566778899aabbccddeeff");
  auto r = mp::part_header(kForm, std::string("JPEG"), b);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->head,
            "--pexa-00112233445566778899aabbccddeeff\r\n"
            "Content-Disposition: form-data; name=\"type\"\r\n\r\nindividual\r\n"
            "--pexa-00112233445566778899aabbccddeeff\r\n"
            "Content-Disposition: form-data; name=\"gallery_id\"\r\n\r\n7\r\n"
            "--pexa-00112233445566778899aabbccddeeff\r\n"
            "Content-Disposition: form-data; name=\"file\"; filename=\"Class 3a_IMG_1.jpg\"\r\n"
            "Content-Type: image/jpeg\r\n\r\n");
  EXPECT_EQ(r->tail, "\r\n--pexa-00112233445566778899aabbccddeeff--\r\n");
  EXPECT_EQ(r->content_type, "multipart/form-data; boundary=pexa-00112233445566778899aabbccddeeff");
  EXPECT_EQ(mp::body_length(*r), r->head.size() + 4 + r->tail.size());
  auto fresh = mp::boundary();
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(fresh->size(), 37u);
  EXPECT_NE(*fresh, *mp::boundary());

  // Names refuse the bytes that would break a header line; values are written as they are.
  for (const std::string& bad : std::vector<std::string>{"a\"b", "a\\b", "a\rb", "a\nb", std::string("a\0b", 3)}) {
    auto named = kForm;
    named.file_name = bad;
    EXPECT_FALSE(mp::part_header(named, std::string(), b).ok());
    named = kForm;
    named.fields[0].first = bad;
    EXPECT_FALSE(mp::part_header(named, std::string(), b).ok());
    named = kForm;
    named.fields[0].second = bad;
    EXPECT_TRUE(mp::part_header(named, std::string(), b).ok());
  }
}

TEST_F(Multipart, StreamsChunksAndRefusesAChangedFile) {
  std::string photo(600'000, '\0');
  for (std::size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<char>(i * 7 + i / 251);
  const auto path = write("a.jpg", photo);
  auto record = *mp::part_header(kForm, source_of(path, photo), "pexa-x");
  auto d = drain(mp::FileStream(record));
  ASSERT_FALSE(d.error) << *d.error;
  ASSERT_EQ(d.pieces.size(), 5u);  // head, 256 KiB, 256 KiB, the rest, tail
  EXPECT_EQ(d.pieces[1].size(), mp::kChunk);
  EXPECT_EQ(d.pieces[1] + d.pieces[2] + d.pieces[3], photo);
  EXPECT_EQ(d.pieces.back(), record.tail);

  // In memory: the same chunking; an empty source is head then tail.
  auto mem = drain(mp::FileStream(*mp::part_header(kForm, photo, "pexa-x")));
  EXPECT_EQ(mem.pieces.size(), 5u);
  auto empty = drain(mp::FileStream(*mp::part_header(kForm, std::string(), "pexa-x")));
  EXPECT_EQ(empty.pieces, (std::vector<std::string>{record.head, record.tail}));

  struct Case {
    const char* what;
    std::string on_disk;
    std::size_t pieces_before_error;
  };
  std::string changed = photo;
  changed[5] ^= 1;
  const Case cases[] = {
      {"grown", photo + "x", 3},  // fails at the read that would pass the size
      {"shrunk", photo.substr(0, photo.size() - 1), 4},
      {"changed bytes", changed, 4},
  };
  for (const auto& c : cases) {
    write("a.jpg", c.on_disk);
    auto got = drain(mp::FileStream(*mp::part_header(kForm, source_of(path, photo), "pexa-x")));
    EXPECT_EQ(got.error, std::string(mp::kFileChanged)) << c.what;
    EXPECT_EQ(got.pieces.size(), c.pieces_before_error) << c.what;
    for (const auto& p : got.pieces) EXPECT_NE(p, record.tail) << c.what;
  }
  auto missing = drain(mp::FileStream(*mp::part_header(kForm, source_of(dir_ / "none.jpg", photo), "pexa-x")));
  EXPECT_TRUE(missing.pieces.empty());
  EXPECT_TRUE(missing.error.has_value());
}

TEST_F(Multipart, PhotoFormat) {
  struct Case {
    std::string bytes;
    mp::PhotoFormat want;
  };
  const Case cases[] = {{"\xFF\xD8", mp::PhotoFormat::Unknown},
                        {"\xFF\xD8\xFF\xE0", mp::PhotoFormat::Jpeg},
                        {"\xFF\xD8\xFF", mp::PhotoFormat::Jpeg},
                        {std::string("\x89PNG\r\n\x1A", 7), mp::PhotoFormat::Unknown},
                        {std::string("\x89PNG\r\n\x1A\n", 8), mp::PhotoFormat::Png},
                        {"GIF89a..", mp::PhotoFormat::Unknown}};
  for (const auto& c : cases) EXPECT_EQ(mp::photo_format(c.bytes), c.want);
  EXPECT_EQ(mp::photo_format(file_at(write("p.png", std::string("\x89PNG\r\n\x1A\n", 8) + "rest"))),
            mp::PhotoFormat::Png);
  EXPECT_EQ(mp::photo_format(file_at(write("j.jpg", "\xFF\xD8\xFF"))), mp::PhotoFormat::Unknown);
  EXPECT_EQ(mp::photo_format(file_at(dir_ / "none")), mp::PhotoFormat::Unknown);

}

TEST_F(Multipart, PostedToTheStandIn) {
  pexa_standin::Standin standin;
  pexa_standin::Uploads uploads(standin, "/v4");
  auto transport = pexa_session::transport::Transport::make("pexa-test");
  ASSERT_TRUE(transport.ok());
  pexa_provider::MultipartRequest request{standin.url("/v4"), {{"Authorization", "Bearer t"}},
                                          kForm.fields, "file", kForm.file_name, "image/jpeg"};
  std::string photo(300'000, 'p');
  photo[0] = '\xFF';
  const auto path = write("a.jpg", photo);
  std::vector<std::uint64_t> handed;  // told as each piece of the body went
  auto sent = mp::post_photo(transport->transfers, request, source_of(path, photo),
                             [&handed](std::uint64_t bytes) { handed.push_back(bytes); });
  ASSERT_TRUE(sent.ok());
  // Head, two pieces of the photo, tail: the count moves while the body goes.
  ASSERT_EQ(handed.size(), 4u);
  EXPECT_LT(handed[1], photo.size());
  EXPECT_TRUE(std::is_sorted(handed.begin(), handed.end()));
  EXPECT_GT(handed.back(), photo.size());
  EXPECT_FALSE(sent->failure.has_value());
  EXPECT_EQ(sent->status, 201);
  auto stored = uploads.stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, "Class 3a_IMG_1.jpg");
  EXPECT_EQ(stored[0].size, photo.size());
  EXPECT_EQ(stored[0].crc, crc_of(photo));
  EXPECT_EQ(stored[0].fields.at("gallery_id"), "7");
  EXPECT_EQ(*pexa_provider::gotphoto::parse_uploaded_photo(pexa_session::transport::read_reply(*sent)),
            stored[0].id);

  // A file that grew since its digest: the request is aborted and the platform stores nothing.
  write("a.jpg", photo + std::string(300'000, 'q'));
  auto aborted = mp::post_photo(transport->transfers, request, source_of(path, photo));
  ASSERT_TRUE(aborted.ok());
  EXPECT_EQ(aborted->failure, pexa_session::transport::Failure::Broken);
  EXPECT_EQ(aborted->body_error, std::string(mp::kFileChanged));
  EXPECT_EQ(uploads.stored().size(), 1u);
  EXPECT_EQ(standin.count("POST", "/v4"), 1u);

  auto unsafe = request;
  unsafe.file_name = "a\"b.jpg";
  EXPECT_EQ(mp::post_photo(transport->transfers, unsafe, std::string("x")).error(), mp::NotSent::UnsafeName);
}

}  // namespace
