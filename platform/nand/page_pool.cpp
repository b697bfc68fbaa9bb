#include "nand/page_pool.h"

#include <cstring>

namespace nand {

std::uint64_t PagePool::hash(const std::uint8_t* bytes) const {
  // 64-bit multiply-xor over 8-byte words, the tail byte by byte.
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ m_page_bytes;
  std::uint32_t i = 0;
  for (; i + 8 <= m_page_bytes; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, bytes + i, 8);
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    h ^= h >> 32;
  }
  for (; i < m_page_bytes; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
  return h;
}

PageRef PagePool::intern(const std::uint8_t* bytes) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // The sockets of a gang run program the same page one after the other:
  // try the page interned last before hashing.
  if (PageRef p = m_last.lock(); p && std::memcmp(p.get(), bytes, m_page_bytes) == 0) return p;
  const std::uint64_t h = hash(bytes);
  auto [first, last] = m_pages.equal_range(h);
  for (auto it = first; it != last; ++it) {
    if (PageRef p = it->second.lock(); p && std::memcmp(p.get(), bytes, m_page_bytes) == 0) {
      m_last = p;
      return p;
    }
  }
  // A buffer of its own (not make_shared): its bytes go when the last device
  // lets go, while the pool's weak entry still points at the control block.
  std::uint8_t* raw = new std::uint8_t[m_page_bytes];
  std::memcpy(raw, bytes, m_page_bytes);
  PageRef p(raw, std::default_delete<std::uint8_t[]>());
  m_pages.emplace(h, p);
  m_last = p;
  if (++m_inserts_since_sweep > m_pages.size() / 2 + 1024) sweep();
  return p;
}

void PagePool::sweep() {
  for (auto it = m_pages.begin(); it != m_pages.end();) it = it->second.expired() ? m_pages.erase(it) : std::next(it);
  m_inserts_since_sweep = 0;
}

std::size_t PagePool::live_pages() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::size_t n = 0;
  for (const auto& e : m_pages) n += e.second.expired() ? 0 : 1;
  return n;
}

}  // namespace nand
