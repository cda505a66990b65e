#include "upload/albums/album_making.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <memory>

#include "provider/upload.hpp"
#include "upload/requests/closures.hpp"
#include "upload/requests/paging.hpp"

namespace pexa_upload::engine {

namespace {

using pexa_core::err;
using pexa_provider::ErrorKind;
using pexa_provider::ProviderError;

constexpr std::uint32_t kAlbumPhotosPage = 100;
constexpr std::uint32_t kAlbumPhotoWalks = 4;  // the first walk and 3 more

// How many of an album's pages are out at once while it is walked.
constexpr std::uint32_t kPagesAhead = 4;

using PageReply = pexa_core::Result<ProviderReply, Halt>;
struct PageRead {
  std::uint32_t page = 0;
  PageReply reply = ProviderReply{};
};
using PageChannel = asio::experimental::concurrent_channel<void(asio::error_code, PageRead)>;

// The last page a walk asks for while the album holds the total its first page reported: the
// page after its last rows (which comes back empty), or the page at which the walk is refused.
std::uint32_t walk_end(std::uint64_t total, std::uint32_t limit) {
  const std::uint64_t pages = total / limit + (total % limit != 0);
  return static_cast<std::uint32_t>(
      std::min<std::uint64_t>(pages + 1, pexa_provider::upload::album_page_ceiling(total, limit)));
}

asio::awaitable<void> read_page(AlbumContext ctx, std::int64_t album, std::uint32_t page, std::uint32_t limit,
                                std::shared_ptr<PageChannel> out) {
  const Build build = closures::album_photos_page(ctx.provider, ctx.job.id, album, page, limit);
  auto call = ctx.requests.call_provider(build);
  // Named: GCC 12 can destroy a temporary of a co_await expression twice.
  PageReply reply = co_await std::move(call);
  PageRead read{page, std::move(reply)};
  auto handing = out->async_send(asio::error_code{}, std::move(read), asio::use_awaitable);
  co_await std::move(handing);
}

icu::UnicodeString unicode(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}
std::string utf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool blank(std::string_view name) {
  const icu::UnicodeString u = unicode(name);
  for (int32_t i = 0; i < u.length();) {
    const UChar32 c = u.char32At(i);
    if (!u_isUWhiteSpace(c)) return false;
    i += U16_LENGTH(c);
  }
  return true;
}

bool worth_retrying(ErrorKind k) {
  return k == ErrorKind::RateLimited || k == ErrorKind::ServerError || k == ErrorKind::UnreadableBody ||
         k == ErrorKind::NoStatus;
}

}  // namespace

std::string lower_key(std::string_view name) { return utf8(unicode(name).toLower(icu::Locale::getRoot())); }

std::string album_key(std::string_view name) {
  icu::UnicodeString u = unicode(name);
  u.findAndReplace(u"/", u"-");
  u.findAndReplace(u"\\", u"-");
  if (u.countChar32() > 120) u.truncate(u.moveIndex32(0, 120));
  return utf8(u.toLower(icu::Locale::getRoot()));
}

bool AlbumBook::lookup_by_id(std::int64_t album) const {
  std::lock_guard hold(lock);
  if (seen.contains(album)) return true;
  auto made = made_at.find(album);
  return made != made_at.end() && (!listing_started || made->second >= *listing_started);
}

void AlbumBook::take_listing(const std::vector<pexa_provider::AlbumRow>& rows, std::int64_t started) {
  std::lock_guard hold(lock);
  listing_started = started;
  seen.clear();
  gone.clear();
  for (const auto& r : rows) {
    names[r.id] = r.name;
    if (r.job_wide) for_everyone.insert(r.id);
    else for_everyone.erase(r.id);
    seen.insert(r.id);
  }
}

asio::awaitable<pexa_core::Result<std::vector<pexa_provider::AlbumRow>, Halt>> list_albums(AlbumContext ctx) {
  const std::int64_t started = ctx.requests.clock().monotonic_ms();
  auto walking = walk_pages(
      ctx.requests, pexa_provider::AlbumsPull::of(ctx.job),
      [&](const std::uint32_t& page, const std::uint32_t& size) {
        return closures::albums_page(ctx.provider, ctx.job.id, page, size);
      },
      [&](pexa_provider::AlbumsPull p, const ProviderReply& reply) {
        return pexa_provider::upload::next_albums_page(std::move(p), ctx.provider, reply);
      });
  auto pull = co_await std::move(walking);
  if (!pull) co_return err(std::move(pull).error());
  auto rows = pexa_provider::upload::plan_albums(std::move(pull).value());
  ctx.book.take_listing(rows, started);
  co_return rows;
}

asio::awaitable<pexa_core::Result<std::optional<std::vector<pexa_provider::PhotoRow>>, Halt>> list_album_photos(
    AlbumContext ctx, std::int64_t album, bool own, WalkMarks marks) {
  using Rows = std::optional<std::vector<pexa_provider::PhotoRow>>;
  auto executor = co_await asio::this_coro::executor;
  for (std::uint32_t walks = 0; walks < kAlbumPhotoWalks;) {
    const std::uint64_t mark = marks.mark ? marks.mark() : 0;
    auto pull = pexa_provider::AlbumPhotosPull::of(ctx.job, album);
    pull.limit = kAlbumPhotosPage;
    // The pages are stepped in order; once the first page has told the album's total, the pages
    // after the one being stepped that the walk goes to while the total holds are asked for
    // ahead of it, a few at once. Every page asked is in before the walk answers.
    auto pages = std::make_shared<PageChannel>(executor, kPagesAhead);
    std::map<std::uint32_t, PageReply> arrived;
    std::uint32_t asked = 0, out = 0;
    auto ask = [&](std::uint32_t page) {
      asked = page;
      ++out;
      asio::co_spawn(executor, read_page(ctx, album, page, pull.limit, pages), asio::detached);
    };
    std::optional<pexa_core::Result<Rows, Halt>> answer;
    while (!pull.finished) {
      if (asked < pull.page) ask(pull.page);
      if (pull.total) {
        const std::uint32_t last = walk_end(*pull.total, pull.limit);
        while (asked < last && asked < pull.page + kPagesAhead - 1 && out < kPagesAhead) ask(asked + 1);
      }
      while (!arrived.contains(pull.page)) {
        auto receiving = pages->async_receive(asio::use_awaitable);
        PageRead read = co_await std::move(receiving);
        --out;
        arrived.insert_or_assign(read.page, std::move(read.reply));
      }
      auto reply = std::move(arrived.at(pull.page));
      arrived.erase(pull.page);
      if (!reply) {
        answer.emplace(err(std::move(reply).error()));
        break;
      }
      auto next = pexa_provider::upload::next_album_photos_page(std::move(pull), ctx.provider, *reply);
      if (!next && next.error().kind == ErrorKind::NotFound) {
        if (own) answer.emplace(err(Halt(Halt::AlbumMissing{})));
        else answer.emplace(Rows{});
        break;
      }
      if (!next) {
        answer.emplace(err(Halt(JobStop(JobStop::Refused{next.error()}))));
        break;
      }
      pull = std::move(next).value();
    }
    while (out > 0) {
      auto receiving = pages->async_receive(asio::use_awaitable);
      co_await std::move(receiving);
      --out;
    }
    if (answer) co_return std::move(*answer);
    auto read = pexa_provider::upload::plan_photos(std::move(pull));
    if (auto* settled = std::get_if<pexa_provider::PhotosSettled>(&read)) co_return Rows{std::move(settled->photos)};
    // A walk during which the run's own photo may have landed does not count.
    if (!marks.ended_since || !marks.ended_since(mark)) ++walks;
  }
  co_return err(Halt(JobStop(JobStop::AlbumWillNotList{album})));
}

asio::awaitable<pexa_core::Result<AlbumRead, Halt>> read_album(AlbumContext ctx, std::int64_t album) {
  {
    std::lock_guard hold(ctx.book.lock);
    if (ctx.book.gone.contains(album)) co_return AlbumRead{AlbumGone{}};
  }
  Build build = closures::one_album(ctx.provider, ctx.job.id, album);
  auto call = ctx.requests.call_provider(build);
  auto reply = co_await std::move(call);
  if (!reply) co_return err(std::move(reply).error());
  auto row = ctx.provider.parse_album(*reply);
  std::lock_guard hold(ctx.book.lock);
  if (!row && row.error().kind == ErrorKind::NotFound) {
    ctx.book.gone.insert(album);
    co_return AlbumRead{AlbumGone{}};
  }
  if (!row) co_return err(Halt(JobStop(JobStop::Refused{row.error()})));
  ctx.book.names[row->id] = row->name;
  if (row->job_wide) ctx.book.for_everyone.insert(row->id);
  else ctx.book.for_everyone.erase(row->id);
  ctx.book.seen.insert(row->id);
  co_return AlbumRead{*row};
}

asio::awaitable<pexa_core::Result<std::map<std::string, std::int64_t>, Halt>> album_ids_by_name(
    AlbumContext ctx, std::set<std::int64_t> ledger_albums) {
  auto listing = list_albums(ctx);
  auto listed = co_await std::move(listing);
  if (!listed) co_return err(std::move(listed).error());
  std::map<std::string, std::int64_t> out;
  std::set<std::int64_t> ids;
  for (const auto& r : *listed) {
    out.emplace(album_key(r.name), r.id);
    ids.insert(r.id);
  }
  for (std::int64_t id : ledger_albums) {
    if (ids.contains(id)) continue;
    auto reading = read_album(ctx, id);
    auto read = co_await std::move(reading);
    if (!read) {
      if (std::holds_alternative<JobStop>(read.error().arm)) continue;  // that one album's refusal
      co_return err(std::move(read).error());
    }
    if (const auto* row = std::get_if<pexa_provider::AlbumRow>(&*read)) out.emplace(album_key(row->name), row->id);
  }
  co_return out;
}

std::optional<JobStop> check_album_for_everyone(const AlbumBook& book,
                                                const std::vector<pexa_provider::PlannedFrame>& frames,
                                                const std::string& one_album, const std::string& key,
                                                std::int64_t album) {
  // Only an album for everyone refuses anything: the frames are looked through (each album name
  // lower-cased, some millions at a season's size over every album of the job) only for one.
  {
    std::lock_guard hold(book.lock);
    if (!book.for_everyone.contains(album)) return std::nullopt;
  }
  for (const auto& f : frames) {
    if (f.kind == pexa_provider::FrameKind::Group || lower_key(f.album.value_or(one_album)) != key) continue;
    std::lock_guard hold(book.lock);
    auto name = book.names.find(album);
    return JobStop(JobStop::IntoAlbumForEveryone{{name != book.names.end() ? name->second : key}});
  }
  return std::nullopt;
}

asio::awaitable<pexa_core::Result<std::int64_t, Halt>> make_album(AlbumContext ctx,
                                                                  const std::vector<pexa_provider::PlannedFrame>& frames,
                                                                  const std::string& one_album, std::string name,
                                                                  std::set<std::int64_t> ledger_albums) {
  if (blank(name)) co_return err(Halt(JobStop(JobStop::AlbumNotMade{ProviderError{ErrorKind::UnexpectedStatus, 422}})));
  std::uint32_t attempts = 0;
  while (true) {
    Build build = closures::make_album(ctx.provider, ctx.job.id, name);
    auto call = ctx.requests.send_request(build);
    auto reply = co_await std::move(call);
    if (!reply) co_return err(std::move(reply).error());
    auto made = ctx.provider.parse_created_album(*reply);
    if (made) {
      const std::int64_t now = ctx.requests.clock().monotonic_ms();
      std::lock_guard hold(ctx.book.lock);
      ctx.book.names[*made] = name;
      ctx.book.listing_cache[*made] = {{}, now};
      ctx.book.settled_at[*made] = now;
      ctx.book.made_at[*made] = now;
      co_return *made;
    }
    const ProviderError refusal = made.error();
    if (!worth_retrying(refusal.kind)) co_return err(Halt(JobStop(JobStop::AlbumNotMade{refusal})));
    if (++attempts > kPlatformRetries) {
      if (reply->status == 0) co_return err(Halt(QueueStop(QueueStop::Unreachable{})));
      co_return err(Halt(JobStop(JobStop::Faulted{reply->status})));
    }
    auto pause = ctx.requests.sleep_until(backoff_ms(ctx.requests.timing(), attempts));
    if (auto stop = co_await std::move(pause)) co_return err(std::move(*stop));
    auto lookup = album_ids_by_name(ctx, ledger_albums);
    auto ids = co_await std::move(lookup);
    if (!ids) co_return err(std::move(ids).error());
    const std::string key = album_key(name);
    auto found = ids->find(key);
    if (found == ids->end()) continue;
    if (auto refused = check_album_for_everyone(ctx.book, frames, one_album, lower_key(name), found->second))
      co_return err(Halt(std::move(*refused)));
    co_return found->second;
  }
}

}  // namespace pexa_upload::engine
