/*
 * Turns the text of a job file into a checked Job, or throws a JobError that names the place at
 * fault. load_job reads the file and hands its text and folder to parse_job, which limits the
 * nesting, parses with a callback that refuses repeated keys, and then reads the document section
 * by section. Small readers do the checking: they take a JSON value with its Field, the path
 * printed in messages, and return a value in range or fail. Operations are read before sockets and
 * host settings, because those may name an operation.
 */
#include "job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "fpga/fpga_config.h"

namespace vprog {

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Deepest nesting a job file needs is 5; anything far deeper is refused
// before parsing so no input can exhaust the stack.
constexpr int MAX_NESTING = 32;
// Feature buffers are tables and texts, never whole images.
constexpr std::uintmax_t MAX_FEATURE_BUFFER_BYTES = 16u << 20;

// A place in the job file, printed as the message's field name.
class Field {
 public:
  explicit Field(std::string path) : m_path(std::move(path)) {}
  // Builds a new Field and leaves this one as it is, so one parent can serve many members. At the
  // top level the path is empty and the key stands alone, giving "image" and, one level down,
  // "image.blocks".
  Field key(const std::string& k) const { return Field(m_path.empty() ? k : m_path + "." + k); }
  Field index(std::size_t i) const { return Field(m_path + "[" + std::to_string(i) + "]"); }
  // Never returns, so callers can use a pointer or a value right after its check without an else
  // branch. An empty path, meaning the whole document, is printed as "job".
  [[noreturn]] void fail(const std::string& what) const {
    throw JobError((m_path.empty() ? std::string("job") : m_path) + ": " + what);
  }
  const std::string& path() const { return m_path; }

