// import fhir meets Bundles of every wrong shape: each value of the portal
// fixture in turn replaced by null, a number, a text, a list and an object.
// Planning never throws or crashes, skips what it cannot read with a
// reason, and the texts it would store fit their fields.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "app/health/fhir_import.h"

namespace vtl::health {
namespace {

using json = nlohmann::json;

json fixture() {
  std::ifstream in(std::string(VTL_HEALTH_FIXTURES) + "/portal_bundle.json");
  std::stringstream text;
  text << in.rdbuf();
  json bundle;
  std::string error;
  EXPECT_TRUE(parse_bundle(text.str(), bundle, error)) << error;
  return bundle;
}

// Every place in the tree, as a pointer.
void places(const json& j, const json::json_pointer& at, std::vector<json::json_pointer>& out) {
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      out.push_back(at / it.key());
      places(it.value(), at / it.key(), out);
    }
  } else if (j.is_array()) {
    for (std::size_t i = 0; i < j.size(); ++i) {
      out.push_back(at / i);
      places(j[i], at / i, out);
    }
  }
}

TEST(ImportShapes, EveryValueOfAWrongKindIsSurvived) {
  const json bundle = fixture();
  std::vector<json::json_pointer> all;
  places(bundle, json::json_pointer(), all);
  ASSERT_GT(all.size(), 300u);
  const json odd[] = {nullptr, 0, -1.5, 18446744073709551615ULL, "x", json::array(), json::object()};
  Household household;
  int planned = 0;
  for (const json::json_pointer& p : all) {
    for (const json& value : odd) {
      json changed = bundle;
      changed[p] = value;
      std::string error;
      // What parse_bundle refuses is not planned (the whole import stops).
      if (!bundle_shape(changed, error)) continue;
      ImportPlan plan;
      ASSERT_NO_THROW(plan = plan_import(changed, household)) << p.to_string() << " = " << value.dump();
      ++planned;
      for (const Entry& e : plan.entries) {
        ASSERT_LE(e.category.size(), 18u) << p.to_string();
        ASSERT_LE(e.what.size(), 40u) << p.to_string();
        ASSERT_TRUE(e.cost.has_value()) << p.to_string();
        ASSERT_LE(e.cost->units() < 0 ? -e.cost->units() : e.cost->units(), 999999999) << p.to_string();
      }
      for (const Member& m : plan.members) {
        ASSERT_LE(m.id.size(), 5u) << p.to_string();
        ASSERT_LE(m.last.size(), 30u) << p.to_string();
        ASSERT_FALSE(m.id.empty()) << p.to_string();
      }
    }
  }
  EXPECT_GT(planned, 1000);
}

TEST(ImportShapes, WhatIsNoBundleIsRefusedWithTheReason) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"", "not valid JSON"},
      {"{\"resourceType\": \"Bundle\", \"entry\": [", "not valid JSON"},
      {"[1, 2]", "not a FHIR Bundle"},
      {"{\"resourceType\": \"Patient\"}", "not a FHIR Bundle"},
      {"{\"resourceType\": \"Bundle\", \"entry\": {}}", "the Bundle's entry is not a list"},
      {"{\"resourceType\": \"Bundle\", \"entry\": [7]}", "entry 1 is not a resource"},
      {"{\"resourceType\": \"Bundle\", \"entry\": [{\"resource\": []}]}", "entry 1 is not a resource"},
  };
  for (const Case& c : cases) {
    json bundle;
    std::string error;
    EXPECT_FALSE(parse_bundle(c.text, bundle, error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
  }
  // Nesting deeper than any Bundle needs is refused before it costs memory.
  std::string deep = "{\"resourceType\": \"Bundle\", \"x\": ";
  for (int i = 0; i < 100000; ++i) deep += '[';
  json bundle;
  std::string error;
  EXPECT_FALSE(parse_bundle(deep, bundle, error));
  EXPECT_EQ(error.rfind("values nested more than 64 deep", 0), 0u) << error;
}

}  // namespace
}  // namespace vtl::health
