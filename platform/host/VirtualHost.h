// Our programmer host: the FlashProgAPI the module calls, configured from a
// plain record and recording what a real host would show the operator (event
// log, socket failures, errors, supply and pin settings). Never included by
// the module.
//
// Sockets. The host owns the active-socket mask, bits 12-15 of the FPGA's
// socket control register (bit 12 = socket index 0 = operator socket 4). It
// writes the register on the bus whenever the mask changes, so the FPGA
// strobes only enabled sockets. Enabled = selected by the job, not failed by
// MisCompare, not switched off by SocketStateSet.
//
// Not thread-safe: the module calls it from one process at a time (the host
// thread during operations, lm_alg_main during signal 3).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FlashProgAPI.h"
#include "fpga/stream_source.h"

namespace host {

// Everything a job can set on the host.
struct HostConfig {
  // Geometry of the image window: the device's image blocks, pages of main
  // plus spare bytes.
  u32 image_blocks = 1024;
  u32 pages_per_block = 64;
  u32 page_bytes = 2112;

  // The image as given (pages of page_bytes back to back). A shorter image is
  // padded with 0xFF to the whole window; JobInfoGet(18) reports its own size.
  std::vector<u8> image;
  // Offer the image also as a stream (image_source 4, MassStorageCtl).
  bool image_stream = false;

  // Special features: numbers (SFValueGet) and buffers (SFBufferGet).
  std::map<std::string, u32> features;
  std::map<std::string, std::vector<u8>> feature_buffers;

  // Erase and program sets; empty optional = every block.
  std::optional<std::vector<u32>> erase_blocks;
  std::optional<std::vector<u32>> program_blocks;

  u32 job_type = FlashProgAPI::JOB_TYPE_PROGRAM;
  // Further JobInfoGet texts by index (18 is always the image size).
  std::map<u32, std::string> job_info;

  // Sockets the job selects, by index (bit i = operator socket 4 - i).
  u8 selected_sockets = 0xF;

  // Work area of WorkspaceGet.
  u32 workspace_bytes = 32u << 20;

  // SysEvtChk: once `abort_after_polls` polls have answered 0 within the
  // operation named `abort_operation` (empty = counted over the whole job),
  // every later poll answers 1. Empty optional = never.
  std::optional<u32> abort_after_polls;
  std::string abort_operation;

  // MemBufGet answers null from its N-th call on (1 = the first); 0 = never.
  u32 membuf_fail_from = 0;

  // ByteOrderGet(8) answer.
  bool byte_order = true;

  // MassStorageCtl refuses every seek (for the seek-failure path).
  bool stream_refuse_seek = false;
};

// One MisCompare call. `mask` holds socket bits 0-3 only; `raw_mask` is the
// byte as the module passed it.
struct MisCompareRecord {
  u32 op;
  u8 mask;
  u8 raw_mask;
  u32 address;
  u16 expected;
};

// One MassStorageCtl call: the command, the position it carried (QUERY: the
// position answered) and the answer.
struct StreamCall {
  u32 command;
  u64 position;
  bool answer;
};

// One supply, pin or bus setting, or a notification, in call order.
struct PinRecord {
  std::string call;  // the operation's name, e.g. "Supply1Set"
  std::vector<u32> args;
};

// A BlockFlagsApply call: how many BlockFlagSet calls the batch held.
struct FlagBatch {
  u32 changes;
};

// One BlockFlagSet call (apply false) or BlockFlagsApply call (apply true; the
// other fields 0), in call order, as the module made it (out-of-range calls too).
struct FlagCall {
  bool apply;
  u32 kind;
  u32 block;
  bool on;
};

class VirtualHost final : public FlashProgAPI, public fpga::StreamSource {
 public:
  // Builds the host and the image window. Writes the selected-socket mask to
  // the socket control register at once, so the board and the FPGA model
  // must be in place (board::reset and the FPGA mapped) before.
  explicit VirtualHost(HostConfig config);
  ~VirtualHost();

  VirtualHost(const VirtualHost&) = delete;
  VirtualHost& operator=(const VirtualHost&) = delete;

