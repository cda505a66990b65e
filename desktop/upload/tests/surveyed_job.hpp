#pragma once
// A job the upload sheet can survey against the stand-in: downloaded by a login of one studio with
// two people of one class, each with an active password, and its folder scanned with one photo of each (or more photos,
// taking turns).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "desktop/photos/sheet.hpp"
#include "desktop/tests/app_fixture.hpp"
#include "photo/tests/synth.hpp"
#include "scan/tests/helpers.hpp"
#include "store/scan/photo_index.hpp"
#include "store/scan/scan_file.hpp"
#include "tests/standin/survey.hpp"
#include "tests/standin/uploads.hpp"

namespace pexa_desktop::testing {

struct SurveyedJob : AppFixture {
  static constexpr std::int64_t kJob = 11;
  std::unique_ptr<pexa_standin::SurveyReads> reads;
  std::unique_ptr<pexa_standin::Galleries> galleries;
  std::filesystem::path shoot = dir.path() / "shoot";

  void SetUp() override {
    AppFixture::SetUp();
    reads = std::make_unique<pexa_standin::SurveyReads>(standin, kJob, 42);
    galleries = std::make_unique<pexa_standin::Galleries>(standin, kJob);
    platform.set_codes(kJob, {{1, 1000, "ab12", true}, {2, 1001, "cd34", true}});
    // One studio: the job's names are kept for it.
    platform.set_studios("anna@studio.de", {42});
  }

  // The job downloaded and its folder scanned: two photos, one of each person.
  void prepared() {
    ASSERT_NO_FATAL_FAILURE(downloaded_job(kJob, {{1000, "Zelda", "Quist", "Class 1"}, {1001, "Ada", "Berg", "Class 1"}}));
    ASSERT_NO_FATAL_FAILURE(scanned(2));
  }

  // The folder scanned again with `photos` photos ("a.jpg", "b.jpg", …), the people taking turns.
  void scanned(int photos) {
    const auto held = photos::roster_state(app, kJob).held;
    ASSERT_TRUE(held);
    pexa_store::scan::PhotoIndex rows;
    const std::int64_t people[] = {1000, 1001};
    for (int i = 0; i < photos; ++i) {
      const std::string name = std::string(1, static_cast<char>('a' + i)) + ".jpg";
      pexa_scan::testing::put(shoot / name, pexa_photo::synth::jpeg(""));
      pexa_store::scan::PhotoRow r;
      r.id = name;
      pexa_core::photo::PhotoMeta meta;
      meta.shot_at_ms = 1'000'000 + i;
      r.meta = meta;
      r.tag = pexa_core::photo::TagState::Subjects{{people[i % 2]}, {held->codes, held->roster, std::nullopt, std::nullopt}};
      rows.emplace(name, r);
    }
    ASSERT_TRUE(pexa_store::scan::write_scan_file(scan_dir(), pexa_scan::testing::scanned_once(shoot)));
    ASSERT_TRUE(pexa_store::scan::write_photos(scan_dir(), rows).ok());
  }
};

}  // namespace pexa_desktop::testing
