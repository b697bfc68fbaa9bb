// The job file reader: the whole schema into plain records, and every wrong
// job refused with a message naming the field.
#include <gtest/gtest.h>

#include <ostream>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/job_files.h"
#include "job.h"

using vprog::Geometry;
using vprog::Job;
using vprog::JobError;
using vprog::parse_job;

namespace {

TEST(JobReader, ReadsTheWholeSchema) {
  testsupport::TempDir dir;
  dir.write("image.bin", std::string(3000, '\x42'));
  dir.write("table.bin", std::string("\x01\x02\x03", 3));
  dir.write("socket-2.bin", std::string(Geometry::PAGE_BYTES, '\0'));
  const Job job = parse_job(R"({
    "version": 1,
    "seed": "0x10",
    "sockets": {
      "1": {},
      "2": { "bad_blocks": [7, {"block": 300, "pages": [5], "bytes": [0, 5], "value": "0x0F"}],
             "contents": {"file": "socket-2.bin"}, "bad_block_erase": "clears_mark" },
      "3": { "faults": [
        {"kind": "program_fail", "block": 12, "page": 5},
        {"kind": "erase_fail", "block": 3},
        {"kind": "wear_out", "block": 4, "erases": 2},
        {"kind": "stuck_busy", "command": "0x10", "page": 1},
        {"kind": "wrong_id", "byte": 1, "value": "0xA2"},
        {"kind": "bit_flips", "block": 1, "page": 2, "byte": 2111, "bits": 3},
        {"kind": "stuck_bits", "block": 1, "page": 2, "byte": 5, "mask": "0x0F", "value": 0},
        {"kind": "mark_appears", "block": 9, "page": 0, "after": "Program"} ] },
      "4": null },
    "fpga": { "version": "0xF112", "revision": 2, "faults": [
      {"kind": "stuck_register_bits", "register": "SM_CTRL_REG", "mask": "0x400", "value": "0x400"},
      {"kind": "bad_ram_word", "ram": "page_ram", "word": 4607, "mask": 1, "value": 0},
      {"kind": "stuck_state_machine"} ] },
    "board": { "fpga_chip_select": null, "wait_states": 7 },
    "features": { "Bad block handling type": 1, "Verify After Programming": "0x0" },
    "feature_buffers": { "SIGNATURE": {"text": "abc"}, "table": {"file": "table.bin"} },
    "image": { "file": "image.bin", "source": "stream" },
    "erase_blocks": [1, [3, 5], 4],
    "program_blocks": "all",
    "job_type": "read",
    "host": { "abort_after_polls": 3, "abort_operation": "Program", "workspace_bytes": 40000,
              "membuf_fail_from": 9 },
    "operations": ["Initialize", "PowerUp", "Program", "Verify", "PowerDown"]
  })", dir.path());
  EXPECT_EQ(job.seed, 16u);
  ASSERT_NE(job.socket(1), nullptr);
  ASSERT_NE(job.socket(2), nullptr);
  ASSERT_NE(job.socket(3), nullptr);
  EXPECT_EQ(job.socket(4), nullptr);
  const auto& s2 = *job.socket(2);
  ASSERT_EQ(s2.bad_blocks.size(), 2u);
  EXPECT_EQ(s2.bad_blocks[0].block, 7u);
  EXPECT_EQ(s2.bad_blocks[0].pages, (std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(s2.bad_blocks[0].bytes, (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(s2.bad_blocks[0].value, 0);
  EXPECT_EQ(s2.bad_blocks[1].block, 300u);
  EXPECT_EQ(s2.bad_blocks[1].pages, (std::vector<std::uint32_t>{5}));
  EXPECT_EQ(s2.bad_blocks[1].bytes, (std::vector<std::uint32_t>{0, 5}));
  EXPECT_EQ(s2.bad_blocks[1].value, 0x0F);
  ASSERT_TRUE(s2.contents.has_value());
  EXPECT_EQ(s2.contents->size(), Geometry::PAGE_BYTES);
  EXPECT_EQ(s2.bad_block_erase, vprog::BadBlockErase::ClearsMark);
  const auto& f = job.socket(3)->faults;
  ASSERT_EQ(f.size(), 8u);
  EXPECT_EQ(f[0].kind, vprog::FaultKind::ProgramFail);
  EXPECT_EQ(*f[0].block, 12u);
  EXPECT_EQ(*f[0].page, 5u);
  EXPECT_EQ(f[2].erases, 2u);
  EXPECT_EQ(f[3].command, 0x10);
  EXPECT_FALSE(f[3].block.has_value());
  EXPECT_EQ(*f[3].page, 1u);
  EXPECT_EQ(f[4].byte, 1u);
  EXPECT_EQ(f[4].value, 0xA2);
  EXPECT_EQ(f[5].byte, 2111u);
  EXPECT_EQ(f[5].bits, 3u);
  EXPECT_EQ(f[6].mask, 0x0F);
  EXPECT_EQ(f[7].kind, vprog::FaultKind::MarkAppears);
  EXPECT_EQ(f[7].after, "Program");
  EXPECT_EQ(job.fpga.version, 0xF112u);
  EXPECT_EQ(job.fpga.revision, 2u);
  ASSERT_EQ(job.fpga.faults.size(), 3u);
  EXPECT_EQ(job.fpga.faults[0].kind, vprog::FpgaFault::Kind::StuckRegisterBits);
  EXPECT_NE(job.fpga.faults[0].address, 0u);
  EXPECT_EQ(job.fpga.faults[0].mask, 0x400u);
  EXPECT_EQ(job.fpga.faults[1].ram, vprog::FpgaFault::Ram::PageRam);
  EXPECT_EQ(job.fpga.faults[1].word, 4607u);
  EXPECT_EQ(job.fpga.faults[2].kind, vprog::FpgaFault::Kind::StuckStateMachine);
  EXPECT_FALSE(job.board.fpga_chip_select.has_value());
  EXPECT_EQ(job.board.wait_states, 7u);
  EXPECT_EQ(job.features.at("Bad block handling type"), 1u);
  EXPECT_EQ(job.features.at("Verify After Programming"), 0u);
  EXPECT_EQ(job.feature_buffers.at("SIGNATURE"), (std::vector<std::uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(job.feature_buffers.at("table"), (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(job.image.bytes, std::vector<std::uint8_t>(3000, 0x42));
  EXPECT_EQ(job.image.source, vprog::ImageSource::Stream);
  EXPECT_FALSE(job.erase_blocks.all);
  EXPECT_EQ(job.erase_blocks.blocks, (std::vector<std::uint32_t>{1, 3, 4, 5}));
  EXPECT_TRUE(job.program_blocks.all);
  EXPECT_EQ(job.job_type, vprog::JobType::Read);
  EXPECT_EQ(*job.host.abort_after_polls, 3u);
  EXPECT_EQ(job.host.abort_operation, "Program");
  EXPECT_EQ(job.host.workspace_bytes, 40000u);
  EXPECT_EQ(job.host.membuf_fail_from, 9u);
  EXPECT_EQ(job.operations.size(), 5u);
}

TEST(JobReader, DefaultsOfAMinimalJob) {
  const Job job = parse_job(R"({"version": 1, "operations": []})", ".");
  EXPECT_EQ(job.seed, 1u);
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(job.socket(n), nullptr) << "socket " << n;
  EXPECT_EQ(job.fpga.version, 0xF110u);
  EXPECT_EQ(job.fpga.revision, 6u);
  EXPECT_EQ(job.board.fpga_chip_select, 3);
  EXPECT_TRUE(job.image.bytes.empty());
  EXPECT_EQ(job.image.source, vprog::ImageSource::Window);
  EXPECT_TRUE(job.erase_blocks.all);
  EXPECT_TRUE(job.program_blocks.all);
  EXPECT_EQ(job.job_type, vprog::JobType::Program);
  EXPECT_FALSE(job.host.abort_after_polls.has_value());
}

// JSON's "-0" is the number 0 wherever a number is read.
TEST(JobReader, MinusZeroReadsAsZero) {
  const Job job = parse_job(R"({"version": 1, "seed": -0, "operations": [], "sockets": {"2": {"bad_blocks": [-0]}}})", ".");
  EXPECT_EQ(job.seed, 0u);
  ASSERT_NE(job.socket(2), nullptr);
  ASSERT_EQ(job.socket(2)->bad_blocks.size(), 1u);
  EXPECT_EQ(job.socket(2)->bad_blocks[0].block, 0u);
}

TEST(JobReader, GeneratedImagesKeepTheSpareAreaErased) {
  const Job fill = parse_job(R"({"version": 1, "operations": [], "image": {"fill": "0xA5", "blocks": 2}})", ".");
  ASSERT_EQ(fill.image.bytes.size(), 2 * Geometry::BLOCK_BYTES);
  for (std::uint64_t i = 0; i < fill.image.bytes.size(); ++i) {
    const bool spare = i % Geometry::PAGE_BYTES >= Geometry::MAIN_BYTES;
    ASSERT_EQ(fill.image.bytes[i], spare ? 0xFF : 0xA5) << "image byte " << i;
  }
  const Job counter = parse_job(R"({"version": 1, "operations": [], "image": {"pattern": "counter", "blocks": 1}})", ".");
  const auto& b = counter.image.bytes;
  // Page 1's first word is word 512 of the image, most significant byte first.
  const std::size_t p1 = Geometry::PAGE_BYTES;
  EXPECT_EQ(b[p1 + 0], 0x00);
  EXPECT_EQ(b[p1 + 1], 0x00);
  EXPECT_EQ(b[p1 + 2], 0x02);
  EXPECT_EQ(b[p1 + 3], 0x00);
  EXPECT_EQ(b[p1 + 7], 0x01);
  EXPECT_EQ(b[p1 + Geometry::MAIN_BYTES], 0xFF);
}

struct BadJob {
  const char* name;
  const char* json;
  const char* message;  // expected in the error text
};

// Rows print as their names in test listings.
void PrintTo(const BadJob& c, std::ostream* os) { *os << c.name; }

class JobReaderRefuses : public testing::TestWithParam<BadJob> {};

TEST_P(JobReaderRefuses, NamingTheField) {
  const BadJob& c = GetParam();
  try {
    parse_job(c.json, ".");
    FAIL() << "accepted: " << c.json;
  } catch (const JobError& e) {
    EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
        << "message: " << e.what() << "\nwanted: " << c.message;
  }
}

#define OPS R"("operations": ["Initialize", "Program"])"

INSTANTIATE_TEST_SUITE_P(
    Cases, JobReaderRefuses,
    testing::Values(
        BadJob{"not_json", "{", "job: not valid JSON"},
        BadJob{"not_an_object", "[1]", "job: expected an object"},
        BadJob{"duplicate_key", R"({"version": 1, "operations": [], "sockets": {"2": {"bad_blocks": [1], "bad_blocks": [2]}}})",
               "job: key \"bad_blocks\" given twice in \"2\""},
        BadJob{"duplicate_top_key", R"({"version": 1, "version": 1, "operations": []})", "job: key \"version\" given twice"},
        BadJob{"number_beyond_any_type", R"({"version": 7777e777})",
               "version: a number too large for any type (number overflow parsing '7777e777')"},
        BadJob{"number_beyond_any_type_in_a_list",
               R"({"version": 1, )" OPS R"(, "sockets": {"2": {"bad_blocks": [1, {"block": 2}, 1e999]}}})",
               "sockets.2.bad_blocks[2]: a number too large for any type"},
        BadJob{"whole_number_beyond_64_bits", R"({"version": 1, )" OPS R"(, "seed": 99999999999999999999999})",
               "seed: the number is too large (the largest allowed value is "},
        BadJob{"stuck_state_machine_without_one",
               R"({"version": 1, )" OPS R"(, "fpga": {"version": "0x0100", "faults": [{"kind": "stuck_state_machine"}]}})",
               "fpga.faults[0].kind: stuck_state_machine needs an FPGA generation with a state machine; 0x0100 has none"},
        BadJob{"no_version", R"({)" OPS "}", "version: missing"},
        BadJob{"version_2", R"({"version": 2, )" OPS "}", "version: expected 1"},
        BadJob{"unknown_top_key", R"({"version": 1, "colour": 1, )" OPS "}", "colour: unknown key"},
        BadJob{"no_operations", R"({"version": 1})", "operations: missing"},
        BadJob{"unknown_operation", R"({"version": 1, "operations": ["Program", "Flash"]})",
               "operations[1]: unknown operation \"Flash\""},
        BadJob{"fault_block_wrong_type",
               R"({"version": 1, )" OPS R"(, "sockets": {"2": {"faults": [{"kind": "erase_fail", "block": "x"}]}}})",
               "sockets.2.faults[0].block: expected a number"},
        BadJob{"fault_block_bool",
               R"({"version": 1, )" OPS R"(, "sockets": {"2": {"faults": [{"kind": "erase_fail", "block": true}]}}})",
               "sockets.2.faults[0].block: expected a number"},
        BadJob{"fault_missing_field",
               R"({"version": 1, )" OPS R"(, "sockets": {"3": {"faults": [{"kind": "program_fail", "block": 1}]}}})",
               "sockets.3.faults[0].page: missing"},
        BadJob{"fault_unknown_kind",
               R"({"version": 1, )" OPS R"(, "sockets": {"3": {"faults": [{"kind": "melts"}]}}})",
               "sockets.3.faults[0].kind: expected one of"},
        BadJob{"fault_field_of_other_kind",
               R"({"version": 1, )" OPS R"(, "sockets": {"3": {"faults": [{"kind": "erase_fail", "block": 1, "page": 2}]}}})",
               "sockets.3.faults[0].page: unknown key"},
        BadJob{"fault_after_unknown",
               R"({"version": 1, )" OPS R"(, "sockets": {"1": {"faults": [{"kind": "erase_fail", "block": 1, "after": "Erase"}]}}})",
               "sockets.1.faults[0].after: operation \"Erase\" is not among"},
        BadJob{"stuck_busy_other_command",
               R"({"version": 1, )" OPS R"(, "sockets": {"1": {"faults": [{"kind": "stuck_busy", "command": "0x70"}]}}})",
               "sockets.1.faults[0].command: expected one of the busy commands"},
        BadJob{"block_out_of_range", R"({"version": 1, )" OPS R"(, "sockets": {"1": {"bad_blocks": [1024]}}})",
               "sockets.1.bad_blocks[0]: 1024 is out of range 0-1023"},
        BadJob{"negative_number", R"({"version": 1, )" OPS R"(, "seed": -1})", "seed: expected a number of at least 0"},
        BadJob{"float_number", R"({"version": 1, )" OPS R"(, "seed": 1.5})", "seed: expected a whole number"},
        BadJob{"bad_hex", R"({"version": 1, )" OPS R"(, "features": {"x": "0xG1"}})", "features.x: \"0xG1\" is not a hex number"},
        BadJob{"hex_too_big", R"({"version": 1, )" OPS R"(, "features": {"x": "0x123456789"}})", "features.x: "},
        BadJob{"socket_5", R"({"version": 1, )" OPS R"(, "sockets": {"5": {}}})", "sockets.5: unknown key"},
        BadJob{"socket_not_object", R"({"version": 1, )" OPS R"(, "sockets": {"2": 3}})", "sockets.2: expected an object"},
        BadJob{"mark_value_too_big",
               R"({"version": 1, )" OPS R"(, "sockets": {"2": {"bad_blocks": [{"block": 1, "value": 256}]}}})",
               "sockets.2.bad_blocks[0].value: 256 is out of range 0-255"},
        BadJob{"fpga_unknown_register",
               R"({"version": 1, )" OPS R"(, "fpga": {"faults": [{"kind": "stuck_register_bits", "register": "SM_CTLR", "mask": 1, "value": 0}]}})",
               "fpga.faults[0].register: unknown register \"SM_CTLR\""},
        BadJob{"fpga_ram_word_out_of_range",
               R"({"version": 1, )" OPS R"(, "fpga": {"faults": [{"kind": "bad_ram_word", "ram": "address_ram", "word": 16, "mask": 1, "value": 0}]}})",
               "fpga.faults[0].word: 16 is out of range 0-15"},
        BadJob{"fpga_revision_too_big", R"({"version": 1, )" OPS R"(, "fpga": {"revision": 256}})", "fpga.revision: 256 is out of range 0-255"},
        BadJob{"chip_select_1", R"({"version": 1, )" OPS R"(, "board": {"fpga_chip_select": 1}})",
               "board.fpga_chip_select: expected 3, 0 or null"},
        BadJob{"wait_states_16", R"({"version": 1, )" OPS R"(, "board": {"wait_states": 16}})", "board.wait_states: 16 is out of range 0-15"},
        BadJob{"image_two_sources", R"({"version": 1, )" OPS R"(, "image": {"fill": 0, "pattern": "counter", "blocks": 1}})",
               "image: expected exactly one of"},
        BadJob{"image_no_blocks", R"({"version": 1, )" OPS R"(, "image": {"fill": 0}})", "image.blocks: missing"},
        BadJob{"image_too_many_blocks", R"({"version": 1, )" OPS R"(, "image": {"fill": 0, "blocks": 1025}})",
               "image.blocks: 1025 is out of range 1-1024"},
        BadJob{"image_missing_file", R"({"version": 1, )" OPS R"(, "image": {"file": "no-such-image.bin"}})",
               "image.file: file \"./no-such-image.bin\" does not exist"},
        BadJob{"image_not_regular", R"({"version": 1, )" OPS R"(, "image": {"file": "/dev/zero"}})",
               "image.file: \"/dev/zero\" is not a regular file"},
        BadJob{"image_source", R"({"version": 1, )" OPS R"(, "image": {"fill": 0, "blocks": 1, "source": "tape"}})",
               "image.source: expected one of \"window\", \"stream\""},
        BadJob{"range_reversed", R"({"version": 1, )" OPS R"(, "erase_blocks": [[5, 3]]})", "erase_blocks[0]: range ends before it begins"},
        BadJob{"range_three", R"({"version": 1, )" OPS R"(, "program_blocks": [[1, 2, 3]]})", "program_blocks[0]: expected a range"},
        BadJob{"set_word", R"({"version": 1, )" OPS R"(, "program_blocks": "some"})", "program_blocks: expected \"all\" or a list"},
        BadJob{"job_type", R"({"version": 1, )" OPS R"(, "job_type": "format"})", "job_type: expected one of"},
        BadJob{"feature_buffer_both", R"({"version": 1, )" OPS R"(, "feature_buffers": {"b": {"text": "x", "file": "y"}}})",
               "feature_buffers.b: expected exactly one of"},
        BadJob{"abort_operation_alone", R"({"version": 1, )" OPS R"(, "host": {"abort_operation": "Program"}})",
               "host.abort_after_polls: missing"},
        BadJob{"too_deep", "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]",
               "nested deeper than"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JobReader, LoadJobResolvesFilesBesideTheJobFile) {
  testsupport::TempDir dir;
  dir.write("img.bin", std::string(10, '\x01'));
  dir.write("job.json", R"({"version": 1, "operations": [], "image": {"file": "img.bin"}})");
  const Job job = vprog::load_job(dir.path() / "job.json");
  EXPECT_EQ(job.image.bytes.size(), 10u);
  EXPECT_EQ(job.image.file, dir.path() / "img.bin");
  EXPECT_THROW(vprog::load_job(dir.path() / "missing.json"), JobError);
}

}  // namespace
