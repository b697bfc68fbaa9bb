// The partition schemes' special mark arrays in the engine's factory scan, on
// four simulated sockets: which factory marks each form finds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/e2e_support.h"
#include "partition_support.h"
#include "runner.h"

using namespace partition_test;

namespace {

// Partition features as the body of a JSON object (no braces).
std::string features_json(u32 id, const Layout& layout, const char* prefix = "QMP") {
  std::string out = "\"Bad block handling type\": " + std::to_string(id);
  for (const auto& [name, value] : partition_features(layout, prefix)) {
    out += ", \"" + name + "\": " + std::to_string(value);
  }
  return out;
}

// Initialize, PowerUp and PowerDown with the given sockets (JSON object body).
vprog::Job powerup_job(u32 id, const std::string& sockets, const char* prefix = "QMP") {
  const std::string text = R"({"version": 1, "sockets": {)" + sockets + R"(}, "features": {)" +
                           features_json(id, {{0, 99, 90}, {100, 1023, 900}}, prefix) +
                           R"(}, "operations": ["Initialize", "PowerUp", "PowerDown"]})";
  return vprog::parse_job(text, std::filesystem::temp_directory_path());
}

vprog::RunResult powerup(u32 id, const std::string& sockets, const char* prefix = "QMP") {
  return e2e::RunVprogJob(powerup_job(id, sockets, prefix), vprog::RunOptions{});
}

void expect_no_errors(const vprog::RunResult& r) {
  for (const auto& op : r.operations)
    EXPECT_FALSE(op.error) << op.name << " raised " << op.error->code << " \"" << op.error->text << "\"";
  EXPECT_TRUE(r.module_errors.empty());
}

// Marks at spare byte 0 only, at bytes 0 and 53, and at bytes 0, 52 and 53.
const std::string kSockets =
    R"("1": {"bad_blocks": [{"block": 7, "pages": [0]}, 300]},
       "2": {"bad_blocks": [{"block": 20, "pages": [1], "bytes": [0, 53]}]},
       "3": {"bad_blocks": [{"block": 30, "pages": [0], "bytes": [0, 52, 53]}]},
       "4": {})";

TEST(PartitionMarks, EachFormFindsTheMarksItsArrayDescribes) {
  struct Row {
    u32 id;
    const char* prefix;
    std::array<std::vector<u32>, 4> found;  // by operator socket number - 1
  };
  const std::vector<Row> rows = {
      // Byte 0 (the template's array, and the engine's own test for 116).
      {26, "QMP", {{{7, 300}, {20}, {30}, {}}}},
      {116, "QMP", {{{7, 300}, {20}, {30}, {}}}},
      // Bytes 0 and 53 must both be marked.
      {129, "QMP", {{{}, {20}, {30}, {}}}},
      // Bytes 0, 52 and 53.
      {136, "IMP", {{{}, {}, {30}, {}}}},
      // Bytes 0 and 90: byte 90 lies past this device's 64 spare bytes and
      // reads as erased, so no factory bad block is ever found.
      {283, "MMP", {{{}, {}, {}, {}}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE("scheme " + std::to_string(r.id));
    const vprog::RunResult result = powerup(r.id, kSockets, r.prefix);
    expect_no_errors(result);
    for (int n = 0; n < 4; ++n) EXPECT_EQ(result.sockets[n].bad_blocks, r.found[n]) << "socket " << n + 1;
  }
}

// Scheme 219 with "bad block detection": the page check reads the main-area
// mark (here byte 0 of page 0, one page per block to keep the scan short),
// not the spare area.
TEST(PartitionMarks, Scheme219PageCheckReadsTheMainArea) {
  vprog::Job job = powerup_job(219, R"("1": {"bad_blocks": [7]}, "2": {}, "3": {}, "4": {})");
  job.features["bad block detection"] = 1;
  job.features["BBM location Pages"] = 1;
  // Socket 2: main byte 0 of block 6 page 0 written, the rest erased.
  std::vector<u8> dump(8 * 64 * 2112, 0xFF);
  dump[6 * 64 * 2112] = 0x00;
  job.sockets[1]->contents = dump;
  const vprog::RunResult r = e2e::RunVprogJob(job, vprog::RunOptions{});
  expect_no_errors(r);
  EXPECT_TRUE(r.sockets[0].bad_blocks.empty());  // its mark is in the spare area
  EXPECT_EQ(r.sockets[1].bad_blocks, std::vector<u32>{6});
}

}  // namespace