 private:
  std::string m_path;
};

std::string in_quotes(const std::string& s) { return "\"" + s + "\""; }

// Counts open brackets without parsing, so it has to follow strings: a bracket inside quotes is
// text, and the character after a backslash is skipped so that an escaped quote does not end the
// string. Level 32 is accepted and level 33 is refused. Unbalanced brackets are left for the
// parser to report.
void check_nesting(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > MAX_NESTING)
        throw JobError("job: nested deeper than " + std::to_string(MAX_NESTING) + " levels");
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

// The object at `f` with only the keys `allowed`.
const json& object(const json& v, const Field& f, std::initializer_list<const char*> allowed) {
  if (!v.is_object()) f.fail("expected an object");
  // A key outside the caller's list stops the job, so a misspelt optional key is not passed over
  // in silence. A new key has to be added to that list as well as read.
  for (const auto& item : v.items()) {
    const std::string& k = item.key();
    if (std::none_of(allowed.begin(), allowed.end(), [&](const char* a) { return k == a; })) {
      std::string list;
      for (const char* a : allowed) list += std::string(list.empty() ? "" : ", ") + a;
      f.key(k).fail("unknown key (expected one of: " + list + ")");
    }
  }
  return v;
}

// A null pointer means the key is absent. A key whose value is null gives a pointer to a JSON
// null, which the caller has to deal with. The pointer leads into the document and is valid only
// while that lives.
const json* member(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// Accepts a whole number or a "0x" string and returns it if it is at most max. Negative values,
// floats and other types fail. Callers that cast to a narrower type rely on max for it.
std::uint64_t number(const json& v, const Field& f, std::uint64_t max) {
  std::uint64_t n = 0;
  if (v.is_number_unsigned()) {
    n = v.get<std::uint64_t>();
  } else if (v.is_number_integer()) {
    // "-0" is 0.
    if (v.get<std::int64_t>() != 0)
      f.fail("expected a number of at least 0, not " + std::to_string(v.get<std::int64_t>()));
  } else if (v.is_number_float()) {
    // A whole number beyond 64 bits arrives as a float.
    const double d = v.get<double>();
    // No float is accepted, not even 3.0; these tests only choose the message. The constant is 2
    // to the power of 64, the first whole number that a 64-bit unsigned value cannot hold.
    if (std::isfinite(d) && d == std::floor(d) && d >= 18446744073709551616.0)
      f.fail("the number is too large (the largest allowed value is " + std::to_string(max) + ")");
    if (std::isfinite(d) && d == std::floor(d) && d < 0)
      f.fail("expected a number of at least 0, not a negative number");
    f.fail("expected a whole number");
  } else if (v.is_string()) {
    const std::string s = v.get<std::string>();
    // At least one digit must follow the prefix, so "0x" alone is refused, and so is decimal text
    // such as "12".
    if (s.size() < 3 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X'))
      f.fail("expected a number (or a \"0x..\" string), not " + in_quotes(s));
    for (std::size_t i = 2; i < s.size(); ++i) {
      const char c = s[i];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else f.fail(in_quotes(s) + " is not a hex number");
      // Tested before the shift, so that n cannot lose its top bits. With max 0xFFFFFFFF the limit
      // is 0x0FFFFFFF: seven F digits may take an eighth, but 0x10000000 may not take a ninth.
      // Leading zeros leave n at 0 and do not count.
      if (n > (max >> 4)) f.fail(in_quotes(s) + " is above the largest allowed value " + std::to_string(max));
      n = n << 4 | static_cast<std::uint64_t>(d);
    }
  } else {
    f.fail("expected a number");
  }
  if (n > max) f.fail(std::to_string(n) + " is above the largest allowed value " + std::to_string(max));
  return n;
}

// Reads with the 64-bit maximum so that the range message can show both bounds: 300 where 0 to 255
// is allowed gives "300 is out of range 0-255". As hi has 32 bits, the cast after the check loses
// nothing.
std::uint32_t number_in(const json& v, const Field& f, std::uint32_t lo, std::uint32_t hi) {
  const std::uint64_t n = number(v, f, UINT64_MAX);
  if (n < lo || n > hi)
    f.fail(std::to_string(n) + " is out of range " + std::to_string(lo) + "-" + std::to_string(hi));
  return static_cast<std::uint32_t>(n);
}

std::uint32_t required_in(const json& obj, const char* key, const Field& f, std::uint32_t lo,
                          std::uint32_t hi) {
  const json* v = member(obj, key);
  if (v == nullptr) f.key(key).fail("missing");
  return number_in(*v, f.key(key), lo, hi);
}

// Returns a reference into the document, not a copy, so it must not be kept longer than the
// document.
const std::string& string(const json& v, const Field& f) {
  if (!v.is_string()) f.fail("expected a string");
  return v.get_ref<const std::string&>();
}

// One of `names`; answers its position.
std::size_t choice(const json& v, const Field& f, std::initializer_list<const char*> names) {
  // Callers cast the position to an enum, so the names they pass must stand in the order of the
  // enumerators. A name inserted in the middle shifts the meaning of all those after it.
  const std::string& s = string(v, f);
  std::size_t i = 0;
  std::string list;
  for (const char* n : names) {
    if (s == n) return i;
    list += std::string(list.empty() ? "" : ", ") + in_quotes(n);
    ++i;
  }
  f.fail("expected one of " + list + ", not " + in_quotes(s));
}

// Checks the kind and size of the file before opening it, so an oversized one is refused without
// being read. The calls take an error_code so that a failure is reported with the field's name
// instead of as a filesystem exception.
std::vector<std::uint8_t> read_file(const fs::path& path, const Field& f, std::uintmax_t max_bytes) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) f.fail("file " + in_quotes(path.string()) + " does not exist");
  // Only regular files: a device or a pipe could block or never end.
  if (!fs::is_regular_file(status)) f.fail(in_quotes(path.string()) + " is not a regular file");
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) f.fail("cannot read " + in_quotes(path.string()) + ": " + ec.message());
  if (size > max_bytes)
    f.fail("file " + in_quotes(path.string()) + " holds " + std::to_string(size) +
           " bytes, more than the " + std::to_string(max_bytes) + " allowed");
  std::ifstream in(path, std::ios::binary);
  if (!in) f.fail("cannot open " + in_quotes(path.string()));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  // A file that shrank after its size was taken gives fewer bytes and fails here, rather than
  // leaving zeros at the end of the data.
  if (static_cast<std::uintmax_t>(in.gcount()) != size) f.fail("cannot read " + in_quotes(path.string()));
  return bytes;
}

