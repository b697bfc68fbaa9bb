// The check that image data carries no bad-block marks of its own, with the
// one-word mark test and with special mark arrays.
#include <gtest/gtest.h>

#include "engine/engine_job.h"

namespace engine_test {
namespace {

// One page image, one list of codes and the expected answer of CheckImageBadBlkmark.
struct ImageMarkCase {
  const char* name;
  std::vector<u16> codes;                   // empty = the one-word test
  std::vector<std::pair<u32, u8>> spare;    // spare bytes set in the page of socket index `socket`
  bool per_socket;
  int socket;
  std::string error;                        // empty = accepted
};

class ImageMarks : public ::testing::TestWithParam<ImageMarkCase> {};

// The job runs Initialize alone, so the hook is called once, on an engine whose settings are in
// place. The exception is caught inside the hook and kept for the checks after the run, which
// keeps it from ending the operation.
TEST_P(ImageMarks, AcceptOrRaise) {
  const ImageMarkCase& c = GetParam();
  std::optional<HostError> raised;
  std::vector<std::string> log_before;
  run_engine_job(powerup_job(R"("1": {})", "", R"("Initialize")"), [&](StdNand& e, const std::string&) {
    std::vector<std::vector<uchar>> pages(4, std::vector<uchar>(PAGE_BYTES, 0xFF));
    // Spare offsets count from the end of the main area: offset 1 is page byte 2049.
    for (const auto& [at, v] : c.spare) pages[c.socket][2048 + at] = v;
    uchar* data[4] = {pages[0].data(), pages[1].data(), pages[2].data(), pages[3].data()};
    // In shared mode the row's page goes in as entry 0, whichever socket index the row names.
    if (!c.per_socket) data[0] = pages[c.socket].data();
    // The row is const; a local copy gives the writable pointer that is passed on.
    std::vector<u16> codes = c.codes;
    try {
      // Block 3 and page 1 come back in the expected texts as "blk=3, page=1".
      e.CheckImageBadBlkmark(PAGE_BYTES, data,
                             c.per_socket ? BadBlockMgr::DATA_MODE_PER_SOCKET : BadBlockMgr::DATA_MODE_SHARED, 3, 1,
                             codes.empty() ? nullptr : codes.data());
    } catch (const HostError& err) {
      raised = err;
    }
  });
  if (c.error.empty()) {
    EXPECT_FALSE(raised) << raised->text;
    return;
  }
  ASSERT_TRUE(raised) << "accepted";
  EXPECT_EQ(raised->code, 553u);
  EXPECT_EQ(raised->text, c.error);
}

// The one-word test reports the settings it worked with instead of block and page.
const char* const kOneWord =
    "m_DataWidth = 8, m_bUse8BitBadBlockMarking = 0, adjustedBBMarkOffset = 0, m_BadBlkmarkOffset = 0\n";

// The number after "i =" is the index of the code at which the check gave up. With spare byte 0
// cleared, {3, 15} fails at index 1, while {3, 3, 15} is accepted because byte 1 is still 0xFF.
// {4, 4, 15} fails at index 1 as soon as byte 1 is cleared.
INSTANTIATE_TEST_SUITE_P(
    Table, ImageMarks,
    ::testing::Values(
        ImageMarkCase{"OneWordErased", {}, {}, false, 0, ""},
        ImageMarkCase{"OneWordMarkByte", {}, {{0, 0x00}}, false, 0, kOneWord},
        ImageMarkCase{"OneWordOtherByte", {}, {{1, 0x00}}, false, 0, ""},
        ImageMarkCase{"AndPasses", {3, 15}, {}, false, 0, ""},
        ImageMarkCase{"AndFails", {3, 15}, {{0, 0x00}}, false, 0,
                      "Datafile has invalid bad block mark: blk=3, page=1 BBmark != NULL i =  1\n"},
        ImageMarkCase{"AndAndSecondPasses", {3, 3, 15}, {{0, 0x00}}, false, 0, ""},
        ImageMarkCase{"OrAllErased", {4, 4, 15}, {}, false, 0, ""},
        ImageMarkCase{"OrSecondFails", {4, 4, 15}, {{1, 0x00}}, false, 0,
                      "Datafile has invalid bad block mark: blk=3, page=1 BBmark != NULL i =  1\n"},
        ImageMarkCase{"EndFirstAcceptsNothing", {15}, {}, false, 0,
                      "Datafile has invalid bad block mark: blk=3, page=1 BBmark != NULL i =  0\n"},
        ImageMarkCase{"PerSocketNamesTheSocket", {4, 15}, {{0, 0x12}}, true, 2,
                      "Datafile has invalid bad block mark: blk=3, page=1 skt=2 BBmark != NULL i =  0\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The page is all zeros, so its mark byte is 0x00, which the one-word test refuses in the table
// above. With m_bProgramPassed set, the same call must not raise.
TEST(ImageMarks, NotCheckedOnceAProgramPassed) {
  bool raised = false;
  run_engine_job(powerup_job(R"("1": {})", "", R"("Initialize")"), [&](StdNand& e, const std::string&) {
    std::vector<uchar> page(PAGE_BYTES, 0x00);
    uchar* data[4] = {page.data(), nullptr, nullptr, nullptr};
    e.m_bProgramPassed = true;
    try {
      e.CheckImageBadBlkmark(PAGE_BYTES, data, BadBlockMgr::DATA_MODE_SHARED, 0, 0, nullptr);
    } catch (const HostError&) {
      raised = true;
    }
    // The flag goes back to false before the engine carries on with the job.
    e.m_bProgramPassed = false;
  });
  EXPECT_FALSE(raised);
}

}  // namespace
}  // namespace engine_test
