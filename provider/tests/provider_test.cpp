#include "provider/provider.hpp"

#include <gtest/gtest.h>

#include "provider/tests/support.hpp"

namespace pexa_provider {
namespace {

using testing::reply;

TEST(ProviderConstants, LabelsCapabilitiesAndRules) {
  const GotPhoto gp(testing::test_base());
  const Provider& p = gp;
  EXPECT_EQ(p.display_name(), "GotPhoto");
  EXPECT_EQ(p.dimension_labels(), (std::vector<std::string>{"Institution", "Group", "Teacher"}));
  EXPECT_EQ(p.top_dimension(), "Institution");
  EXPECT_EQ(p.album_field_labels(),
            (std::vector<std::pair<std::string, std::string>>{{"group", "Group"}, {"teacher", "Teacher"}}));

  const ProviderCapabilities caps = p.capabilities();
  EXPECT_TRUE(caps.pull_roster && caps.list_jobs && caps.create_subject && caps.creation_makes_findable &&
              caps.edit_subject);
  EXPECT_FALSE(caps.requires_column_mapping || caps.attest_actor);
  EXPECT_FALSE(caps.max_subjects_per_image.has_value());

  const ProviderRules rules = p.upload_rules();
  EXPECT_EQ(rules.code_ceiling, 12u);
  EXPECT_EQ(rules.code_prefix, "CODE=");
  EXPECT_EQ(rules.upload.album_fields, (std::vector<std::string>{"Group", "Teacher"}));
  EXPECT_EQ(rules.upload.separator, " - ");
  EXPECT_EQ(rules.upload.name_replaced, (std::vector<std::pair<char32_t, char32_t>>{{U'/', U'-'}, {U'\\', U'-'}}));
  EXPECT_EQ(rules.upload.name_limit, 120u);
  EXPECT_EQ(rules.upload.max_subjects, 50u);

  EXPECT_EQ(GotPhoto().endpoints().upload_base, kProductionUploadBase);
}

TEST(ProviderClassify, StatusClasses) {
  const GotPhoto p(testing::test_base());
  struct Case {
    std::uint16_t status;
    bool flag;
    StatusKind kind;
    std::optional<RetryReason> reason;
  } cases[] = {
      {200, false, StatusKind::Ok, std::nullopt},
      {299, false, StatusKind::Ok, std::nullopt},
      {300, false, StatusKind::Refused, std::nullopt},
      {302, false, StatusKind::Refused, std::nullopt},
      {400, false, StatusKind::Refused, std::nullopt},
      {404, true, StatusKind::Refused, std::nullopt},
      {401, true, StatusKind::SignInAgain, std::nullopt},
      {403, false, StatusKind::SignInAgain, std::nullopt},
      {403, true, StatusKind::Refused, std::nullopt},
      {429, false, StatusKind::Retry, RetryReason::RateLimited},
      {500, false, StatusKind::Retry, RetryReason::ServerFailure},
      {599, false, StatusKind::Retry, RetryReason::ServerFailure},
      {600, false, StatusKind::Refused, std::nullopt},
      {0, false, StatusKind::Retry, RetryReason::NoReply},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(p.classify_status(reply(c.status, ""), c.flag), (StatusClass{c.kind, c.reason, c.status})) << c.status;
  }
}

TEST(ProviderSlots, ImplementationRoutesToItsEndpoints) {
  const GotPhoto gp(gotphoto::endpoints("http://h/v4/"));
  const Provider& p = gp;
  EXPECT_EQ(p.codes_request("t", 5, 1, 100).url, gotphoto::codes_request(gp.endpoints(), "t", 5, 1, 100).url);
  EXPECT_EQ(p.album_request("t", 5, 6).url, "http://h/v4/jobs/5/galleries/6");
  EXPECT_EQ(p.upload_photo_request("t", 6, PhotoFile{"a.jpg", false}, 1, false)->url, "http://h/v4");
  EXPECT_EQ(p.parse_code_ids(reply(404, "")).error().kind, ErrorKind::NotFound);
}

TEST(ProviderSections, BuildsTheRosterUnderTheLabels) {
  const GotPhoto p(testing::test_base());
  std::vector<RosterSubject> pulled = {{2, "Ann", "Lee", {{"Group", "3a"}}}, {1, "Bo", "", {{"Group", " 3A "}}}};
  auto roster = p.section_dimensions(std::move(pulled));
  ASSERT_TRUE(roster.ok());
  ASSERT_EQ(roster->dimensions.size(), 3u);
  EXPECT_EQ(roster->dimensions[1].field, "Group");
  EXPECT_EQ(roster->subjects.size(), 2u);
  EXPECT_EQ(roster->capabilities, p.capabilities());
  EXPECT_FALSE(p.section_dimensions({}).ok());
}

TEST(SchemeDebug, CompactAndPretty) {
  const Upload u = GotPhoto().upload_rules().upload;
  EXPECT_EQ(scheme_debug(pexa_core::album::One{}), "One");
  EXPECT_EQ(scheme_debug(pexa_core::album::One{}, true), "One");
  const AlbumScheme fields = FieldScheme{u, {"Group"}};
  EXPECT_EQ(scheme_debug(fields),
            R"(Fields(FieldScheme { upload: Upload { album_fields: ["Group", "Teacher"], separator: " - ", )"
            R"(name_replaced: [('/', '-'), ('\\', '-')], name_limit: 120, max_subjects: Some(50) }, )"
            R"(fields: ["Group"] }))");
  Upload bare;
  bare.separator = "\"\n";
  bare.name_replaced = {{U'\'', U'"'}};
  EXPECT_EQ(scheme_debug(AlbumScheme{FieldScheme{bare, {}}}, true),
            "Fields(\n"
            "    FieldScheme {\n"
            "        upload: Upload {\n"
            "            album_fields: [],\n"
            "            separator: \"\\\"\\n\",\n"
            "            name_replaced: [\n"
            "                (\n"
            "                    '\\'',\n"
            "                    '\"',\n"
            "                ),\n"
            "            ],\n"
            "            name_limit: 0,\n"
            "            max_subjects: None,\n"
            "        },\n"
            "        fields: [],\n"
            "    },\n"
            ")");
}

}  // namespace
}  // namespace pexa_provider
