// Page contents shared between NAND device models. The devices of a gang job
// are written with the same bytes almost everywhere, so a page is kept once
// as an immutable buffer, reference-counted by every device page that holds
// those bytes. A device that changes a page (a program, a mark, a load)
// interns the new contents and drops its reference to the old: copy on
// write, and a page no device holds any more is freed.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace nand {

using PageRef = std::shared_ptr<const std::uint8_t[]>;

class PagePool {
 public:
  explicit PagePool(std::uint32_t page_bytes) : m_page_bytes(page_bytes) {}
  PagePool(const PagePool&) = delete;
  PagePool& operator=(const PagePool&) = delete;

  std::uint32_t page_bytes() const { return m_page_bytes; }
  // A buffer holding `bytes` (page_bytes() of them): one a device already
  // holds with the same bytes, else a new one.
  PageRef intern(const std::uint8_t* bytes);
  // Distinct pages alive now (tests).
  std::size_t live_pages() const;

 private:
  std::uint64_t hash(const std::uint8_t* bytes) const;
  void sweep();

  const std::uint32_t m_page_bytes;
  mutable std::mutex m_mutex;
  // By content hash; entries whose page died are swept now and then.
  std::unordered_multimap<std::uint64_t, std::weak_ptr<const std::uint8_t[]>> m_pages;
  std::size_t m_inserts_since_sweep = 0;
  std::weak_ptr<const std::uint8_t[]> m_last;  // the page interned or found last
};

}  // namespace nand
