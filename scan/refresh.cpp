#include "scan/refresh.hpp"

#include <atomic>
#include <future>
#include <map>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <optional>
#include <set>
#include <string_view>
#include <vector>
#include <utility>

#include "core/crypto.hpp"
#include "core/text.hpp"
#include "photo/file_stamp.hpp"
#include "platform/file.hpp"
#include "platform/file_identity.hpp"
#include "scan/files.hpp"
#include "scan/let_go.hpp"
#include "scan/paths.hpp"
#include "scan/spread.hpp"
#include "scan/walk.hpp"
#include "store/scan/calibration_inputs.hpp"
#include "store/scan/decisions.hpp"
#include "store/scan/hidden.hpp"
#include "store/scan/photo_index.hpp"

namespace pexa_scan::sources {

namespace fs = std::filesystem;
using pexa_core::err;
using pexa_photo::file_stamp::PathLess;

namespace {

// `source_key` with the base folder's components already split, as the refresh splits them once for
// all its files.
std::string source_key_below(std::span<const std::string_view> b, const fs::path& path) {
  const auto p = paths::components(path);
  if (p.size() > b.size() && std::equal(b.begin(), b.end(), p.begin())) {
    std::string key;
    for (std::size_t i = b.size(); i < p.size(); ++i) {
      if (!key.empty()) key += '/';
      paths::append_display_text(key, p[i]);
    }
    return key;
  }
  const std::string text = paths::display_text(path);
  const auto digest = pexa_core::crypto::sha256(text);
  const std::string_view parent = p.size() >= 2 && p[p.size() - 2] != "/" ? p[p.size() - 2] : std::string_view();
  const std::string_view name = p.empty() || p.back() == "/" ? std::string_view() : p.back();
  std::string key = "@";
  key += pexa_core::text::hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  key += '/';
  paths::append_display_text(key, parent);
  key += '/';
  paths::append_display_text(key, name);
  return key;
}

}  // namespace

std::string source_key(const fs::path& base, const fs::path& path) {
  const auto b = paths::components(base);
  return source_key_below(b, path);
}

std::optional<std::string> other_owner(const std::string& photo, const std::set<std::string>& owners) {
  for (const auto& o : owners)
    if (o != photo) return o;
  return std::nullopt;
}

namespace {

// Whether the name the system gave the file a path opened to is that path, spelled as it is. The
// system's name is absolute and in its plain form, so a path spelled as it is names itself without
// being made absolute and plain first.
bool names_itself(const fs::path& path, const fs::path& name) {
  if (name.native() == path.native()) return true;
  std::error_code ec;
  return name.native() == fs::absolute(path, ec).lexically_normal().native();
}

// What a read that also took the file's name says of its path: the name it took, or, where it
// took none, a look of its own.
bool read_names_itself(const fs::path& path, const std::optional<fs::path>& name) {
  return name ? names_itself(path, *name) : resolves_to_itself(path);
}

}  // namespace

bool resolves_to_itself(const fs::path& path) {
  // A path that opens is answered by the system's own name for what it opened, in one look-up;
  // resolving it again component by component looks up each folder on the way once more.
  if (const auto opened = pexa_platform::opened_name(path)) return names_itself(path, *opened);
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  // A file gone since it was listed names nothing else: reading it is what fails.
  if (ec) return ec == std::errc::no_such_file_or_directory;
  return names_itself(path, real);
}

namespace {

bool under_root(const fs::path& path, const fs::path& root) { return paths::under(path, root); }

bool same_identity(const pexa_core::photo::UnixStamp& a, const pexa_core::photo::UnixStamp& b) {
  return pexa_core::photo::FileStamp{a} == pexa_core::photo::FileStamp{b};
}


bool same_stamp(const std::optional<pexa_core::photo::FileStamp>& a, const std::optional<pexa_core::photo::FileStamp>& b) {
  return a && b && *a == *b;
}

}  // namespace

Settled settle_walked(const fs::path& path, const walk::WalkedFile& file) {
  Settled out;
  if (file.stamp && file.steady)
    if (const auto identity = pexa_platform::direct_identity(path); identity && same_identity(*identity, *file.steady)) {
      out.fresh = file.stamp;
      out.direct = true;
      out.steady = file.steady;
      return out;
    }
  // A stamped file that opens gives its fresh stamp and its name from that one open.
  if (file.stamp)
    if (auto read = pexa_photo::file_stamp::sha256_file_named(path)) {
      out.fresh = std::move(read->stamp);
      out.direct = read_names_itself(path, read->name);
      // Only a path that named its file directly may be answered later by a look at its identity.
      if (out.direct && read->name) out.steady = read->steady;
      return out;
    }
  out.direct = resolves_to_itself(path);
  if (!file.stamp) return out;
  std::error_code ec;
  (void)fs::status(path, ec);
  if (!ec) out.fresh = pexa_photo::file_stamp::sha256_file(path);
  return out;
}

Refreshed refresh_catalog(Catalog& catalog, const fs::path& scan_dir, const ledgers::Ledgers& ledgers,
                          const std::function<bool()>& go_on) {
  using Fail = std::variant<Stopped, std::string>;
  const auto failed = [](std::string text) { return err(Fail(std::move(text))); };
  const auto stopped = [] { return err(Fail(Stopped{})); };

  const auto record = pexa_store::scan::read_scan_file(scan_dir);
  if (!record) return failed("no scan");
  // The upload record's frames (a read of the whole record, the longest of the job's records) are
  // read on a thread of their own beside the ledger's rows and the walk, which they need nothing
  // of; they are taken where they are needed, in the same order of failures as before.
  auto frames_ahead = std::async(std::launch::async, [&ledgers, &scan_dir] { return ledgers.upload_frames(scan_dir); });
  // The digest owners, the inverse of the catalog's equivalents (which nothing changes before the
  // files are settled), an entry for every digest of every photo: made on a thread of their own
  // beside the walks.
  auto owners_ahead = std::async(std::launch::async, [&equivalents = std::as_const(catalog.equivalents)] {
    std::unordered_map<std::string, std::set<std::string>> owners;
    owners.reserve(equivalents.size());
    for (const auto& [photo, digests] : equivalents)
      for (const auto& d : digests) owners[d].insert(photo);
    return owners;
  });
  auto versions = pexa_photo::file_stamp::read_source_versions(scan_dir);
  // The ledger's latest rows where its reading holds them: a scan after another in the process
  // finds them made, neither read nor copied again.
  auto held = ledgers::held_rows_by_photo(ledgers, scan_dir);
  if (!held) return failed(held.error());
  std::shared_ptr<const ledgers::LatestRowRefs> ledger = std::move(held).value();
  // The ledger rows by each path's key, made on a thread of their own beside the walks: the walked
  // files are found among them by the keys worked out for them, not by an ordered search that walks
  // both paths at every step.
  struct LedgerByKey {
    std::vector<std::string> keys;  // each row's path key, in the rows' order
    pexa_photo::file_stamp::ByPathKey<const pexa_photo::file_stamp::LedgerRow*> rows;
  };
  auto ledger_ahead = std::async(std::launch::async, [&rows = std::as_const(*ledger)] {
    LedgerByKey out;
    out.keys.reserve(rows.size());
    out.rows.reserve(rows.size());
    for (const auto& [path, row] : rows) {
      out.keys.push_back(pexa_photo::file_stamp::path_key(path));
      out.rows.try_emplace(out.keys.back(), row);
    }
    return out;
  });

  // The photos two sources or more name, as the catalog stood before the walk. Most sources name
  // the photo of their own key; only those that name another are counted, each photo they name
  // with the source under its own key where that one names it too.
  std::set<std::string> copied;
  {
    std::map<std::string_view, unsigned> naming_others;
    for (const auto& [key, s] : catalog.sources)
      if (s.photo != key) ++naming_others[s.photo];
    for (const auto& [photo, n] : naming_others) {
      const auto own = catalog.sources.find(std::string(photo));
      if (n + unsigned(own != catalog.sources.end() && own->second.photo == photo) >= 2) copied.emplace(photo);
    }
  }

  Listing listing;
  std::map<fs::path, walk::WalkedFile, PathLess> found;
  std::vector<fs::path> clean;
  bool walked = false;
  // The written form the ledger recorded, for a temporary left where its photo should be.
  const pexa_embed::WrittenForm written = [&ledger](const fs::path& photo) -> std::optional<pexa_core::Digest> {
    const auto row = ledger->find(photo);
    if (row == ledger->end()) return std::nullopt;
    return row->second->after.sha256;
  };
  std::set<fs::path, PathLess> recovered, missing, sharing;
  // Roots that share no folder are walked side by side, each on a thread of its own, and what each
  // found is taken below in the order of the roots, as though walked one after another (the first
  // root to list a file keeps it, a stop ends the refresh at the root it came before). Roots one of
  // which reaches into another are walked one after another: each walk sweeps the leftovers of the
  // folders it lists, and two sweeps of one folder would meet on the same files. The walks ahead
  // are waited for wherever the refresh ends.
  const auto& roots = catalog.roots;
  bool apart = roots.size() > 1;
  for (std::size_t i = 0; apart && i < roots.size(); ++i)
    for (std::size_t j = i + 1; apart && j < roots.size(); ++j) apart = !paths::share_a_folder(roots[i], roots[j]);
  std::vector<std::future<pexa_core::Result<walk::Walk, walk::WalkError>>> walks_ahead;
  if (apart)
    for (const auto& root : roots)
      walks_ahead.push_back(std::async(std::launch::async, [&go_on, &written, &root] { return walk::walk_folder(root, go_on, written); }));
  for (std::size_t r = 0; r < roots.size(); ++r) {
    const auto& root = roots[r];
    if (!go_on()) return stopped();
    auto w = apart ? walks_ahead[r].get() : walk::walk_folder(root, go_on, written);
    if (!w) {
      if (w.error().kind == walk::WalkError::Kind::Stopped && !go_on()) return stopped();
      ++listing.unreadable_dirs;
      continue;
    }
    walked = true;
    recovered.insert(w->leftovers.recovered.begin(), w->leftovers.recovered.end());
    missing.insert(w->leftovers.missing.begin(), w->leftovers.missing.end());
    sharing.insert(w->leftovers.sharing.begin(), w->leftovers.sharing.end());
    if (w->unreadable_dirs == 0) clean.push_back(root);
    listing.skipped_backups += w->skipped_backups;
    listing.skipped_other += w->skipped_other;
    listing.unreadable_dirs += w->unreadable_dirs;
    // The path is the key; the first root to list a file keeps it. A walk answers its files in
    // the order of their text below the root, which is mostly the order of their paths: each is
    // offered at the end first, where it belongs unless the two orders part there.
    for (auto& f : w->files) {
      fs::path path = std::move(f.path);
      found.try_emplace(found.end(), std::move(path), std::move(f));
    }
  }

  // The fresh stamp that settles each walked file (its identity looked at where the walk's read
  // stood for its content, else its bytes digested a second time) and whether its path still names
  // it directly, begun on a few threads while this one reads the job's records
  // and orders the files: they need only the walk's files, which stay as they are until the files
  // are settled one by one.
  std::vector<decltype(found)::const_iterator> walked_files;
  walked_files.reserve(found.size());
  for (auto it = found.cbegin(); it != found.cend(); ++it) walked_files.push_back(it);
  std::vector<std::optional<pexa_core::photo::FileStamp>> fresh(walked_files.size());
  std::vector<char> direct(walked_files.size(), 0);
  std::vector<std::optional<pexa_core::photo::UnixStamp>> steady(walked_files.size());
  SpreadAhead reading_again(walked_files.size(), [&](std::size_t i) {
    const auto& [path, file] = *walked_files[i];
    auto settled = settle_walked(path, file);
    fresh[i] = std::move(settled.fresh);
    direct[i] = settled.direct;
    steady[i] = settled.steady;
  });

  // Each walked file's path key, in the walk's order: the files are looked up by it below, as
  // PathLess would find them, without walking both paths at every step of an ordered search.
  std::vector<std::string> walked_keys;
  walked_keys.reserve(walked_files.size());
  for (const auto& it : walked_files) walked_keys.push_back(pexa_photo::file_stamp::path_key(it->first));
  std::unordered_set<std::string_view> found_keys(walked_keys.begin(), walked_keys.end());
  const auto was_found = [&found_keys](const fs::path& path) {
    return found_keys.contains(pexa_photo::file_stamp::path_key(path));
  };
  auto index = pexa_store::scan::read_photos_kept(scan_dir);
  if (!index) return failed(index.error().text());
  if (catalog.sources.empty())
    for (const auto& [id, row] : **index)
      catalog.sources[id] = SourceEntry{record->folder / fs::path(id), id, {}, false, true, std::nullopt};
  if (!walked) return stopped();

  // A photo that codes were written into, gone from a folder that was listed whole, is named.
  auto by_key = ledger_ahead.get();
  {
    std::size_t i = 0;
    for (const auto& [path, row] : *ledger)
      if (!found_keys.contains(by_key.keys[i++]) &&
          std::any_of(clean.begin(), clean.end(), [&](const fs::path& r) { return under_root(path, r); }) &&
          pexa_photo::file_stamp::may_carry_codes(versions, path, *row))
        missing.insert(path);
  }
  for (const auto& path : recovered) listing.recovered.push_back(source_key(record->folder, path));
  for (const auto& path : missing) listing.missing.push_back(source_key(record->folder, path));
  for (const auto& path : sharing) listing.sharing.push_back(source_key(record->folder, path));

  for (auto& [key, s] : catalog.sources) s.available = was_found(s.path);
  std::erase_if(catalog.sources, [&](const auto& kv) {
    const auto& s = kv.second;
    return !s.available && std::any_of(clean.begin(), clean.end(), [&](const fs::path& r) { return under_root(s.path, r); });
  });

  // The working sets that are only looked up, never walked in order, are hashed: the outcome does
  // not depend on their order, and each file asks several of them.
  std::unordered_set<std::string> named;
  auto decisions = pexa_store::scan::read_decisions(scan_dir);
  if (!decisions) return failed(decisions.error().text());
  for (const auto& d : *decisions) named.insert(d.photo);
  auto inputs = pexa_store::scan::read_inputs(scan_dir);
  if (!inputs) return failed(inputs.error().text());
  for (const auto& i : *inputs) named.insert(std::visit([](const auto& a) { return a.photo; }, i.arm));
  auto hidden = pexa_store::scan::read_hidden(scan_dir);
  if (!hidden) return failed(hidden.error().text());
  named.insert(hidden->begin(), hidden->end());
  auto frames = frames_ahead.get();
  if (!frames) return failed(frames.error());
  named.insert(frames->begin(), frames->end());

  // By path_key, which finds a path as PathLess does; the first key in key order wins for a path.
  pexa_photo::file_stamp::ByPathKey<std::string> path_index;
  path_index.reserve(catalog.sources.size());
  for (const auto& [key, s] : catalog.sources) path_index.try_emplace(pexa_photo::file_stamp::path_key(s.path), key);
  // How many sources name each photo, kept up to date as sources are added or change their photo:
  // whether a key is already some source's photo is asked for every new file.
  std::unordered_map<std::string, std::size_t> naming_sources;
  naming_sources.reserve(catalog.sources.size());
  for (const auto& [key, s] : catalog.sources) ++naming_sources[s.photo];
  const auto renamed = [&naming_sources](SourceEntry& s, std::string photo) {
    if (const auto was = naming_sources.find(s.photo); was != naming_sources.end() && --was->second == 0)
      naming_sources.erase(was);
    s.photo = std::move(photo);
    ++naming_sources[s.photo];
  };
  auto owners = owners_ahead.get();

  // Each file's place in `found` and in the path index, looked up once: settling a file adds
  // sources to the catalog but none to the index, and takes no other file out of `found`.
  // Its source too: settling adds sources but removes none, and a map's entries stay where they are.
  struct Settling {
    int rank;
    std::size_t walked;  // the file's place among `walked_files`
    const std::string* at;  // the path index's key for the file, none where it holds none
    SourceEntry* source;    // the catalog's source under that key, none where it holds none
  };
  std::vector<Settling> order;
  order.reserve(walked_files.size());
  for (std::size_t i = 0; i < walked_files.size(); ++i) {
    const auto found_at = std::as_const(path_index).find(walked_keys[i]);
    const std::string* at = found_at == path_index.cend() ? nullptr : &found_at->second;
    SourceEntry* source = nullptr;
    if (at)
      if (const auto s = catalog.sources.find(*at); s != catalog.sources.end()) source = &s->second;
    const bool uncatalogued = !source;
    const bool unnamed = uncatalogued || !named.contains(source->photo);
    order.push_back({int(uncatalogued) * 2 + int(unnamed), i, at, source});
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.rank < b.rank; });
  // The files no source holds yet each add a source, and most a digest and a photo: room for them
  // is made once rather than by growing the tables at every few hundred files.
  const auto uncatalogued = static_cast<std::size_t>(
      order.end() - std::partition_point(order.begin(), order.end(), [](const Settling& s) { return s.rank < 2; }));
  naming_sources.reserve(naming_sources.size() + uncatalogued);
  owners.reserve(owners.size() + uncatalogued);
  const auto base = paths::components(catalog.first_folder);

