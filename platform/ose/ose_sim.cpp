// The simulated RTOS: processes are threads, each with a signal queue; signal
// buffers carry a hidden header with their sender; delay and clock run on the
// simulated clock; the debug channel is a text buffer tests can read.
#include "ose_sim.h"

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "board/board.h"

// Provided by the load module.
extern "C" void lm_alg_main();
extern "C" void lm_alg_static_init();

namespace ose {
namespace {

// Thrown through a process that is stopped or killed; its thread ends quietly.
struct ProcessEnd {};

// Hidden in front of every signal buffer.
struct SigHeader {
  std::uint32_t magic;
  PROCESS sender;
  PROCESS owner;  // the process holding it (0: none, or queued)
  OSBUFSIZE size;
};
constexpr std::uint32_t SIG_MAGIC = 0x05E516A1u;
constexpr std::size_t SIG_HEADER_BYTES = 32;  // keeps the payload max-aligned
static_assert(sizeof(SigHeader) <= SIG_HEADER_BYTES);

SigHeader* header_of(SIGNAL* sig) {
  auto* h = reinterpret_cast<SigHeader*>(reinterpret_cast<unsigned char*>(sig) - SIG_HEADER_BYTES);
  if (h->magic != SIG_MAGIC) throw std::logic_error("ose: not a signal buffer");
  return h;
}

SIGSELECT signo_of(SIGNAL* sig) {
  SIGSELECT n;
  std::memcpy(&n, sig, sizeof n);
  return n;
}

void release(SIGNAL* sig) {
  SigHeader* h = header_of(sig);
  h->magic = 0;
  std::free(h);
}

struct Proc {
  PROCESS pid = 0;
  std::string name;
  bool attached = false;  // a host thread, not started by us
  bool killed = false;
  bool ended = false;
  std::deque<SIGNAL*> queue;
  // Buffers the process allocated or received and has not sent or freed:
  // the RTOS reclaims them when a started process ends.
  std::set<SIGNAL*> owned;
  std::thread thread;
};

struct Kernel {
  std::mutex m;
  std::condition_variable cv;
  std::map<PROCESS, std::unique_ptr<Proc>> procs;
  PROCESS next_pid = 1;  // never reused, so a stale id never matches
  std::vector<sim::ProcessError> errors;
  std::map<std::string, sim::CallSite> sites;
};

// Never destroyed: processes may still be blocked in it when the program ends.
Kernel& kernel() {
  static Kernel* k = new Kernel;
  return *k;
}

struct DebugChannel {
  std::mutex m;
  std::string text;
  std::FILE* echo = nullptr;
};
DebugChannel& debug() {
  static DebugChannel* d = new DebugChannel;
  return *d;
}

thread_local PROCESS t_current = 0;

// Caller holds the lock.
Proc* find_locked(PROCESS pid) {
  auto& k = kernel();
  auto it = k.procs.find(pid);
  return it == k.procs.end() ? nullptr : it->second.get();
}

void note_site(const char* service, const char* file, int line) {
  auto& k = kernel();
  std::lock_guard l(k.m);
  k.sites[service] = sim::CallSite{file ? file : "", line};
}

void end_locked(Proc* p) {
  p->ended = true;
  for (SIGNAL* s : p->queue) release(s);
  p->queue.clear();
  // A host thread keeps what it holds; a process's buffers are reclaimed.
  for (SIGNAL* s : p->owned) {
    if (p->attached) header_of(s)->owner = 0;
    else release(s);
  }
  p->owned.clear();
  kernel().cv.notify_all();
}

// Caller holds the lock.
void take_ownership(SIGNAL* s, PROCESS pid) {
  SigHeader* h = header_of(s);
  h->owner = 0;
  Proc* p = find_locked(pid);
  if (!p || p->ended) return;
  p->owned.insert(s);
  h->owner = pid;
}

void drop_ownership(SIGNAL* s) {
  SigHeader* h = header_of(s);
  if (Proc* p = find_locked(h->owner)) p->owned.erase(s);
  h->owner = 0;
}

bool matches(const SIGSELECT* selector, SIGSELECT signo) {
  const SIGSELECT count = selector[0];
  if (count == 0) return true;
  for (SIGSELECT i = 1; i <= count; ++i)
    if (selector[i] == signo) return true;
  return false;
}

// Takes the first queued signal that matches, or null. Caller holds the lock.
SIGNAL* take_match_locked(Proc* p, const SIGSELECT* selector) {
  for (auto it = p->queue.begin(); it != p->queue.end(); ++it) {
    if (!matches(selector, signo_of(*it))) continue;
    SIGNAL* s = *it;
    p->queue.erase(it);
    take_ownership(s, p->pid);
    return s;
  }
  return nullptr;
}

SIGNAL* receive_impl(const SIGSELECT* selector, const std::chrono::steady_clock::time_point* deadline) {
  auto& k = kernel();
  std::unique_lock l(k.m);
  Proc* p = find_locked(t_current);
  if (!p || p->ended) throw std::logic_error("ose::receive called outside a process");
  for (;;) {
    if (p->killed) {
      if (p->attached) throw std::logic_error("ose::receive on a killed process");
      throw ProcessEnd{};
    }
    if (SIGNAL* s = take_match_locked(p, selector)) return s;
    if (!deadline) {
      k.cv.wait(l);
    } else if (k.cv.wait_until(l, *deadline) == std::cv_status::timeout && !p->killed) {
      return take_match_locked(p, selector);
    }
  }
}

void run_process(Proc* p, void (*entry)()) {
  t_current = p->pid;
  std::exception_ptr error;
  std::string what;
  try {
    entry();
  } catch (const ProcessEnd&) {
  } catch (const std::exception& e) {
    error = std::current_exception();
    what = e.what();
  } catch (...) {
    error = std::current_exception();
    what = "non-standard exception";
  }
  auto& k = kernel();
  std::lock_guard l(k.m);
  if (error) k.errors.push_back({p->pid, p->name, what, error});
  end_locked(p);
}

}  // namespace

SIGNAL* alloc(OSBUFSIZE size, SIGSELECT signo, const char* file, int line) {
  note_site("alloc", file, line);
  if (size < sizeof(SIGSELECT)) size = sizeof(SIGSELECT);
  void* raw = std::calloc(1, SIG_HEADER_BYTES + size);
  if (!raw) throw std::bad_alloc();
  auto* h = static_cast<SigHeader*>(raw);
  h->magic = SIG_MAGIC;
  h->sender = 0;
  h->owner = 0;
  h->size = size;
  auto* sig = reinterpret_cast<SIGNAL*>(static_cast<unsigned char*>(raw) + SIG_HEADER_BYTES);
  std::memcpy(sig, &signo, sizeof signo);
  auto& k = kernel();
  std::lock_guard l(k.m);
  take_ownership(sig, t_current);
  return sig;
}

void send(SIGNAL** sig, PROCESS to, const char* file, int line) {
  note_site("send", file, line);
  if (!sig || !*sig) return;
  SIGNAL* s = *sig;
  *sig = nullptr;
  auto& k = kernel();
  std::lock_guard l(k.m);
  drop_ownership(s);
  header_of(s)->sender = t_current;
  Proc* p = find_locked(to);
  if (!p || p->ended) {
    release(s);  // a signal to a process that is gone is lost
    return;
  }
  p->queue.push_back(s);
  k.cv.notify_all();
}

SIGNAL* receive(const SIGSELECT* selector, const char* file, int line) {
  note_site("receive", file, line);
  return receive_impl(selector, nullptr);
}

PROCESS sender(SIGNAL** sig, const char* file, int line) {
  note_site("sender", file, line);
  if (!sig || !*sig) return 0;
  return header_of(*sig)->sender;
}

void free_buf(SIGNAL** sig, const char* file, int line) {
  note_site("free_buf", file, line);
  if (!sig || !*sig) return;
  auto& k = kernel();
  std::lock_guard l(k.m);
  drop_ownership(*sig);
  release(*sig);
  *sig = nullptr;
}

PROCESS current_process() {
  auto& k = kernel();
  std::lock_guard l(k.m);
  Proc* p = find_locked(t_current);
  return p && !p->ended ? t_current : 0;
}

void stop(PROCESS pid, const char* file, int line) {
  note_site("stop", file, line);
  sim::kill(pid);
}

void delay(std::uint32_t ms) { simclock::advance_ns(static_cast<std::uint64_t>(ms) * 1000000u); }

std::uint32_t clock() { return static_cast<std::uint32_t>(simclock::now_ns() / 1000u); }

namespace sim {

void reset() {
  auto& k = kernel();
  std::vector<std::thread> threads;
  {
    std::lock_guard l(k.m);
    for (auto& [pid, p] : k.procs) {
      p->killed = true;
      if (p->thread.joinable() && pid != t_current) threads.push_back(std::move(p->thread));
    }
    k.cv.notify_all();
  }
  for (auto& t : threads) t.join();
  {
    std::lock_guard l(k.m);
    for (auto& [pid, p] : k.procs) {
      if (!p->ended) end_locked(p.get());
      if (p->thread.joinable()) p->thread.detach();
    }
    k.procs.clear();
    k.errors.clear();
    k.sites.clear();
  }
  debug_clear();
}

PROCESS attach_current_thread(const char* name) {
  auto& k = kernel();
  std::lock_guard l(k.m);
  if (Proc* p = find_locked(t_current); p && !p->ended) return t_current;
  auto p = std::make_unique<Proc>();
  p->pid = k.next_pid++;
  p->name = name ? name : "";
  p->attached = true;
  t_current = p->pid;
  k.procs[p->pid] = std::move(p);
  return t_current;
}

void detach_current_thread() {
  auto& k = kernel();
  std::lock_guard l(k.m);
  if (Proc* p = find_locked(t_current); p && p->attached) end_locked(p);
  t_current = 0;
}

PROCESS start_process(const char* name, void (*entry)(), int /*priority*/, std::uint32_t /*stack_size*/) {
  auto& k = kernel();
  std::lock_guard l(k.m);
  auto owned = std::make_unique<Proc>();
  Proc* p = owned.get();
  p->pid = k.next_pid++;
  p->name = name ? name : "";
  k.procs[p->pid] = std::move(owned);
  p->thread = std::thread(run_process, p, entry);
  return p->pid;
}

PROCESS load_module() {
  lm_alg_static_init();
  return start_process("lm_alg_main", lm_alg_main, LM_ALG_MAIN_PRIORITY, LM_ALG_MAIN_STACK);
}

SIGNAL* receive_w_tmo(std::uint32_t timeout_ms, const SIGSELECT* selector) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  return receive_impl(selector, &deadline);
}

void kill(PROCESS pid) {
  auto& k = kernel();
  std::thread t;
  {
    std::lock_guard l(k.m);
    Proc* p = find_locked(pid);
    if (!p || p->ended) return;
    if (p->attached) {
      p->killed = true;
      end_locked(p);
      return;
    }
    if (pid == t_current) throw ProcessEnd{};
    p->killed = true;
    k.cv.notify_all();
    if (p->thread.joinable()) t = std::move(p->thread);
  }
  if (t.joinable()) t.join();
}

bool alive(PROCESS pid) {
  auto& k = kernel();
  std::lock_guard l(k.m);
  Proc* p = find_locked(pid);
  return p && !p->ended;
}

bool wait_ended(PROCESS pid, std::uint32_t timeout_ms) {
  auto& k = kernel();
  std::unique_lock l(k.m);
  return k.cv.wait_for(l, std::chrono::milliseconds(timeout_ms), [&] {
    Proc* p = find_locked(pid);
    return !p || p->ended;
  });
}

std::vector<ProcessError> process_errors() {
  auto& k = kernel();
  std::lock_guard l(k.m);
  return k.errors;
}

std::size_t queued(PROCESS pid) {
  auto& k = kernel();
  std::lock_guard l(k.m);
  Proc* p = find_locked(pid);
  return p ? p->queue.size() : 0;
}

std::string debug_text() {
  auto& d = debug();
  std::lock_guard l(d.m);
  return d.text;
}

void debug_clear() {
  auto& d = debug();
  std::lock_guard l(d.m);
  d.text.clear();
}

void debug_echo(std::FILE* f) {
  auto& d = debug();
  std::lock_guard l(d.m);
  d.echo = f;
}

CallSite last_call_site(const char* service) {
  auto& k = kernel();
  std::lock_guard l(k.m);
  auto it = k.sites.find(service ? service : "");
  return it == k.sites.end() ? CallSite{} : it->second;
}

}  // namespace sim
}  // namespace ose

int dbgprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
  va_end(args);
  auto& d = ose::debug();
  std::lock_guard l(d.m);
  d.text += text;
  if (d.echo) {
    std::fputs(text.c_str(), d.echo);
    std::fflush(d.echo);
  }
  return n;
}