  // ---- FlashProgAPI (slot order)
  void Supply1Set(u16 value, u32 settle) override;
  void Supply2Set(u16 value, u32 settle) override;
  void Supply3Set(u16 value, u32 settle) override;
  void PinLevelSet(u32 pin, u32 level, u32 a, u32 b) override;
  u32 SysEvtChk() override;
  void PinModeSet(u32 pin, u32 mode, u32 idle_level) override;
  void DelayUs(u32 count) override;
  void DelayMs(u32 count) override;
  u32 DevBaseAddrGet() override;
  u32 GangSktBaseAddrGet() override;
  u32 GangCmpAddrGet() override;
  u32 CmpMaskAddrGet() override;
  const char* JobInfoGet(u32 index) override;
  bool ByteOrderGet(u32 width) override;
  u32 SingleSktBaseAddrGet() override;
  void BusPinsSet(u32 width, u32 we, u32 oe, u32 ale, u32 cle) override;
  u32 MisCompare(u32 op, u8 mask, u32 address, u16 expected) override;
  bool BlockFlagGet(u32 kind, u32 block) override;
  void BlockFlagSet(u32 kind, u32 block, bool on) override;
  void HWOptionSet(u32 value) override;
  void* MemBufGet(u32 size) override;
  void MemBufFree(void* buffer) override;
  bool SFValueGet(const char* name, u32* value) override;
  bool SFBufferGet(const char* name, u8** value) override;
  void EvtLogPost(const char* text) override;
  bool PinValidChk(u32 pin) override;
  [[noreturn]] void ExceptionThrow(u32 code, u16 line, const char* file, const char* text) override;
  void SocketStateSet(u32 state, u32 socket) override;
  u32* CurrentOpGet() override;
  u32 SocketStateGet(u16 socket) override;
  u32 WorkspaceGet(void** base) override;
  u32 ImageDataRead(u32 offset, u8** data, u32 length) override;
  void ReadPhaseNotify(u32 phase) override;
  u32 HWRegAddrGet(u32 id) override;
  void BadBlockScanNotify(u32 phase) override;
  void PinDriversEnable(u32 on) override;
  void BlockFlagsApply() override;
  u32 JobTypeGet() override;
  bool MassStorageCtl(u32 command, u64* state, u64* position, u64* aux) override;

  // ---- the stream as the FPGA's stream controller reads it
  // Copies up to n stream bytes from `position` into dst; past the stream's
  // end nothing is delivered (the answer says how much was).
  u32 stream_read(u64 position, u8* dst, u32 n) override;
  u64 stream_length() const;
  // Called with the stream position whenever the stream opens (the first
  // QUERY), is sought or advanced, so the stream controller can preload.
  void set_stream_listener(std::function<void(u64)> listener);
  // Called for every supply, pin and bus setting (the runner passes PinLevelSet
  // and BusPinsSet on to the FPGA model).
  void set_pin_listener(std::function<void(const PinRecord&)> listener);

  // ---- driving a job
  // Starts an operation: CurrentOpGet answers `op_code` and the per-operation
  // abort poll count restarts.
  void begin_operation(const std::string& name, u32 op_code);
  // The image window handed to Program, Verify and Read: the whole padded
  // image, writable (schemes build page data in place, Read stores there).
  ImagePageInfo image_window();
  // Checks the memory the module holds at the end of the job: every MemBufGet
  // buffer not given back (SFBufferGet copies excepted) is added to
  // problems() as a leak. Answers the number of leaked buffers.
  std::size_t check_leaks();