// {"file": path} read whole.
std::vector<std::uint8_t> file_record(const json& v, const Field& f, const fs::path& base,
                                      std::uintmax_t max_bytes) {
  object(v, f, {"file"});
  const json* file = member(v, "file");
  if (file == nullptr) f.key("file").fail("missing");
  const std::string& name = string(*file, f.key("file"));
  if (name.empty()) f.key("file").fail("empty path");
  // A relative name is looked up from base; an absolute name replaces base altogether.
  return read_file(base / name, f.key("file"), max_bytes);
}

std::vector<std::uint32_t> number_list(const json& v, const Field& f, std::uint32_t hi) {
  if (!v.is_array()) f.fail("expected a list of numbers");
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < v.size(); ++i) out.push_back(number_in(v[i], f.index(i), 0, hi));
  return out;
}

// The text "all" returns the set as constructed, while a list turns all off and gives the blocks
// themselves. An empty list is accepted and selects no block, which is the opposite of "all".
BlockSet block_set(const json& v, const Field& f) {
  BlockSet set;
  if (v.is_string()) {
    if (v.get_ref<const std::string&>() != "all") f.fail("expected \"all\" or a list of blocks");
    return set;
  }
  if (!v.is_array()) f.fail("expected \"all\" or a list of blocks");
  set.all = false;
  // The std::set sorts the blocks and drops repeats: [5, [3, 6], 5] becomes 3, 4, 5, 6, as both
  // ends belong to a range.
  std::set<std::uint32_t> blocks;
  const std::uint32_t last = Geometry::BLOCKS - 1;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const Field e = f.index(i);
    if (v[i].is_array()) {
      if (v[i].size() != 2) e.fail("expected a range [first, last]");
      const std::uint32_t first = number_in(v[i][0], e.index(0), 0, last);
      const std::uint32_t end = number_in(v[i][1], e.index(1), 0, last);
      if (end < first) e.fail("range ends before it begins");
      for (std::uint32_t b = first; b <= end; ++b) blocks.insert(b);
    } else {
      blocks.insert(number_in(v[i], e, 0, last));
    }
  }
  set.blocks.assign(blocks.begin(), blocks.end());
  return set;
}

// A bare number or hex string gives the block alone and leaves pages, bytes and value at the
// defaults of BadBlockMark. A record can replace each of the three, but a list it gives must not
// be empty.
BadBlockMark bad_block(const json& v, const Field& f) {
  BadBlockMark m;
  if (!v.is_object()) {
    if (!v.is_number() && !v.is_string()) f.fail("expected a block number or a mark record");
    m.block = number_in(v, f, 0, Geometry::BLOCKS - 1);
    return m;
  }
  object(v, f, {"block", "pages", "bytes", "value"});
  m.block = required_in(v, "block", f, 0, Geometry::BLOCKS - 1);
  if (const json* p = member(v, "pages")) {
    m.pages = number_list(*p, f.key("pages"), Geometry::PAGES_PER_BLOCK - 1);
    if (m.pages.empty()) f.key("pages").fail("expected at least one page");
  }
  if (const json* b = member(v, "bytes")) {
    m.bytes = number_list(*b, f.key("bytes"), Geometry::SPARE_BYTES - 1);
    if (m.bytes.empty()) f.key("bytes").fail("expected at least one spare byte");
  }
  if (const json* val = member(v, "value")) m.value = static_cast<std::uint8_t>(number_in(*val, f.key("value"), 0, 0xFF));
  return m;
}

