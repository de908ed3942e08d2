#include "util/mapped_file.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <utility>

namespace pagemint::util {

namespace {

// The mappings a bus error may fall in; read by the signal handler, so only atomics.
struct Watched {
  std::atomic<std::uintptr_t> begin{0}, end{0};
  std::atomic<bool> damaged{false};
};
constexpr int SLOTS = 32;
Watched slots[SLOTS];
struct sigaction previous {};
std::uintptr_t page_size = 4096;

void on_bus_error(int signal, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Watched& w : slots) {
    const std::uintptr_t begin = w.begin.load(), end = w.end.load();
    if (begin == 0 || at < begin || at >= end) continue;
    w.damaged.store(true);
    // A page of zeros where the file's page was; the read that faulted runs again on it.
    void* page = reinterpret_cast<void*>(at & ~(page_size - 1));
    if (::mmap(page, page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) return;
    break;
  }
  // Not one of ours: whatever handled it before, else the default (the fault recurs and ends
  // the process, as it would have without this handler).
  if (previous.sa_flags & SA_SIGINFO) {
    previous.sa_sigaction(signal, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
  } else {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &fallback, nullptr);
  }
}

bool watch_bus_errors() {
  static const bool installed = [] {
    page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return ::sigaction(SIGBUS, &action, &previous) == 0;
  }();
  return installed;
}

int take_slot(std::uintptr_t begin, std::uintptr_t end) {
  for (int i = 0; i < SLOTS; ++i) {
    std::uintptr_t free = 0;
    if (slots[i].begin.compare_exchange_strong(free, begin)) {
      slots[i].damaged.store(false);
      slots[i].end.store(end);
      return i;
    }
  }
  return -1;
}

}  // namespace

MappedFile MappedFile::map(int fd, std::size_t size) {
  MappedFile file;
  if (size == 0) return file;
  if (!watch_bus_errors()) return file;
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (data == MAP_FAILED) return file;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const int slot = take_slot(begin, begin + size);
  if (slot < 0) {
    // Too many at once to watch: not mapped, the caller reads instead.
    ::munmap(data, size);
    return file;
  }
  file.data_ = static_cast<const std::uint8_t*>(data);
  file.size_ = size;
  file.slot_ = slot;
  return file;
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      slot_(std::exchange(other.slot_, -1)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

MappedFile::~MappedFile() { release(); }

bool MappedFile::damaged() const { return slot_ >= 0 && slots[slot_].damaged.load(); }

void MappedFile::release() {
  if (!data_) return;
  // No reader is left; unwatched first, so that a mapping made next at the same place is not
  // taken for this one.
  slots[slot_].end.store(0);
  slots[slot_].begin.store(0);
  ::munmap(const_cast<std::uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
  slot_ = -1;
}

}  // namespace pagemint::util
