// An Initialize that did not run to its end, whatever made it fail: the job
// ends there (every later operation "not run", exit status 3) and no device
// sees a strobe. Called directly on the algorithm object, every later
// operation answers error 32, the module's own guard.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "AlgImagePaging.h"
#include "FlashAlg64.h"
#include "e2e/e2e_support.h"
#include "nand/nand_device.h"

namespace e2e {
namespace {

struct Cause {
  const char* name;
  std::function<void(vprog::Job&)> set_up;
  u32 init_code;
  const char* init_text;  // null: not checked
};

const std::vector<std::string> kOperations = {"Initialize", "PowerUp",  "IDCheck",       "Erase",
                                               "BlankCheck", "Program",  "Verify",        "Read",
                                               "Protect",    "VerifySecProt", "ReadSecProt", "PowerDown"};

// Calls `op` on the algorithm object as the host would, outside the host's
// operation loop; answers the error it raised (none: code 0).
HostError call_directly(TwAlgorithm* alg, const std::string& op) {
  const vprog::AlgorithmViews v = vprog::views_of(alg);
  ImagePageInfo window{};
  try {
    if (op == "PowerUp") v.root->PowerUp();
    else if (op == "PowerDown") v.root->PowerDown();
    else if (op == "IDCheck") v.flash->IDCheck();
    else if (op == "BlankCheck") v.flash->BlankCheck();
    else if (op == "Erase") v.flash->Erase();
    else if (op == "Protect") v.flash->Protect();
    else if (op == "Program") v.paging->Program(window);
    else if (op == "Verify") v.paging->Verify(window);
    else if (op == "Read") v.paging->Read(window);
    else if (op == "VerifySecProt") v.paging->VerifySecProt();
    else if (op == "ReadSecProt") v.flash64->ReadSecProt();
  } catch (const HostError& e) {
    return e;
  }
  return HostError{0, 0, "", op + " answered without an error"};
}

TEST(FailedInitialize, EndsTheJobAndEveryLaterCallAnswersError32WithoutTouchingADevice) {
  const std::vector<Cause> causes = {
      {"unbuilt scheme id", [](vprog::Job& j) { j.features["Bad block handling type"] = 999; }, 553,
       "Unsupported Bad block handling type ID=0x3E7"},
      {"scheme 26 without its partitions", [](vprog::Job& j) { j.features["Bad block handling type"] = 26; }, 553,
       nullptr},
      {"first buffer refused", [](vprog::Job& j) { j.host.membuf_fail_from = 1; }, 553,
       "No enough memory m_PrimaryBadBlockInfo_p"},
      {"second buffer refused", [](vprog::Job& j) { j.host.membuf_fail_from = 2; }, 553,
       "No enough memory m_SecondaryBadBlockInfo_p"},
      {"third buffer refused", [](vprog::Job& j) { j.host.membuf_fail_from = 3; }, 31,
       "FPGATest_BRAM: no host buffer of 16384 bytes"},
      {"state machine reset stuck",
       [](vprog::Job& j) {
         j.fpga.faults = vprog::parse_job(R"({"version": 1, "operations": [], "fpga": {"faults": [
             {"kind": "stuck_register_bits", "register": "SM_CTRL_REG", "mask": "0x400", "value": "0x400"}]}})",
                                          ".")
                             .fpga.faults;
       },
       32, nullptr},
  };
  for (const Cause& c : causes) {
    SCOPED_TRACE(c.name);
    vprog::Job job = BaseJob(2, kOperations);
    c.set_up(job);
    vprog::RunOptions options;
    std::array<nand::Counters, 4> counters;
    options.inspect_devices = [&](int n, const nand::NandDevice& dev) { counters[n - 1] = dev.counters(); };
    std::vector<std::pair<std::string, HostError>> direct;
    options.after_operation = [&](TwAlgorithm* alg, const std::string& op) {
      if (op != "Initialize") return;
      for (std::size_t i = 1; i < kOperations.size(); ++i)
        direct.emplace_back(kOperations[i], call_directly(alg, kOperations[i]));
    };
    const vprog::RunResult r = e2e::RunVprogJob(job, options);

    ASSERT_EQ(r.operations.size(), kOperations.size());
    const auto& init = r.operations[0];
    ASSERT_TRUE(init.error) << "Initialize must fail";
    EXPECT_EQ(init.error->code, c.init_code) << init.error->text;
    if (c.init_text) {
      EXPECT_EQ(init.error->text, c.init_text);
    }
    for (std::size_t i = 1; i < r.operations.size(); ++i) {
      const auto& op = r.operations[i];
      EXPECT_FALSE(op.run) << op.name << " ran after a failed Initialize";
      EXPECT_FALSE(op.error) << op.name;
      EXPECT_FALSE(op.result) << op.name << " answered a result";
    }
    ASSERT_EQ(direct.size(), kOperations.size() - 1);
    for (const auto& [op, error] : direct) {
      EXPECT_EQ(error.code, 32u) << op << ": " << error.text;
      EXPECT_EQ(error.text, "assert failed: m_bSchemeBuilt") << op;
    }
    EXPECT_EQ(r.exit_status(), 3);
    EXPECT_TRUE(r.miscompares.empty()) << "no socket is failed for the module's own error";
    for (int n = 1; n <= 4; ++n) {
      const nand::Counters& k = counters[n - 1];
      EXPECT_EQ(k.command_strobes + k.address_strobes + k.data_in_strobes + k.data_out_strobes, 0u)
          << "socket " << n << " was strobed";
    }
    for (int n = 1; n <= 4; ++n)
      EXPECT_TRUE(r.sockets[n - 1].bad_blocks.empty()) << "socket " << n << ": no scan ran";
    const std::string report = vprog::report_json(r);
    EXPECT_NE(report.find("\"status\": \"not run\""), std::string::npos);
  }
}

// The operator's stop ends the job: the operation it arrives in is marked
// aborted, nothing after it runs, and no socket is failed for it.
TEST(FailedInitialize, AStopRequestRunsNoFurtherOperation) {
  vprog::Job job = BaseJob(4, {"Initialize", "PowerUp", "Erase", "Program", "Verify", "PowerDown"});
  job.host.abort_after_polls = 2;
  job.host.abort_operation = "Program";
  const vprog::RunResult r = e2e::RunVprogJob(job, vprog::RunOptions{});
  ASSERT_EQ(r.operations.size(), 6u);
  EXPECT_TRUE(r.operations[2].passed) << "Erase";
  EXPECT_TRUE(r.operations[3].aborted) << "Program";
  EXPECT_EQ(r.operations[3].result, 1u) << "ALG_RESULT_ABORTED";
  for (std::size_t i = 4; i < 6; ++i) {
    EXPECT_FALSE(r.operations[i].run) << r.operations[i].name;
    EXPECT_EQ(r.operations[i].device_time_ns, 0u) << r.operations[i].name;
  }
  EXPECT_TRUE(r.miscompares.empty());
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(r.sockets[n - 1].state, vprog::SocketState::Passed) << "socket " << n;
  EXPECT_EQ(r.exit_status(), 1);
  const std::string report = vprog::report_json(r);
  EXPECT_NE(report.find("\"status\": \"aborted\""), std::string::npos);
  EXPECT_NE(report.find("\"status\": \"not run\""), std::string::npos);
}

}  // namespace
}  // namespace e2e