// The kind is read first because it decides which other keys are allowed. Each case checks its own
// list, so a key that belongs to another kind is refused. "after" is allowed with every kind and
// is read once, at the end.
Fault fault(const json& v, const Field& f, const std::vector<std::string>& operations) {
  if (!v.is_object()) f.fail("expected a fault record");
  const json* kind = member(v, "kind");
  if (kind == nullptr) f.key("kind").fail("missing");
  Fault x;
  const std::size_t k = choice(*kind, f.key("kind"),
                               {"program_fail", "erase_fail", "wear_out", "stuck_busy", "wrong_id",
                                "bit_flips", "stuck_bits", "mark_appears"});
  x.kind = static_cast<FaultKind>(k);
  const std::uint32_t last_block = Geometry::BLOCKS - 1;
  const std::uint32_t last_page = Geometry::PAGES_PER_BLOCK - 1;
  const std::uint32_t last_byte = Geometry::PAGE_BYTES - 1;
  auto block = [&] { x.block = required_in(v, "block", f, 0, last_block); };
  auto page = [&] { x.page = required_in(v, "page", f, 0, last_page); };
  switch (x.kind) {
    case FaultKind::ProgramFail:
      object(v, f, {"kind", "after", "block", "page"});
      block();
      page();
      break;
    case FaultKind::EraseFail:
      object(v, f, {"kind", "after", "block"});
      block();
      break;
    case FaultKind::WearOut:
      object(v, f, {"kind", "after", "block", "erases"});
      block();
      x.erases = required_in(v, "erases", f, 1, UINT32_MAX);
      break;
    case FaultKind::StuckBusy: {
      object(v, f, {"kind", "after", "command", "block", "page"});
      const json* c = member(v, "command");
      if (c == nullptr) f.key("command").fail("missing");
      const std::uint32_t cmd = number_in(*c, f.key("command"), 0, 0xFF);
      if (cmd != 0xFF && cmd != 0x10 && cmd != 0xD0 && cmd != 0x30)
        f.key("command").fail("expected one of the busy commands 0xFF, 0x10, 0xD0, 0x30");
      x.command = static_cast<std::uint8_t>(cmd);
      // The block lambda treats its key as required, so it is called only when the key is there.
      // For this kind both block and page may be left out.
      if (member(v, "block")) block();
      if (member(v, "page")) page();
      break;
    }
    case FaultKind::WrongId:
      object(v, f, {"kind", "after", "byte", "value"});
      x.byte = required_in(v, "byte", f, 0, 7);
      x.value = static_cast<std::uint8_t>(required_in(v, "value", f, 0, 0xFF));
      break;
    case FaultKind::BitFlips:
      object(v, f, {"kind", "after", "block", "page", "byte", "bits"});
      block();
      page();
      x.byte = required_in(v, "byte", f, 0, last_byte);
      x.bits = required_in(v, "bits", f, 1, 8);
      break;
    case FaultKind::StuckBits:
      object(v, f, {"kind", "after", "block", "page", "byte", "mask", "value"});
      block();
      page();
      x.byte = required_in(v, "byte", f, 0, last_byte);
      x.mask = static_cast<std::uint8_t>(required_in(v, "mask", f, 0, 0xFF));
      x.value = static_cast<std::uint8_t>(required_in(v, "value", f, 0, 0xFF));
      break;
    case FaultKind::MarkAppears:
      object(v, f, {"kind", "after", "block", "page"});
      block();
      page();
      break;
  }
  if (const json* a = member(v, "after")) {
    x.after = string(*a, f.key("after"));
    if (std::find(operations.begin(), operations.end(), x.after) == operations.end())
      f.key("after").fail("operation " + in_quotes(x.after) + " is not among the job's operations");
  }
  return x;
}

// Works like fault, but no kind takes "after". Whether a state machine exists depends on the FPGA
// version, which is not known here, so parse_job checks stuck_state_machine after the call.
FpgaFault fpga_fault(const json& v, const Field& f) {
  if (!v.is_object()) f.fail("expected a fault record");
  const json* kind = member(v, "kind");
  if (kind == nullptr) f.key("kind").fail("missing");
  FpgaFault x;
  x.kind = static_cast<FpgaFault::Kind>(
      choice(*kind, f.key("kind"), {"stuck_register_bits", "bad_ram_word", "stuck_state_machine"}));
  switch (x.kind) {
    case FpgaFault::Kind::StuckRegisterBits: {
      object(v, f, {"kind", "register", "mask", "value"});
      const json* r = member(v, "register");
      if (r == nullptr) f.key("register").fail("missing");
      x.register_name = string(*r, f.key("register"));
      // The name is turned into an address while the field is still known, so a misspelt register
      // is reported by its place in the job file. Address 0 is taken to mean an unknown name.
      x.address = fpga::register_address(x.register_name);
      if (x.address == 0) f.key("register").fail("unknown register " + in_quotes(x.register_name));
      x.mask = required_in(v, "mask", f, 0, UINT32_MAX);
      x.value = required_in(v, "value", f, 0, UINT32_MAX);
      break;
    }
    case FpgaFault::Kind::BadRamWord: {
      object(v, f, {"kind", "ram", "word", "mask", "value"});
      const json* r = member(v, "ram");
      if (r == nullptr) f.key("ram").fail("missing");
      x.ram = static_cast<FpgaFault::Ram>(choice(*r, f.key("ram"), {"bram1", "bram3", "address_ram", "page_ram"}));
      // 32-bit words: 8 KiB block RAMs, 16 address words, the 18,432-byte page RAM.
      const std::uint32_t words[] = {2048, 2048, 16, 4608};
      // The table is indexed by the position from choice, so its entries must stay in the order of
      // the names above. 8,192 / 4 is 2048 and 18,432 / 4 is 4608, so the highest word allowed for
      // page_ram is 4607.
      x.word = required_in(v, "word", f, 0, words[static_cast<int>(x.ram)] - 1);
      x.mask = required_in(v, "mask", f, 0, UINT32_MAX);
      x.value = required_in(v, "value", f, 0, UINT32_MAX);
      break;
    }
    case FpgaFault::Kind::StuckStateMachine:
      object(v, f, {"kind"});
      break;
  }
  return x;
}