  if (!reading_again.join(go_on)) return stopped();

  std::map<std::string, std::vector<std::string>> changed_copies;
  listing.files.reserve(order.size());
  for (std::size_t n = 0; n < order.size(); ++n) {
    const Settling& settling = order[n];
    // The file leaves `found` for the listing as it is settled, its path moved rather than copied.
    auto node = found.extract(walked_files[settling.walked]);
    const fs::path& p = node.key();
    const walk::WalkedFile* file = &node.mapped();
    const auto& stamp = file->stamp;
    if (!go_on()) return stopped();
    if (!direct[settling.walked]) return failed(std::string(kPathChanged));
    std::optional<std::string> digest;
    const auto at = settling.at;
    if (const SourceEntry* known = settling.source; known && stamp && same_stamp(known->stamp, stamp) && !known->digest.empty()) {
      digest = known->digest;
    } else if (const auto* content = stamp ? std::get_if<pexa_core::photo::ContentStamp>(&stamp->arm) : nullptr) {
      // The walk's stamp is already the content's SHA-256; the fresh stamp below settles it.
      digest = pexa_core::photo::digest_text(content->sha256);
    } else if (auto d = content_digest(p, go_on)) {
      digest = std::move(d).value();
    }
    if (!go_on()) return stopped();
    std::optional<std::string> verified;
    if (digest && stamp && same_stamp(fresh[settling.walked], stamp)) verified = digest;
    const std::string key = at ? *at : source_key_below(base, p);
    // Where the file has no source of its own, the place of its key among the sources, looked up
    // once: at the end where the keys come in ascending order, as a first scan's new files mostly do.
    auto place = catalog.sources.end();
    bool held_key = false;
    if (!settling.source) {
      if (!catalog.sources.empty() && !(std::prev(place)->first < key)) place = catalog.sources.lower_bound(key);
      held_key = place != catalog.sources.end() && place->first == key;
    }
    bool taken = false;
    if (!settling.source && !held_key) taken = hidden->contains(key) || naming_sources.contains(key);
    // The file's source: the one found for it, else one under its key, made where there is none.
    const auto source_for = [&](const auto& photo) -> SourceEntry& {
      if (settling.source) return *settling.source;
      if (held_key) return place->second;
      const auto it = catalog.sources.emplace_hint(place, key, SourceEntry{p, photo(), {}, false, true, std::nullopt});
      ++naming_sources[it->second.photo];
      return it->second;
    };
    if (!verified) {
      SourceEntry& s = source_for([&] { return taken ? "@unsettled/" + key : key; });
      s.available = true;
      s.stamp.reset();
    } else {
      const std::string& x = *verified;
      // The owners are asked only where the file's source may take its photo or its digest from them.
      const bool asks_owners = !settling.source || settling.source->digest.empty();
      const auto own = asks_owners ? owners.find(x) : owners.end();
      SourceEntry& s = source_for([&] {
        return own != owners.end() && !own->second.empty() ? *own->second.begin() : taken ? "@" + x + "/" + key : key;
      });
      if (s.digest.empty() && own != owners.end())
        if (auto other = other_owner(s.photo, own->second)) {
          if (named.contains(s.photo)) s.held = true;
          else renamed(s, *other);
        }
      const auto found_row = by_key.rows.find(walked_keys[settling.walked]);
      const pexa_photo::file_stamp::LedgerRow* row = found_row == by_key.rows.end() ? nullptr : found_row->second;
      const bool ledger_match = row && (x == row->after.sha256 || x == row->before.sha256);
      const bool changed = !s.digest.empty() && s.digest != x && !ledger_match;
      if (changed && !copied.contains(s.photo)) {
        if (auto eq = catalog.equivalents.find(s.photo); eq != catalog.equivalents.end()) {
          for (const auto& d : eq->second)
            if (auto o = owners.find(d); o != owners.end() && (o->second.erase(s.photo), o->second.empty())) owners.erase(o);
          catalog.equivalents.erase(eq);
        }
      } else if (changed) {
        s.held = true;
        changed_copies[s.photo].push_back(key);
      }
      s.digest = x;
      s.available = true;
      s.stamp = stamp;
      if (!s.held) {
        // The owners are the inverse of the equivalents: a digest the photo already counts has it
        // among its owners.
        auto& equivalents = catalog.equivalents;
        std::set<std::string>& eq =
            !equivalents.empty() && std::prev(equivalents.end())->first < s.photo
                ? equivalents.emplace_hint(equivalents.end(), s.photo, std::set<std::string>{})->second
                : equivalents[s.photo];
        const auto add = [&](std::string d) {
          if (const auto [at, fresh] = eq.insert(std::move(d)); fresh) owners[*at].insert(s.photo);
        };
        add(x);
        if (ledger_match) {
          add(row->before.sha256.text());
          add(row->after.sha256.text());
        }
      }
    }
    std::optional<ListedFile::Steady> steady_read;
    if (const auto& identity = steady[settling.walked]; identity && fresh[settling.walked])
      steady_read = ListedFile::Steady{*identity, *fresh[settling.walked]};
    listing.files.push_back(
        ListedFile{key, std::move(node.key()), file->size, file->mtime_ms, stamp, file->container, std::move(steady_read)});
  }

