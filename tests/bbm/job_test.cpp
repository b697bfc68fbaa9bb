// Schemes 0 and 1 in a job on the virtual programmer, as the operator sees
// it: the job selects the scheme by "Bad block handling type", the engine's
// Initialize builds and announces it, and power-up reports the factory bad
// blocks to it, which writes its summary and rejects sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/checks.h"
#include "common/e2e_support.h"
#include "job.h"
#include "runner.h"

namespace {

using testsupport::logged;

// A job of Initialize and PowerUp; `sockets` and `features` are JSON object
// bodies.
vprog::RunResult run(const std::string& sockets, const std::string& features) {
  const std::string text = R"({"version": 1, "sockets": {)" + sockets + R"(}, "features": {)" + features +
                           R"(}, "operations": ["Initialize", "PowerUp", "PowerDown"]})";
  vprog::Job job = vprog::parse_job(text, std::filesystem::temp_directory_path());
  return e2e::RunVprogJob(job, vprog::RunOptions{});
}

const vprog::OperationRecord* op(const vprog::RunResult& r, const std::string& name) {
  for (const auto& o : r.operations) {
    if (o.name == name) return &o;
  }
  return nullptr;
}

std::string log_text(const vprog::RunResult& r) {
  std::string all;
  for (const auto& l : r.event_log) all += "  [" + l + "]\n";
  return all;
}

TEST(SchemeJob, SkipSchemeIsBuiltAnnouncedAndToldTheBadBlocks) {
  const auto r = run(R"("1": {}, "2": {"bad_blocks": [7, 300]}, "3": {}, "4": {})",
                     R"("Bad block handling type": 1)");
  ASSERT_NE(op(r, "Initialize"), nullptr);
  EXPECT_FALSE(op(r, "Initialize")->error.has_value()) << op(r, "Initialize")->error->text;
  EXPECT_FALSE(op(r, "PowerUp")->error.has_value()) << op(r, "PowerUp")->error->text;
  EXPECT_TRUE(logged(r.event_log, "Bad blocking scheme = Skip Bad Blocks")) << log_text(r);
  // Operator socket n is socket index 4 - n, and the summary shows n.
  EXPECT_TRUE(logged(r.event_log, "Skt2 bad blocks= < 2> 7, 300,")) << log_text(r);
  EXPECT_TRUE(logged(r.event_log, "Skt4 bad blocks= < 0>")) << log_text(r);
  EXPECT_TRUE(r.miscompares.empty());
  EXPECT_EQ(r.exit_status(), 0);
}

TEST(SchemeJob, BlockZeroBadFailsTheSocketOnlyUnderScheme1) {
  struct Row {
    u32 id;
    const char* name;
    bool rejected;
  } rows[] = {{1, "Skip Bad Blocks", true}, {0, "None", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto r = run(R"("1": {}, "3": {"bad_blocks": [0, 9]})",
                       R"("Bad block handling type": )" + std::to_string(row.id));
    EXPECT_TRUE(logged(r.event_log, std::string("Bad blocking scheme = ") + row.name)) << log_text(r);
    EXPECT_EQ(logged(r.event_log, "Block 0 is bad on Skt3"), row.rejected) << log_text(r);
    std::vector<host::MisCompareRecord> reads;
    for (const auto& m : r.miscompares) {
      if (m.op == 6) reads.push_back(m);
    }
    if (row.rejected) {
      ASSERT_EQ(reads.size(), 1u);
      EXPECT_EQ(reads[0].mask, 0x2);  // operator socket 3 is socket index 1
      EXPECT_EQ(reads[0].address, 0u);
      EXPECT_EQ(reads[0].expected, 1u);
      EXPECT_EQ(r.sockets[2].state, vprog::SocketState::Failed);
      EXPECT_EQ(r.sockets[0].state, vprog::SocketState::Passed);
    } else {
      EXPECT_TRUE(reads.empty());
      EXPECT_EQ(r.sockets[2].state, vprog::SocketState::Passed);
    }
  }
}

TEST(SchemeJob, RegistryErrorsEndInitialize) {
  struct Row {
    const char* name;
    std::string features;
    const char* text;
  } rows[] = {
      {"no scheme id", R"("Verify After Programming": 0)", "Missing parameter: Bad block handling type"},
      {"unregistered id", R"("Bad block handling type": 2)", "Unsupported Bad block handling type ID=0x 2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto r = run(R"("1": {})", row.features);
    const auto* init = op(r, "Initialize");
    ASSERT_NE(init, nullptr);
    ASSERT_TRUE(init->error.has_value());
    EXPECT_EQ(init->error->code, 553u);
    EXPECT_EQ(init->error->text, row.text);
  }
}

}  // namespace