// Reads one socket that is present in the job. All its keys are optional, so {} gives a socket
// with the defaults of SocketJob. operations is handed on for the faults' "after", and base for
// the contents file.
SocketJob socket(const json& v, const Field& f, const fs::path& base,
                 const std::vector<std::string>& operations) {
  object(v, f, {"bad_blocks", "faults", "contents", "bad_block_erase"});
  SocketJob s;
  if (const json* bb = member(v, "bad_blocks")) {
    if (!bb->is_array()) f.key("bad_blocks").fail("expected a list");
    for (std::size_t i = 0; i < bb->size(); ++i)
      s.bad_blocks.push_back(bad_block((*bb)[i], f.key("bad_blocks").index(i)));
  }
  if (const json* fl = member(v, "faults")) {
    if (!fl->is_array()) f.key("faults").fail("expected a list");
    for (std::size_t i = 0; i < fl->size(); ++i)
      s.faults.push_back(fault((*fl)[i], f.key("faults").index(i), operations));
  }
  if (const json* c = member(v, "contents"))
    s.contents = file_record(*c, f.key("contents"), base, Geometry::DEVICE_BYTES);
  if (const json* e = member(v, "bad_block_erase"))
    s.bad_block_erase = static_cast<BadBlockErase>(choice(*e, f.key("bad_block_erase"), {"fails", "clears_mark"}));
  return s;
}

// Generated images: the main area from the fill or the pattern, the spare
// area erased (0xFF), so a generated image carries no bad-block marks.
// "counter": each 32-bit word of a page's main area holds its word index in
// the image, most significant byte first.
std::vector<std::uint8_t> generated_image(std::uint32_t blocks, std::optional<std::uint8_t> fill) {
  // The buffer starts as 0xFF throughout, so the loop writes only the main areas and the spare
  // areas need no pass of their own.
  std::vector<std::uint8_t> img(blocks * Geometry::BLOCK_BYTES, 0xFF);
  const std::uint64_t pages = std::uint64_t(blocks) * Geometry::PAGES_PER_BLOCK;
  for (std::uint64_t p = 0; p < pages; ++p) {
    std::uint8_t* main = img.data() + p * Geometry::PAGE_BYTES;
    if (fill) {
      std::fill_n(main, Geometry::MAIN_BYTES, *fill);
      continue;
    }
    for (std::uint32_t w = 0; w < Geometry::MAIN_BYTES / 4; ++w) {
      // The index runs on from page to page: the first word of page 1 is MAIN_BYTES / 4, not 0.
      const std::uint64_t word = p * (Geometry::MAIN_BYTES / 4) + w;
      // For word 0x00000102 the shifts 24, 16, 8 and 0 give the bytes 00 00 01 02, whatever the
      // byte order of the machine.
      for (int k = 0; k < 4; ++k) main[4 * w + k] = static_cast<std::uint8_t>(word >> (8 * (3 - k)));
    }
  }
  return img;
}