  for (const auto& [photo, keys] : changed_copies) {
    const auto named_by = naming_sources.find(photo);
    const std::size_t count = named_by == naming_sources.end() ? 0 : named_by->second;
    std::set<std::string> digests;
    for (const auto& k : keys)
      if (auto s = catalog.sources.find(k); s != catalog.sources.end()) digests.insert(s->second.digest);
    if (count != keys.size() || digests.size() != 1) continue;
    for (const auto& k : keys)
      if (auto s = catalog.sources.find(k); s != catalog.sources.end()) s->second.held = false;
    catalog.equivalents[photo] = digests;
  }

  ++catalog.revision;
  auto text = write_catalog_text(catalog, scan_dir);
  if (!text) return failed(std::move(text).error());
  listing.written = std::move(text).value();
  listing.index = std::move(index).value();
  // The working sets, and what the files were settled by, hold an entry or more for every file and
  // every ledger row: they are freed beside the scan's next steps, not before the listing is answered.
  let_go(std::move(found), std::move(walked_files), std::move(walked_keys), std::move(found_keys), std::move(fresh),
         std::move(direct), std::move(steady), std::move(named), std::move(naming_sources), std::move(ledger),
         std::move(versions), std::move(frames), std::move(decisions), std::move(inputs), std::move(by_key), std::move(order),
         std::move(path_index), std::move(owners));
  return listing;
}

}  // namespace pexa_scan::sources

