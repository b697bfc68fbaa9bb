// BadBlockMgr: the shared services the schemes build on: bad-block summary in
// the event log, image-window pages, skip translation, byte order, table
// copies and the image-size check.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "frame/LM_Phapi.h"

namespace {

// Longest text one list entry adds: " 4294967295,".
constexpr std::size_t kEntryMax = 12;
// Longest socket header: "Skt4 bad blocks= <4294967295> found(only 4294967295 listed)".
constexpr std::size_t kHeaderMax = 64;

// Appends printf-style text at `len`; the caller guarantees the room.
template <class... Args>
void Append(std::vector<char>& buf, std::size_t& len, const char* format, Args... args) {
  const int n = std::snprintf(buf.data() + len, buf.size() - len, format, args...);
  if (n > 0) len += static_cast<std::size_t>(n);
  if (len >= buf.size()) len = buf.size() - 1;
}

}  // namespace

// ---- 15. PostBadBlockInfo and MgrLogMsg ------------------------------------

void BadBlockMgr::PostBadBlockInfo() {
  ++m_post_count;
  u32 most = 0;
  for (u32 n : m_usBadBlkFound) most = n > most ? n : most;
  // Room for the longest header and the longest entry each time, so no append
  // can run past the buffer.
  const std::size_t bufLen = kHeaderMax + kEntryMax * most + 1;
  std::vector<char> buf(bufLen, '\0');
  const u16 active = ::ActiveDUTMaskGet();

  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    std::size_t len = 0;
    buf[0] = '\0';
    Append(buf, len, "Skt%d bad blocks= ", 4 - s);
    if (active & (1u << s)) {
      Append(buf, len, "<%2u>", static_cast<unsigned>(m_usBadBlkReported[s]));
      if (m_usBadBlkFound[s] < m_usBadBlkReported[s]) {
        Append(buf, len, " found(only %2u listed)", static_cast<unsigned>(m_usBadBlkFound[s]));
      }
    } else {
      Append(buf, len, "%s", "<disabled> ");
    }
    for (u32 i = 0; i < m_usBadBlkFound[s] && m_pBadBlkTable[s]; ++i) {
      if (len + kEntryMax >= bufLen) {
        ExceptionThrow(ERR_ASSERT, __LINE__, SOURCE_FILE, "assert failed: strlen(msg)+6 < buf_len");
      }
      Append(buf, len, " %u,", static_cast<unsigned>(m_pBadBlkTable[s][i].BadBlkNum));
    }
    if (len <= EVTLOG_LINE_MAX) {
      m_flash_api_p->EvtLogPost(buf.data());
    } else {
      MgrLogMsg(buf.data(), static_cast<int>(bufLen));
    }
  }
}

void BadBlockMgr::MgrLogMsg(const char* text, int length) {
  if (!text) return;
  if (length <= 0) {
    m_flash_api_p->EvtLogPost(text);
    return;
  }
  const std::size_t n = strnlen(text, static_cast<std::size_t>(length));
  if (n <= EVTLOG_LINE_MAX) {
    m_flash_api_p->EvtLogPost(std::string(text, n).c_str());
    return;
  }
  std::size_t p = 0;
  while (p < n) {
    if (n - p <= EVTLOG_LINE_MAX) {
      m_flash_api_p->EvtLogPost(std::string(text + p, n - p).c_str());
      break;
    }
    // Cut after the last comma among the next 84 characters after p.
    std::size_t end = p;  // the piece's last character
    for (std::size_t c = p + EVTLOG_LINE_MAX - 1; c > p; --c) {
      if (text[c] == ',') {
        end = c;
        break;
      }
    }
    m_flash_api_p->EvtLogPost(std::string(text + p, end - p + 1).c_str());
    p = end + 1;
  }
}

// ---- 7, 8. Page data from the image window ---------------------------------

int BadBlockMgr::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar** data,
                             ImagePageInfo& info) {
  mode = DATA_MODE_SHARED;
  const u64 offset =
      (static_cast<u64>(block) * m_pages_per_blk + page) * static_cast<u64>(m_page_sz_bytes);
  const u64 limit = static_cast<u64>(m_img_blocks) * m_pages_per_blk * m_page_sz_bytes;
  if (offset >= limit) ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
  // A block equal to both counts and a page equal to the pages per block are
  // past the end as well.
  if (block >= NumBlocksProgGet() && block >= NumBlocksReadGet()) {
    ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
  }
  if (page >= m_pages_per_blk) ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);

  // The page must lie wholly inside the window: not before its start, not
  // past its last byte.
  const u32 lo = static_cast<u32>(offset);
  if (!info.beg_data_p || !info.end_data_p || info.end_data_p < info.beg_data_p ||
      lo < info.beg_offset_lo) {
    ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
  }
  const u64 rel = lo - info.beg_offset_lo;
  const u64 avail = static_cast<u64>(info.end_data_p - info.beg_data_p) + 1;
  if (rel + m_page_sz_bytes > avail) ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);

  uchar* p = info.beg_data_p + rel;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = p;
  return 0;
}

void BadBlockMgr::NoDataOn(u32 mask, DATA_MODE_E& mode, uchar** data) {
  if (mask == 0) return;
  if (mode == DATA_MODE_SHARED)
    for (int s = 1; s < MAX_SOCKET_NUM; ++s) data[s] = data[0];
  mode = DATA_MODE_PER_SOCKET;
  for (int s = 0; s < MAX_SOCKET_NUM; ++s)
    if (mask & (1u << s)) data[s] = nullptr;
}

bool BadBlockMgr::IsStreamPlaceholder(const ImagePageInfo& info, const uchar* page, u32 bytes) {
  if (info.image_source != PLACEHOLDER_SOURCE || page == nullptr) return false;
  for (u32 i = 0; i < bytes; ++i)
    if (page[i] != PLACEHOLDER_FILL) return false;
  return true;
}