ImageJob image(const json& v, const Field& f, const fs::path& base) {
  object(v, f, {"file", "fill", "pattern", "blocks", "source"});
  ImageJob img;
  const json* file = member(v, "file");
  const json* fill = member(v, "fill");
  const json* pattern = member(v, "pattern");
  const json* blocks = member(v, "blocks");
  // Each comparison adds 1 for a key that is present, so giving none (0) and giving two (2) both
  // fail.
  if ((file != nullptr) + (fill != nullptr) + (pattern != nullptr) != 1)
    f.fail("expected exactly one of \"file\", \"fill\" or \"pattern\"");
  if (file != nullptr) {
    if (blocks != nullptr) f.key("blocks").fail("only with \"fill\" or \"pattern\"");
    const std::string& name = string(*file, f.key("file"));
    if (name.empty()) f.key("file").fail("empty path");
    img.file = base / name;
    img.bytes = read_file(img.file, f.key("file"), Geometry::DEVICE_BYTES);
  } else {
    if (blocks == nullptr) f.key("blocks").fail("missing");
    const std::uint32_t n = number_in(*blocks, f.key("blocks"), 1, Geometry::BLOCKS);
    if (fill != nullptr) {
      img.bytes = generated_image(n, static_cast<std::uint8_t>(number_in(*fill, f.key("fill"), 0, 0xFF)));
    } else {
      // Called for its check alone, as there is just one pattern and its position says nothing. A
      // second pattern would have to use the answer.
      choice(*pattern, f.key("pattern"), {"counter"});
      img.bytes = generated_image(n, std::nullopt);
    }
  }
  if (const json* s = member(v, "source"))
    img.source = static_cast<ImageSource>(choice(*s, f.key("source"), {"window", "stream"}));
  return img;
}

}  // namespace

// Built once, on the first call, and shared by later ones. The message for an unknown operation
// lists the names in this order.
const std::vector<std::string>& known_operations() {
  static const std::vector<std::string> ops{
      "Initialize", "PowerUp", "PowerDown", "IDCheck", "BlankCheck", "Erase",       "Program",
      "Verify",     "Read",    "Protect",   "VerifySecProt", "ReadSecProt"};
  return ops;
}