  // ---- what the host saw
  const std::vector<std::string>& event_log() const { return m_event_log; }
  // True once SysEvtChk has answered the operator's stop request in this job.
  bool abort_delivered() const { return m_abort_delivered; }
  // Progress of the current (or the last) operation: its name, where it
  // started on the simulated clock, and the blocks it has reached (one past
  // the highest block whose erase or program flag it asked for; 0 when it
  // asked for none).
  const std::string& operation() const { return m_operation; }
  u64 operation_start_ns() const { return m_op_start_ns; }
  u32 blocks_reached() const { return m_blocks_reached; }
  // Called at every SysEvtChk (the module polls once per block in its long loops).
  void set_poll_listener(std::function<void()> listener);
  const std::vector<MisCompareRecord>& miscompares() const { return m_miscompares; }
  const std::vector<HostError>& errors() const { return m_errors; }
  const std::vector<PinRecord>& pin_log() const { return m_pin_log; }
  const std::vector<FlagBatch>& flag_batches() const { return m_flag_batches; }
  const std::vector<FlagCall>& flag_calls() const { return m_flag_calls; }
  // Misuse seen by the host (bad frees, leaks, out-of-range arguments), in order.
  const std::vector<std::string>& problems() const { return m_problems; }
  // Special features the module asked for, in order (both kinds).
  const std::vector<std::string>& features_asked() const { return m_features_asked; }
  u16 supply(int n) const { return m_supply[n - 1]; }
  u32 sys_evt_polls() const { return m_polls_total; }
  // Socket masks by index: failed by MisCompare, and enabled now.
  u8 failed_sockets() const { return m_failed; }
  u8 enabled_sockets() const;
  u8 selected_sockets() const { return m_config.selected_sockets; }
  // Live MemBufGet buffers and their bytes (SFBufferGet copies included).
  std::size_t live_buffers() const { return m_live.size(); }
  // The window's bytes (the padded image, with whatever the module wrote).
  const std::vector<u8>& window_bytes() const { return m_window; }
  std::vector<u8>& window_bytes() { return m_window; }
  // The configuration (its image moved into the window: config().image is empty).
  const HostConfig& config() const { return m_config; }
  // The stream (MassStorageCtl). It holds the image pages of the window's
  // program-set blocks in window order, 512-byte sectors; its position is
  // the stream byte the ring's current 8 KiB half is preloaded from: the
  // first QUERY opens the stream there, SEEK and ADVANCE move it, and each of
  // the three makes the stream controller preload 16 sectors from it. The
  // engine advances to the position after the sectors its pass requested
  // (the preload not counted), so a following pass over another part of the
  // window seeks to its own position.
  u64 stream_position() const { return m_stream_pos; }
  const std::vector<StreamCall>& stream_calls() const { return m_stream_calls; }
  // Stream bytes asked for past its end.
  u64 stream_overrun_bytes() const { return m_stream_overrun; }

 private:
  struct Buffer {
    std::unique_ptr<u8[]> bytes;
    u32 size;
    bool sf_copy;
  };

  void write_socket_mask();
  std::vector<bool>& flag_set(u32 kind);
  void problem(std::string text);
  void build_stream();
  bool stream_command(u32 command, u64* state, u64* position, u64* aux);
  void record_pin(PinRecord rec);

  HostConfig m_config;
  std::vector<u8> m_window;
  std::vector<bool> m_erase_set;
  std::vector<bool> m_program_set;
  u32 m_pending_flag_changes = 0;

  std::vector<std::string> m_event_log;
  std::vector<MisCompareRecord> m_miscompares;
  std::vector<HostError> m_errors;
  std::vector<PinRecord> m_pin_log;
  std::vector<FlagBatch> m_flag_batches;
  std::vector<FlagCall> m_flag_calls;
  std::vector<std::string> m_problems;
  std::vector<std::string> m_features_asked;
  std::map<u32, std::string> m_job_info;
  u16 m_supply[3] = {0, 0, 0};

  u8 m_failed = 0;
  u8 m_switched_off = 0;

  std::string m_operation;
  u32 m_current_op = 23;  // NO_OPERATION until the first operation
  u32 m_polls_total = 0;
  u32 m_polls_in_op = 0;
  bool m_abort_delivered = false;
  u32 m_blocks_reached = 0;
  u64 m_op_start_ns = 0;
  std::function<void()> m_poll_listener;

  // MemBufGet heap: live buffers by address; freed ones stay quarantined for
  // a while so a second free of the same address is recognised.
  std::map<const void*, Buffer> m_live;
  std::deque<Buffer> m_quarantine;
  std::set<const void*> m_freed;
  u64 m_quarantine_bytes = 0;
  u32 m_membuf_calls = 0;

  std::unique_ptr<u8[]> m_workspace;

  // Stream: the program-set blocks of the window in window order (their
  // numbers), taken anew at every QUERY and SEEK.
  std::vector<u32> m_stream_blocks;
  std::vector<StreamCall> m_stream_calls;
  u64 m_stream_pos = 0;
  u64 m_stream_overrun = 0;
  bool m_stream_open = false;
  std::function<void(u64)> m_stream_listener;
  std::function<void(const PinRecord&)> m_pin_listener;
};

}  // namespace host