int BadBlockMgr::PageDataGetRead(u32 block, u32 page, uchar*& data, ImagePageInfo& info) {
  DATA_MODE_E mode;
  uchar* pages[MAX_SOCKET_NUM] = {};
  // The base lookup, not the scheme's: a read page lands where the image is.
  const int r = BadBlockMgr::PageDataGet(block, page, mode, pages, info);
  data = pages[0];
  return r;
}

// ---- 24. Skip translation --------------------------------------------------

u32 BadBlockMgr::SkipTranslate(int socket, u32 logical, u32 start) const {
  const BadBlkTable* list = m_pBadBlkTable[socket];
  const u32 stored = m_usBadBlkFound[socket];
  u32 p = logical;
  u32 lower = start;
  if (!list) return p;
  for (;;) {
    u32 count = 0;
    for (u32 i = 0; i < stored; ++i) {
      const u32 b = list[i].BadBlkNum;
      if (b >= lower && b <= p) ++count;
    }
    if (count == 0) break;
    lower = p + 1;
    p += count;
  }
  return p;
}

void BadBlockMgr::BlockNumTranslate_Skip(u32 logical, u32* phys, u32 start) {
  const u16 active = ::ActiveDUTMaskGet();
  for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
    phys[s] = SkipTranslate(s, logical, start);
    if (phys[s] >= m_dev_blocks && (active & (1u << s))) {
      ExceptionThrow(ERR_RANGE, __LINE__, SOURCE_FILE, nullptr);
    }
  }
}

// ---- 25, 27. Byte order and table copies -----------------------------------

void BadBlockMgr::BBMgr_SwapEndian(uchar* src, u32 count, uchar* dst, uchar width) {
  if (!dst) dst = src;
  // A null source cannot be read whatever the destination.
  if (!src) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "wrong parameters 1\n");
  if (width == 0) width = static_cast<uchar>(8 * m_dev_word_size);
  if (count == 0) count = m_page_sz_bytes;
  switch (width) {
    case 8:
      if (dst != src) std::memmove(dst, src, count);
      return;
    case 16:
      if (count % 2 != 0) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "wrong parameters A\n");
      for (u32 i = 0; i < count; i += 2) {
        const uchar a = src[i], b = src[i + 1];
        dst[i] = b;
        dst[i + 1] = a;
      }
      return;
    case 32:
      if (count % 4 != 0) ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "wrong parameters A\n");
      for (u32 i = 0; i < count; i += 4) {
        const uchar a = src[i], b = src[i + 1], c = src[i + 2], d = src[i + 3];
        dst[i] = d;
        dst[i + 1] = c;
        dst[i + 2] = b;
        dst[i + 3] = a;
      }
      return;
    default:
      ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "wrong parameters 2\n");
  }
}

void BadBlockMgr::BBTable_Flexmemcpy(uchar* dst, uchar* src, u32 n, uchar width) {
  if (width == 0) width = static_cast<uchar>(8 * m_dev_word_size);
  if (n == 0) n = m_page_size + m_spare_sz;
  // The source holds the engine's read words as native 16-bit words (any
  // alignment). A 16-bit bus gives each word's bytes most significant first,
  // as the page was sent; on an 8-bit bus the data byte is the word's low byte.
  // Both hold whatever the host's byte order.
  const auto word = [](const uchar* p) {
    u16 w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  if (width == 16) {
    std::memmove(dst, src, static_cast<std::size_t>(n) * 2);
    for (std::size_t i = 0; i < n; ++i) {
      const u16 w = word(dst + 2 * i);
      dst[2 * i] = static_cast<uchar>(w >> 8);
      dst[2 * i + 1] = static_cast<uchar>(w & 0xFF);
    }
  } else if (width == 8) {
    // In place the write position never passes the read position.
    for (std::size_t i = 0; i < n; ++i) dst[i] = static_cast<uchar>(word(src + 2 * i) & 0xFF);
  } else {
    ExceptionThrow(ERR_CONFIG, __LINE__, SOURCE_FILE, "BBTable_Flexmemcpy Error\n");
  }
}

// ---- image size ------------------------------------------------------------

u32 BadBlockMgr::UserDataSizeCheck(u32 maxSize) {
  const char* text = m_flash_api_p->JobInfoGet(FlashProgAPI::JOB_INFO_IMAGE_SIZE);
  const u32 size = text ? static_cast<u32>(std::strtoul(text, nullptr, 10)) : 0;
  auto fail = [this](u16 line, const char* what, u32 provided, u32 max) {
    char msg[200];
    std::snprintf(msg, sizeof msg, "%s (%u bytes provided, %u bytes max)", what,
                  static_cast<unsigned>(provided), static_cast<unsigned>(max));
    ExceptionThrow(ERR_IMAGE_SIZE, line, SOURCE_FILE, msg);
  };
  if (m_max_user_size == 0) {
    if (size > maxSize) fail(__LINE__, "User data image size exceeds maximum available size", size, maxSize);
    return size;
  }
  if (size > m_max_user_size) {
    fail(__LINE__, "Whole user data image size exceeds whole maximum available size on the devic", size,
         m_max_user_size);
  }
  const u32 dieImage = m_die_image_end - m_die_image_start;
  const u32 dieArea = m_die_area_end - m_die_area_start;
  if (dieImage > dieArea) {
    fail(__LINE__, "User data image size for the Die exceeds maximum available size on the Die", dieImage,
         dieArea);
  }
  if (dieArea > maxSize) {
    fail(__LINE__,
         "User data image size exceeds maximum available size on the Die for the requirement of the "
         "BadBlockScheme",
         dieArea, maxSize);
  }
  return size;
}