// Reads the files a job names straight away, so a missing one fails before the job can run. The
// first problem found is thrown as a JobError and ends the reading; later ones are not collected.
Job parse_job(std::string_view text, const fs::path& base) {
  check_nesting(text);
  json doc;
  // Where the parser is: one frame per open object or list, so a number too
  // large for any type can be named by its field.
  struct Frame {
    bool list = false;
    std::set<std::string> keys;  // an object's keys so far
    std::string key;             // an object's current key
    std::size_t done = 0;        // a list's finished elements
  };
  std::vector<Frame> frames;
  // Builds the path of the value being parsed from the open frames, in the form Field uses. For
  // {"erase_blocks": [0, [1, 1e999]]} both lists have one finished element, which gives
  // erase_blocks[1][1].
  const auto here = [&frames] {
    std::string path;
    for (const Frame& f : frames) {
      if (f.list) path += "[" + std::to_string(f.done) + "]";
      else if (!f.key.empty()) path += (path.empty() ? "" : ".") + f.key;
    }
    return path;
  };
  try {
    // A key given twice would silently take the last value: refuse it.
    const json::parser_callback_t strict = [&](int, json::parse_event_t event, json& parsed) {
      // Runs for a plain value and for an object or list that has just closed, since each is one
      // element of the list around it. On closing, the frame has to be popped first, or the count
      // would go to the frame that is ending.
      const auto element_done = [&] {
        if (!frames.empty() && frames.back().list) ++frames.back().done;
      };
      switch (event) {
        case json::parse_event_t::object_start: frames.push_back({}); break;
        case json::parse_event_t::array_start: frames.push_back({true, {}, {}, 0}); break;
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end:
          frames.pop_back();
          element_done();
          break;
        case json::parse_event_t::key: {
          Frame& f = frames.back();
          f.key = parsed.get<std::string>();
          if (!f.keys.insert(f.key).second) {
            // The key the object stands under, for the message.
            std::string under;
            // Starts at the frame around the current object, because i is lowered before its first
            // use. Lists have no key and are passed over. For a repeat in the top-level object the
            // loop does not run and the message names no parent.
            for (std::size_t i = frames.size() - 1; i-- > 0;)
              if (!frames[i].list) {
                under = frames[i].key;
                break;
              }
            throw JobError("job: key " + in_quotes(f.key) + " given twice" +
                           (under.empty() ? std::string() : " in " + in_quotes(under)));
          }
          break;
        }
        case json::parse_event_t::value: element_done(); break;
      }
      return true;
    };
    doc = json::parse(text.begin(), text.end(), strict);
  } catch (const json::out_of_range& e) {
    // A number too large for any type (the parser's only range error).
    const std::string path = here();
    std::string what = e.what();
    // The library's messages begin with an identifier in square brackets; cutting up to "] "
    // leaves the plain text.
    if (const auto at = what.find("] "); at != std::string::npos) what.erase(0, at + 2);
    throw JobError((path.empty() ? std::string("job") : path) + ": a number too large for any type (" + what + ")");
  } catch (const json::exception& e) {
    throw JobError(std::string("job: not valid JSON: ") + e.what());
  }
  const Field top("");
  object(doc, top,
         {"version", "seed", "sockets", "fpga", "board", "features", "feature_buffers", "image",
          "erase_blocks", "program_blocks", "job_type", "operations", "host"});
  Job job;

  const json* version = member(doc, "version");
  if (version == nullptr) top.key("version").fail("missing (expected 1)");
  if (number(*version, top.key("version"), UINT32_MAX) != 1)
    top.key("version").fail("expected 1");

  // Operations first: the faults' "after" names them.
  const json* ops = member(doc, "operations");
  if (ops == nullptr) top.key("operations").fail("missing");
  if (!ops->is_array()) top.key("operations").fail("expected a list of operation names");
  for (std::size_t i = 0; i < ops->size(); ++i) {
    const Field f = top.key("operations").index(i);
    const std::string& name = string((*ops)[i], f);
    const auto& known = known_operations();
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      std::string list;
      for (const auto& k : known) list += (list.empty() ? "" : ", ") + k;
      f.fail("unknown operation " + in_quotes(name) + " (expected one of: " + list + ")");
    }
    job.operations.push_back(name);
  }

  if (const json* seed = member(doc, "seed")) job.seed = static_cast<std::uint32_t>(number(*seed, top.key("seed"), UINT32_MAX));

  if (const json* sockets = member(doc, "sockets")) {
    object(*sockets, top.key("sockets"), {"1", "2", "3", "4"});
    for (int n = 1; n <= 4; ++n) {
      const json* s = member(*sockets, std::to_string(n).c_str());
      // Null is the same as leaving the socket out: its slot stays empty. The keys count from 1
      // and the array from 0.
      if (s == nullptr || s->is_null()) continue;
      job.sockets[n - 1] = socket(*s, top.key("sockets").key(std::to_string(n)), base, job.operations);
    }
  }

  if (const json* fpga = member(doc, "fpga")) {
    const Field f = top.key("fpga");
    object(*fpga, f, {"version", "revision", "faults"});
    // Read before the faults, because the check on stuck_state_machine below needs it. Without the
    // key, that check uses the default version.
    if (const json* v = member(*fpga, "version")) job.fpga.version = number_in(*v, f.key("version"), 0, 0xFFFF);
    if (const json* r = member(*fpga, "revision")) job.fpga.revision = number_in(*r, f.key("revision"), 0, 0xFF);
    if (const json* fl = member(*fpga, "faults")) {
      if (!fl->is_array()) f.key("faults").fail("expected a list");
      for (std::size_t i = 0; i < fl->size(); ++i) {
        job.fpga.faults.push_back(fpga_fault((*fl)[i], f.key("faults").index(i)));
        char version[16];
        std::snprintf(version, sizeof version, "0x%04X", static_cast<unsigned>(job.fpga.version));
        if (job.fpga.faults.back().kind == FpgaFault::Kind::StuckStateMachine && !fpga::has_state_machine(job.fpga.version))
          f.key("faults").index(i).key("kind").fail(std::string("stuck_state_machine needs an FPGA generation with a "
                                                                "state machine; ") + version + " has none");
      }
    }
  }

  if (const json* board = member(doc, "board")) {
    const Field f = top.key("board");
    object(*board, f, {"fpga_chip_select", "wait_states"});
    if (const json* cs = member(*board, "fpga_chip_select")) {
      if (cs->is_null()) {
        // Null and absent differ: null clears the setting, while an absent key keeps the default.
        job.board.fpga_chip_select.reset();
      } else {
        const std::uint32_t n = number_in(*cs, f.key("fpga_chip_select"), 0, 3);
        if (n != 0 && n != 3) f.key("fpga_chip_select").fail("expected 3, 0 or null");
        job.board.fpga_chip_select = static_cast<int>(n);
      }
    }
    if (const json* ws = member(*board, "wait_states")) job.board.wait_states = number_in(*ws, f.key("wait_states"), 0, 15);
  }

  if (const json* features = member(doc, "features")) {
    const Field f = top.key("features");
    if (!features->is_object()) f.fail("expected an object of feature names and numbers");
    for (const auto& [name, value] : features->items())
      job.features[name] = static_cast<std::uint32_t>(number(value, f.key(name), UINT32_MAX));
  }

  if (const json* buffers = member(doc, "feature_buffers")) {
    const Field f = top.key("feature_buffers");
    if (!buffers->is_object()) f.fail("expected an object of feature names and buffers");
    for (const auto& [name, value] : buffers->items()) {
      const Field e = f.key(name);
      object(value, e, {"file", "text"});
      // The keys have been checked by now, so a size of 1 means one of the two. An empty object
      // and both keys together fail.
      if (value.size() != 1) e.fail("expected exactly one of \"file\" or \"text\"");
      if (const json* t = member(value, "text")) {
        const std::string& s = string(*t, e.key("text"));
        // The bytes of the text are copied as they are, without a closing zero byte.
        job.feature_buffers[name].assign(s.begin(), s.end());
      } else {
        job.feature_buffers[name] = file_record(value, e, base, MAX_FEATURE_BUFFER_BYTES);
      }
    }
  }

  if (const json* img = member(doc, "image")) job.image = image(*img, top.key("image"), base);
  if (const json* e = member(doc, "erase_blocks")) job.erase_blocks = block_set(*e, top.key("erase_blocks"));
  if (const json* p = member(doc, "program_blocks")) job.program_blocks = block_set(*p, top.key("program_blocks"));
  // Positions count from 0 and the JobType values used here from 1, hence the added 1: "program"
  // becomes 1 and "blank_check" becomes 5.
  if (const json* t = member(doc, "job_type"))
    job.job_type = static_cast<JobType>(
        1 + choice(*t, top.key("job_type"), {"program", "read", "verify", "erase", "blank_check"}));

  if (const json* h = member(doc, "host")) {
    const Field f = top.key("host");
    object(*h, f, {"abort_after_polls", "abort_operation", "workspace_bytes", "membuf_fail_from"});
    if (const json* a = member(*h, "abort_after_polls"))
      job.host.abort_after_polls = number_in(*a, f.key("abort_after_polls"), 0, UINT32_MAX);
    // Must come after abort_after_polls has been read, because the pairing check looks at the
    // stored value. The pairing goes one way only: a poll count without an operation is accepted.
    if (const json* o = member(*h, "abort_operation")) {
      job.host.abort_operation = string(*o, f.key("abort_operation"));
      if (std::find(job.operations.begin(), job.operations.end(), job.host.abort_operation) == job.operations.end())
        f.key("abort_operation").fail("operation " + in_quotes(job.host.abort_operation) + " is not among the job's operations");
      if (!job.host.abort_after_polls) f.key("abort_after_polls").fail("missing (needed with abort_operation)");
    }
    if (const json* w = member(*h, "workspace_bytes"))
      job.host.workspace_bytes = number_in(*w, f.key("workspace_bytes"), 0, 1u << 30);
    if (const json* m = member(*h, "membuf_fail_from"))
      job.host.membuf_fail_from = number_in(*m, f.key("membuf_fail_from"), 0, UINT32_MAX);
  }
  return job;
}

// The folder of the job file becomes base, so the relative names in a job do not depend on the
// current folder. An empty file gets through the checks here and is then refused by the parser as
// invalid JSON. Messages name the job file itself, since no JSON field exists yet.
Job load_job(const fs::path& path) {
  const Field f("job file " + in_quotes(path.string()));
  std::error_code ec;
  if (!fs::exists(path, ec)) f.fail("does not exist");
  if (!fs::is_regular_file(path, ec)) f.fail("is not a regular file");
  std::ifstream in(path, std::ios::binary);
  if (!in) f.fail("cannot be opened");
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) f.fail("cannot be read");
  return parse_job(text.str(), path.parent_path());
}

}  // namespace vprog
