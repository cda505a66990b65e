#pragma once
// The photo sheet: where a job's scan stands, every photo with its filing, and the calibration
// section, in one reply, read afresh from the job's files and journals on every call. It only
// reads; the one thing it may keep is the last scan fault, when a file it needs will not read.
// The reply names the sheet and each part of its photos by a digest, and leaves out what the page
// already holds of those digests: a season's sheet is a hundred megabytes to parse again.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/command.hpp"
#include "desktop/dto.hpp"
#include "jobs/rosters.hpp"
#include "scan/journals.hpp"
#include "scan/sheet.hpp"

namespace pexa_desktop::photos {

// Written as text, never as one tree: a season's sheet is a hundred megabytes. It goes to the page
// in the reply below.
struct PhotoSheet {
  pexa_scan::SheetParts parts;
  static TypeRef describe(TypeCollection& types);
};

// The phones' journals of the job under this machine's device identity. No identity stored gives
// the empty record; an identity that will not read, or a read that dies, "could not be read".
// With somebody signed in and the roster key readable, the job's created walk-ups are first bound
// into this machine's journal, whose bindings then count (`pexa_scan::read_bound_journals`).
Task<pexa_scan::DeviceJournals> device_journals(const App& app, std::int64_t job);

// This machine, as `device` (its device key text), binding the job's walk-ups: the created ones of
// the signed-in login's annex. None without a login or a readable roster key. Blocking.
std::optional<pexa_core::event::OwnBinder> own_binder(const App& app, std::int64_t job, const std::string& device);

// What the open names list of `job` lends the placement: its row keys, how it reads a group,
// when its names were pulled, and the names of the phones' people. Nothing where no list of the
// job is open.
pexa_scan::Lookups open_list_lookups(const App& app, std::int64_t job, const pexa_scan::DeviceJournals& journals);

// The groups of the names open for `job`, by key, each with the person it is read on; none where
// no names of the job are open.
std::optional<std::map<std::string, pexa_scan::assign::GroupAnchor>> open_groups(const App& app, std::int64_t job);

// The job's names and codes as this machine holds them now. Blocking. The names are taken from
// `names` where it holds the read this would make.
pexa_scan::RosterState roster_state(const App& app, std::int64_t job, const pexa_jobs::roster::NamesRead& names = {});

// The sheet as sent: its text with its photos left out, then its photos in parts (`part_ends`),
// each part's list of photos with its digest, the lowercase hexadecimal SHA-256 of the part's
// texts. The sheet's photos are its parts' in order. A part writes each photo as the row of its
// entry's values in the entry's order (`PhotoRowDto`), its members' names left out: at a season's
// photos the names were a third of the reply's text, which the page reads whole before it draws,
// and the page makes each photo's entry from its row as the part comes. A photo's ruler (`falls`) is written null in
// its entry and once beside the entries: photos filed by one tap carry the same ruler, a season's
// some four each, and written in every entry the rulers were a third of the reply's text and most
// of the records the page parses. Each ruler goes by a key (the first half of the SHA-256 of its
// text, in hexadecimal), is written in the first part whose photos carry it (`falls`), and each
// part lists its photos' rulers' keys in order, null where a photo has none (`falls_of`); the
// page puts each ruler back in its photos. Beside its photos' entries a part writes each photo's
// three image addresses as one key under the part's prefix (`images`), and the lists of people its
// photos name, each once, with each photo's `subjects` and `matched` by their place (`people`); an
// entry leaves those null, and the page puts them back as it does the rulers. A part's digest is
// over its photos' text, then the rulers it carries, then its keys, then its people; its image
// keys have a digest of their own (`images_digest`): a photo's file written again (codes written,
// then scanned again) changes its image key alone, and a season's written photos lie in every
// part. A part's texts are none where the page said it holds a part of that digest (`parts`),
// and its image keys too where the page also said it holds those. The sheet's digest is over its
// text and its parts' digests, each part's followed by its image keys' digest where it has one;
// `sheet` is none, and no parts are listed, where the page said it holds the sheet of this digest
// (`known`). All of it was built all the same.
struct SheetReply {
  struct Part {
    std::string digest;
    // None where no photo of the part writes its addresses by its image key.
    std::optional<std::string> images_digest;
    std::optional<std::string> photos;
    // The rulers first carried here, as a list of {key, falls}; the keys of its photos' rulers.
    std::optional<std::string> falls;
    std::optional<std::string> falls_of;
    std::optional<std::string> images;
    std::optional<std::string> people;
  };
  std::string digest;
  std::optional<std::string> sheet;
  std::vector<Part> parts;
  // reply_for makes the sheet's text and each part's valid UTF-8 as it writes them (`as_sent`),
  // for their digests to be over the bytes sent; the digests are hexadecimal.
  static constexpr bool kTextsValid = true;
  static TypeRef describe(TypeCollection& types);
  static void write_text(std::string& out, const SheetReply& r);
};

// The sheet as the page reads it, the page holding the sheet of digest `known` and the parts and
// image keys of digests `held` (none: nothing).
SheetReply reply_for(const PhotoSheet& sheet, const std::optional<std::string>& known,
                     const std::optional<std::vector<std::string>>& held);

Task<SheetReply> photo_sheet(const Invoke& ctx, dto::JobKey job, std::optional<std::string> known,
                             std::optional<std::vector<std::string>> parts);

}  // namespace pexa_desktop::photos
