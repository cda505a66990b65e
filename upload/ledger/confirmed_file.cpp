#include "upload/ledger/confirmed_file.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

#include "core/json_text.hpp"
#include "core/text.hpp"
#include "platform/file.hpp"
#include "provider/upload.hpp"
#include "store/scan/direct_cursor.hpp"

namespace pexa_upload::engine {

namespace json = pexa_core::json;
using json::Field;
using json::Value;
using pexa_core::err;
using pexa_provider::FrameKind;
using pexa_provider::PhotoFormat;
using pexa_provider::PlannedFrame;

void write_press(json::Ordered& object, std::optional<std::uint32_t> press) {
  object["press"] = press ? json::Ordered(*press) : json::Ordered(nullptr);
}

namespace {

bool valid_utf8(const pexa_provider::UploadPlan& upload, const std::vector<std::string>& scheme) {
  const auto valid = [](std::string_view s) { return pexa_core::text::is_valid_utf8(s); };
  if (!valid(upload.one_album) || !std::all_of(scheme.begin(), scheme.end(), valid) ||
      !std::all_of(upload.raws.begin(), upload.raws.end(), valid))
    return false;
  return std::all_of(upload.frames.begin(), upload.frames.end(),
                     [&](const PlannedFrame& f) { return valid(f.frame) && (!f.album || valid(*f.album)); });
}

// The pretty form written straight, two spaces a level: a day's plan holds some twenty thousand
// frames, written from the plan itself (its upload section is the plan's upload with the scheme's
// fields). Every text here is valid UTF-8, so nothing is replaced and the bytes are the tree's.
std::string confirmed_text(const ConfirmedPlan& plan, const std::vector<std::string>& scheme) {
  const pexa_provider::UploadPlan& section = plan.upload;
  namespace jt = pexa_core::json_text;
  std::string out;
  out.reserve(256 + section.frames.size() * 192 + plan.paths.size() * 96);
  const auto line = [&out](std::size_t depth) {
    out += '\n';
    out.append(depth * 2, ' ');
  };
  const auto name = [&](std::size_t depth, std::string_view key) {
    line(depth);
    jt::string(out, key);
    out += ": ";
  };
  // The items at `depth` + 1, each written by `each`: "[]" when there are none.
  const auto list = [&](std::size_t depth, const auto& items, const auto& each) {
    if (items.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const auto& item : items) {
      if (!first) out += ',';
      first = false;
      line(depth + 1);
      each(item);
    }
    line(depth);
    out += ']';
  };
  const auto text = [&out](std::string_view s) { jt::string(out, s); };

  out += '{';
  name(1, "paths");
  if (plan.paths.empty()) {
    out += "{}";
  } else {
    out += '{';
    bool first = true;
    for (const auto& [frame, path] : plan.paths) {
      if (!first) out += ',';
      first = false;
      name(2, frame);
      text(path.native());
    }
    line(1);
    out += '}';
  }
  out += ',';
  name(1, "version");
  out += "1,";
  name(1, "folder");
  text(plan.folder.native());
  out += ',';
  name(1, "upload");
  out += '{';
  name(2, "job");
  jt::integer(out, section.job);
  out += ',';
  name(2, "scheme");
  list(2, scheme, text);
  out += ',';
  name(2, "one_album");
  text(section.one_album);
  out += ',';
  name(2, "frames");
  list(2, section.frames, [&](const PlannedFrame& f) {
    out += '{';
    name(4, "frame");
    text(f.frame);
    out += ',';
    name(4, "format");
    out += f.format == PhotoFormat::Png ? "\"png\"," : "\"jpeg\",";
    if (f.kind == FrameKind::Group) {
      name(4, "kind");
      out += "\"group\",";
    }
    name(4, "album");
    if (f.album) text(*f.album);
    else out += "null";
    out += ',';
    name(4, "passwords");
    list(4, f.passwords, [&out](std::int64_t password) { jt::integer(out, password); });
    out += ',';
    name(4, "order");
    jt::integer(out, f.order);
    line(3);
    out += '}';
  });
  if (!section.raws.empty()) {
    out += ',';
    name(2, "raws");
    list(2, section.raws, text);
  }
  line(1);
  out += "},";
  name(1, "press");
  if (plan.press) jt::integer(out, *plan.press);
  else out += "null";
  line(0);
  out += '}';
  return out;
}

// The same bytes made through the tree, which replaces a text that is not UTF-8.
std::string confirmed_tree_bytes(const ConfirmedPlan& plan) {
  json::Ordered file = json::Ordered::object();
  // The frames' names are a map's keys, each once: appended in their order, not looked up in the
  // object first (an ordered object finds a key by walking its members).
  json::Ordered paths = json::Ordered::object();
  auto& members = paths.get_ref<json::Ordered::object_t&>();
  members.reserve(plan.paths.size());
  for (const auto& [frame, path] : plan.paths) members.emplace_back(frame, path.native());
  file["paths"] = std::move(paths);
  file["version"] = 1;
  file["folder"] = plan.folder.native();

  const auto section = pexa_provider::upload::confirmed_section(plan.upload);
  json::Ordered upload = json::Ordered::object();
  upload["job"] = section.job;
  upload["scheme"] = section.scheme;
  upload["one_album"] = section.one_album;
  json::Ordered frames = json::Ordered::array();
  for (const PlannedFrame& f : section.frames) {
    json::Ordered frame = json::Ordered::object();
    frame["frame"] = f.frame;
    frame["format"] = f.format == PhotoFormat::Png ? "png" : "jpeg";
    if (f.kind == FrameKind::Group) frame["kind"] = "group";
    frame["album"] = f.album ? json::Ordered(*f.album) : json::Ordered(nullptr);
    frame["passwords"] = f.passwords;
    frame["order"] = f.order;
    frames.push_back(std::move(frame));
  }
  upload["frames"] = std::move(frames);
  if (!section.raws.empty()) upload["raws"] = section.raws;
  file["upload"] = std::move(upload);
  write_press(file, plan.press);
  return json::pretty(file);
}

}  // namespace

namespace {

// The file's bytes, and whether they are in the form `confirmed_text` writes.
pexa_platform::Io<std::pair<std::string, bool>> written_bytes(const ConfirmedPlan& plan) {
  const auto bad = [] { return err(std::make_error_code(std::errc::illegal_byte_sequence)); };
  for (const auto& [frame, path] : plan.paths)
    if (!pexa_core::text::is_valid_utf8(path.native())) return bad();
  if (!pexa_core::text::is_valid_utf8(plan.folder.native())) return bad();
  const auto scheme = pexa_provider::upload::scheme_fields(plan.upload);
  // A frame's or an album's text that is not UTF-8 is written as the tree writes it, replaced.
  const bool valid =
      valid_utf8(plan.upload, scheme) && std::all_of(plan.paths.begin(), plan.paths.end(), [](const auto& entry) {
        return pexa_core::text::is_valid_utf8(entry.first);
      });
  if (!valid) return std::pair{confirmed_tree_bytes(plan), false};
  return std::pair{confirmed_text(plan, scheme), true};
}

// Keeps what the bytes just written hold, for the next read of those bytes (defined below).
void keep_written(std::string bytes, ConfirmedPlan plan);

}  // namespace

pexa_platform::Io<std::string> confirmed_bytes(const ConfirmedPlan& plan) {
  auto bytes = written_bytes(plan);
  if (!bytes) return err(bytes.error());
  return std::move(bytes->first);
}

pexa_platform::IoStatus write_confirmed(const std::filesystem::path& scan_dir, ConfirmedPlan plan) {
  std::error_code ec;
  std::filesystem::create_directories(scan_dir, ec);
  if (ec) return err(ec);
  auto bytes = written_bytes(plan);
  if (!bytes) return err(bytes.error());
  const auto target = scan_dir / kConfirmedName;
  auto temporary = target;
  temporary += ".writing";
  auto done = pexa_platform::replace_file(target, bytes->first, {.temporary = temporary});
  if (done && bytes->second) keep_written(std::move(bytes->first), std::move(plan));
  return done;
}

namespace {

// A record in its array form may stop before members at its end that may be left out: those read
// as left out. Any other array is read as it stands.
std::optional<json::Error> read_short_record(const Value& v, std::string_view expecting,
                                             const std::vector<Field>& fields) {
  if (!v.is_array() || v.items.size() >= fields.size()) return json::read_record(v, expecting, fields);
  for (std::size_t i = v.items.size(); i < fields.size(); ++i)
    if (fields[i].required) return json::read_record(v, expecting, fields);
  Value whole = v;
  Value left_out;
  left_out.end = v.end;
  whole.items.resize(fields.size(), left_out);
  return json::read_record(whole, expecting, fields);
}

json::Read<std::set<std::string>> read_raws(const Value& v) {
  if (v.is_null()) return std::set<std::string>{};  // left out
  auto list = json::read_array<std::string>(v, "a sequence", json::as_string);
  if (!list) return err(std::move(list).error());
  return std::set<std::string>(list->begin(), list->end());
}

json::Read<PlannedFrame> read_frame(const Value& v) {
  PlannedFrame f;
  std::optional<std::string> album;
  std::string format;
  std::optional<std::string> kind;
  const std::vector<Field> fields = {
      json::req_string("frame", f.frame),
      json::req_string("format", format),
      json::opt_string("kind", kind),
      json::opt_string("album", album),
      json::bind_required("passwords", f.passwords,
                          [](const Value& x) { return json::read_array<std::int64_t>(x, "a sequence", json::as_i64); }),
      json::req_u32("order", f.order),
  };
  if (auto e = read_short_record(v, "struct KeptFrame", fields)) return err(std::move(*e));
  if (format == "jpeg") f.format = PhotoFormat::Jpeg;
  else if (format == "png") f.format = PhotoFormat::Png;
  else return err(json::unknown_variant(format, {"jpeg", "png"}, v));
  if (!kind || *kind == "individual") f.kind = FrameKind::Person;
  else if (*kind == "group") f.kind = FrameKind::Group;
  else return err(json::unknown_variant(*kind, {"individual", "group"}, v));
  if (f.order == 0) return err(json::invalid_value(v, "an order from 1"));
  f.album = std::move(album);
  return f;
}

// What the file holds, before the platform's rules confirm its upload section.
struct ConfirmedRead {
  std::map<std::string, std::filesystem::path> paths;
  std::string folder;
  pexa_provider::ConfirmedUpload upload;
  std::optional<std::uint32_t> press;
};

std::optional<ConfirmedPlan> confirmed_by_rules(ConfirmedRead read, const pexa_core::Upload& rules) {
  auto plan = pexa_provider::confirm::confirmed_plan(read.upload, rules, read.upload.job);
  if (!plan) return std::nullopt;
  return ConfirmedPlan{std::move(read.folder), std::move(*plan), read.press, std::move(read.paths)};
}

// The text in the very form `confirmed_text` writes, walked without a value tree: a day's plan
// holds some twenty thousand frames, and building the tree of them took most of a run's first
// read. Where the text leaves that form in any way (other spacing, an escape, members in another
// order or left out, an order of 0), none: the general reader then decides.
std::optional<ConfirmedRead> read_written_form(std::string_view bytes) {
  using pexa_store::scan::direct::Cursor;
  Cursor c(bytes);
  std::string_view t;
  // A new line and the indent of `depth` levels, two spaces a level.
  const auto line = [&c](std::size_t depth) {
    static constexpr std::string_view kIndent = "\n          ";
    return c.take(kIndent.substr(0, 1 + depth * 2));
  };
  // A list at `depth`, its items one level deeper, each read by `each`.
  const auto list = [&](std::size_t depth, const auto& each) {
    if (!c.take("[")) return false;
    if (c.take("]")) return true;
    do {
      if (!line(depth + 1) || !each()) return false;
    } while (c.take(","));
    return line(depth) && c.take("]");
  };
  ConfirmedRead out;
  if (!c.take("{\n  \"paths\": {")) return std::nullopt;
  if (!c.take("}")) {
    do {
      std::string_view path;
      if (!line(2) || !c.text(t) || !c.take(": ") || !c.text(path)) return std::nullopt;
      // The writer's frames ascend, so each goes at the end; a frame named twice keeps its last.
      if (out.paths.empty() || std::prev(out.paths.end())->first < t)
        out.paths.emplace_hint(out.paths.end(), std::string(t), std::filesystem::path(path));
      else
        out.paths.insert_or_assign(std::string(t), std::filesystem::path(path));
    } while (c.take(","));
    if (!line(1) || !c.take("}")) return std::nullopt;
  }
  auto& upload = out.upload;
  if (!c.take(",\n  \"version\": 1,\n  \"folder\": ") || !c.text(out.folder) ||
      !c.take(",\n  \"upload\": {\n    \"job\": ") || !c.i64(upload.job) || !c.take(",\n    \"scheme\": ") ||
      !list(2, [&] { return c.text(upload.scheme.emplace_back()); }) || !c.take(",\n    \"one_album\": ") ||
      !c.text(upload.one_album) || !c.take(",\n    \"frames\": "))
    return std::nullopt;
  const auto frame = [&] {
    PlannedFrame& f = upload.frames.emplace_back();
    if (!c.take("{\n        \"frame\": ") || !c.text(f.frame) || !c.take(",\n        \"format\": ")) return false;
    if (c.take("\"png\",")) f.format = PhotoFormat::Png;
    else if (!c.take("\"jpeg\",")) return false;
    if (c.take("\n        \"kind\": \"group\",")) f.kind = FrameKind::Group;
    if (!c.take("\n        \"album\": ")) return false;
    if (!c.take("null") && !c.text(f.album.emplace())) return false;
    return c.take(",\n        \"passwords\": ") && list(4, [&] { return c.i64(f.passwords.emplace_back()); }) &&
           c.take(",\n        \"order\": ") && c.u32(f.order) && f.order != 0 && line(3) && c.take("}");
  };
  if (!list(2, frame)) return std::nullopt;
  if (c.take(",\n    \"raws\": ") && !list(2, [&] {
        if (!c.text(t)) return false;
        upload.raws.emplace(t);
        return true;
      }))
    return std::nullopt;
  if (!c.take("\n  },\n  \"press\": ") || !c.u32_or_null(out.press) || !c.take("\n}") || !c.done())
    return std::nullopt;
  return out;
}

// What the plan last written holds as its text reads, with that text. A run reads the plan its
// press wrote a moment before, and walking a season's (80,000 frames, 31 MB) took 40-200 ms of
// the run's start. Answered once, for the very bytes: a read of any other bytes walks them, and
// a read that takes it leaves nothing kept (else it stands until the next plan written). What it
// answers is then confirmed by the reader's rules, as a walked text is.
struct WrittenKept {
  std::string bytes;
  ConfirmedRead read;
};
std::mutex written_lock;
std::optional<WrittenKept> written_kept;

void keep_written(std::string bytes, ConfirmedPlan plan) {
  // Only text the walk reads whole is kept as the plan's own: an escape (every backslash the
  // writer puts down is one) or an order of 0 leaves the reading to the general reader.
  const bool walked = std::memchr(bytes.data(), '\\', bytes.size()) == nullptr &&
                      std::none_of(plan.upload.frames.begin(), plan.upload.frames.end(),
                                   [](const PlannedFrame& f) { return f.order == 0; });
  std::optional<WrittenKept> kept;
  if (walked) {
    // The plan is the writer's to give up: its frames move, as the text reads them, unchanged.
    pexa_provider::UploadPlan& upload = plan.upload;
    pexa_provider::ConfirmedUpload section{upload.job, pexa_provider::upload::scheme_fields(upload),
                                           std::move(upload.one_album), std::move(upload.frames),
                                           std::move(upload.raws)};
    kept = WrittenKept{std::move(bytes),
                       ConfirmedRead{std::move(plan.paths), plan.folder.native(), std::move(section), plan.press}};
  }
  std::optional<WrittenKept> replaced;
  {
    std::lock_guard hold(written_lock);
    replaced = std::exchange(written_kept, std::move(kept));
  }
  // What it replaced is let go here, outside the lock.
}

std::optional<ConfirmedRead> take_written(std::string_view bytes) {
  std::lock_guard hold(written_lock);
  if (!written_kept || written_kept->bytes != bytes) return std::nullopt;
  ConfirmedRead read = std::move(written_kept->read);
  written_kept.reset();
  return read;
}

}  // namespace

std::optional<ConfirmedPlan> read_written_confirmed(std::string_view bytes, const pexa_core::Upload& rules) {
  auto read = read_written_form(bytes);
  if (!read) return std::nullopt;
  return confirmed_by_rules(std::move(*read), rules);
}

std::optional<ConfirmedPlan> parse_confirmed(std::string_view bytes, const pexa_core::Upload& rules) {
  // The walk takes UTF-8 text only between the writer's own ASCII, so a text it reads is valid
  // UTF-8 with no mark before it: the whole text is checked only by the general reader.
  if (auto read = read_written_form(bytes)) return confirmed_by_rules(std::move(*read), rules);
  return parse_confirmed_generally(bytes, rules);
}

std::optional<ConfirmedPlan> parse_confirmed_generally(std::string_view bytes, const pexa_core::Upload& rules) {
  if (bytes.starts_with("\xEF\xBB\xBF") || !pexa_core::text::is_valid_utf8(bytes)) return std::nullopt;
  auto parsed = json::parse(bytes);
  if (!parsed) return std::nullopt;
  std::map<std::string, std::filesystem::path> paths;
  std::uint32_t version = 0;
  std::string folder;
  std::optional<std::uint32_t> press;
  pexa_provider::ConfirmedUpload upload;
  const Field paths_field{"paths",
                          [&](const Value& v) -> std::optional<json::Error> {
                            if (v.is_null()) return std::nullopt;  // left out
                            if (!v.is_object()) return json::invalid_type(v, "a map");
                            for (const auto& [frame, path] : v.members) {
                              auto text = json::as_string(path);
                              if (!text) return std::move(text).error();
                              paths[frame] = std::move(*text);  // a frame named twice keeps its last path
                            }
                            return std::nullopt;
                          },
                          false};
  const Field upload_field{"upload", [&](const Value& v) -> std::optional<json::Error> {
                             return read_short_record(
                                 v, "struct KeptUpload",
                                 {json::req_i64("job", upload.job),
                                  json::bind_required("scheme", upload.scheme,
                                                      [](const Value& x) {
                                                        return json::read_array<std::string>(x, "a sequence",
                                                                                             json::as_string);
                                                      }),
                                  json::req_string("one_album", upload.one_album),
                                  json::bind_required("frames", upload.frames,
                                                      [](const Value& x) {
                                                        return json::read_array<PlannedFrame>(x, "a sequence",
                                                                                              read_frame);
                                                      }),
                                  Field{"raws",
                                        [&](const Value& x) -> std::optional<json::Error> {
                                          auto r = read_raws(x);
                                          if (!r) return std::move(r).error();
                                          upload.raws = std::move(*r);
                                          return std::nullopt;
                                        },
                                        false}});
                           }};
  const std::vector<Field> fields = {paths_field, json::req_u32("version", version), json::req_string("folder", folder),
                                     upload_field, json::bind_optional("press", press, json::as_u32)};
  if (read_short_record(*parsed, "struct ConfirmedFile", fields)) return std::nullopt;
  if (version != 1) return std::nullopt;
  auto plan = pexa_provider::confirm::confirmed_plan(upload, rules, upload.job);
  if (!plan) return std::nullopt;
  return ConfirmedPlan{folder, std::move(*plan), press, std::move(paths)};
}

pexa_platform::Io<std::optional<ConfirmedPlan>> read_confirmed(const std::filesystem::path& scan_dir,
                                                               const pexa_core::Upload& rules) {
  auto bytes = pexa_platform::read_file(scan_dir / kConfirmedName);
  if (!bytes) {
    const auto e = bytes.error();
    if (e == std::errc::no_such_file_or_directory || e == std::errc::not_a_directory) {
      return std::optional<ConfirmedPlan>{};
    }
    return err(e);
  }
  if (auto kept = take_written(*bytes)) return confirmed_by_rules(std::move(*kept), rules);
  return parse_confirmed(*bytes, rules);
}

}  // namespace pexa_upload::engine