namespace pexa_scan::sources {

namespace {

// What the end-of-scan check makes of one source: none where it is unchanged (or gone, or carries
// no stamp), else the failure that stands for it.
// `looks`, where given, looks at the file by its folder's descriptor rather than by its path.
std::optional<std::string> verdict(const SourceEntry& s, const ListedFile::Steady* steady,
                                   const std::function<bool()>& go_on, pexa_platform::DirectLooks* looks) {
  namespace fs = std::filesystem;
  if (!s.stamp) return std::nullopt;
  const auto changed = [&s] { return paths::display_text(s.path) + " changed while it was being scanned"; };
  const auto* content = std::get_if<pexa_core::photo::ContentStamp>(&s.stamp->arm);
  // A file this scan read whose identity stood for what it read is looked at, not read: the same
  // identity, reached directly by its path, is the same content under the same name. Any other
  // answer of the look reads the file as below.
  if (content && steady)
    if (const auto identity = looks ? looks->identity(s.path) : pexa_platform::direct_identity(s.path);
        identity && same_identity(*identity, steady->identity)) {
      const auto* read = std::get_if<pexa_core::photo::ContentStamp>(&steady->content.arm);
      if (!read || read->sha256 != content->sha256) return changed();
      return std::nullopt;
    }
  // A file that opens is read, and its name taken, from that one open; one that does not is
  // looked at as below, which tells a file gone from one that will not open.
  if (content)
    if (auto read = named_content_digest(s.path, go_on)) {
      if (!*read) return std::move(*read).error();
      if ((*read)->digest != pexa_core::photo::digest_text(content->sha256) || !read_names_itself(s.path, (*read)->name))
        return changed();
      return std::nullopt;
    }
  std::error_code ec;
  const auto st = fs::status(s.path, ec);
  if (ec == std::errc::no_such_file_or_directory || (!ec && !fs::exists(st))) return std::nullopt;
  if (ec) return ec.message();
  bool same = false;
  if (content) {
    auto digest = content_digest(s.path, go_on);
    if (!digest) return std::move(digest).error();
    same = *digest == pexa_core::photo::digest_text(content->sha256);
  }
  if (!same || !resolves_to_itself(s.path)) return changed();
  return std::nullopt;
}

}  // namespace

CheckPlan plan_check(std::shared_ptr<const Catalog> catalog, std::span<const ListedFile> read_by_this_scan) {
  CheckPlan plan{std::move(catalog), read_by_this_scan, {}, {}};
  const Catalog& c = *plan.catalog;
  std::unordered_map<std::string_view, const ListedFile::Steady*> steady;
  steady.reserve(read_by_this_scan.size());
  for (const auto& f : read_by_this_scan)
    if (f.steady) steady.emplace(f.path.native(), &*f.steady);
  for (const auto& [key, s] : c.sources)
    if (s.available && c.under_a_root(s.path)) {
      plan.looked_at.push_back(&s);
      const auto at = steady.empty() ? steady.end() : steady.find(s.path.native());
      plan.steady_of.push_back(at == steady.end() ? nullptr : at->second);
    }
  return plan;
}

pexa_core::Status<std::string> verify_unchanged(const std::filesystem::path& scan_dir, const std::function<bool()>& go_on,
                                               std::span<const ListedFile> read_by_this_scan, const CheckPlan* made_ahead) {
  auto catalog = read_catalog_kept(scan_dir);
  if (!catalog) return pexa_core::err(catalog.error());
  if (!*catalog) return pexa_core::Unit{};
  std::optional<CheckPlan> made_now;
  const bool ahead_holds = made_ahead && made_ahead->catalog == *catalog &&
                           made_ahead->listing.data() == read_by_this_scan.data() &&
                           made_ahead->listing.size() == read_by_this_scan.size();
  if (!ahead_holds) made_now = plan_check(*catalog, read_by_this_scan);
  const CheckPlan& plan = ahead_holds ? *made_ahead : *made_now;
  const std::vector<const SourceEntry*>& looked_at = plan.looked_at;
  const std::vector<const ListedFile::Steady*>& steady_of = plan.steady_of;

  // Each file is read on one of a few threads. The stop is asked on the calling thread alone,
  // before each file it takes and before each piece it reads; the other threads see it at their
  // next piece. What each file came to is kept, and the first in the catalog's order that is not
  // unchanged is the answer, as though they had been looked at one by one: files after one known
  // to have changed are not read.
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> halted{false};
  std::atomic<std::size_t> first_failed{looked_at.size()};
  const auto keep_going = [&] {
    if (halted.load()) return false;
    if (std::this_thread::get_id() == caller && !go_on()) halted.store(true);
    return !halted.load();
  };
  // Per file: whether it was looked at (not where the stop came first, or an earlier one had
  // changed), and the failure that stands for it.
  struct Outcome {
    bool looked = false;
    std::optional<std::string> failure;
  };
  std::vector<Outcome> outcome(looked_at.size());
  // The files are looked at through their folders, each opened once; where a folder is no longer
  // the one its path reaches once they all are, every file is looked at again by its path.
  const auto look_at_all = [&](pexa_platform::DirectLooks* looks) {
    first_failed.store(looked_at.size());
    std::ranges::fill(outcome, Outcome{});
    (void)spread(looked_at.size(), keep_going, [&](std::size_t i) {
      if (i > first_failed.load()) return;
      outcome[i] = {true, verdict(*looked_at[i], steady_of[i], keep_going, looks)};
      if (!outcome[i].failure) return;
      for (std::size_t at = first_failed.load(); i < at && !first_failed.compare_exchange_weak(at, i);) {
      }
    });
  };
  {
    pexa_platform::DirectLooks looks;
    look_at_all(&looks);
    if (!halted.load() && !looks.still_reached()) look_at_all(nullptr);
  }
  for (auto& o : outcome) {
    if (!o.looked) return pexa_core::err(std::string(kScanStopped));
    if (o.failure) return pexa_core::err(std::move(*o.failure));
  }
  return pexa_core::Unit{};
}

}  // namespace pexa_scan::sources
