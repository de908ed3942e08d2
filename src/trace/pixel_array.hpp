#pragma once
// A zero-filled array of one value per pixel. Large ones come straight from the kernel, asked to
// back them with huge pages: on a fresh call most of the tracer's time would otherwise go to
// faulting in and clearing 4 KiB pages one by one.

#include <atomic>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/memory.hpp"

namespace pagemint::trace::detail {

// Bytes of mapped arrays alive now, and the most alive at once since the last reset (read by the
// benchmark to report peak memory; mapped arrays bypass operator new).
struct MappedBytes {
  static inline std::atomic<std::size_t> live{0};
  static inline std::atomic<std::size_t> peak{0};
  static void add(std::size_t n) {
    std::size_t now = live.fetch_add(n) + n;
    std::size_t p = peak.load();
    while (now > p && !peak.compare_exchange_weak(p, now)) {
    }
  }
  static void reset_peak() { peak.store(live.load()); }
};

template <class T>
class PixelArray {
  static_assert(std::is_trivial_v<T>);

 public:
  PixelArray() = default;
  explicit PixelArray(std::size_t count) : count_(count) {
    if (count == 0) return;
    bytes_ = count * sizeof(T);
    if (bytes_ >= LARGE) {
      bytes_ = (bytes_ + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
      void* p = platform::map_zeroed(bytes_);
      if (!p) throw std::bad_alloc();
      data_ = static_cast<T*>(p);
      mapped_ = true;
      MappedBytes::add(bytes_);
    } else {
      data_ = new T[count]();
    }
  }
  PixelArray(PixelArray&& o) noexcept { swap(o); }
  PixelArray& operator=(PixelArray&& o) noexcept {
    PixelArray(std::move(o)).swap(*this);
    return *this;
  }
  PixelArray(const PixelArray&) = delete;
  PixelArray& operator=(const PixelArray&) = delete;
  ~PixelArray() {
    if (!data_) return;
    if (mapped_) {
      platform::unmap(data_, bytes_);
      MappedBytes::live.fetch_sub(bytes_);
    }
    else delete[] data_;
  }

  T* data() { return data_; }
  const T* data() const { return data_; }
  std::size_t size() const { return count_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  static constexpr std::size_t LARGE = std::size_t{4} << 20;
  static constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;

  void swap(PixelArray& o) noexcept {
    std::swap(data_, o.data_);
    std::swap(count_, o.count_);
    std::swap(bytes_, o.bytes_);
    std::swap(mapped_, o.mapped_);
  }

  T* data_ = nullptr;
  std::size_t count_ = 0;
  std::size_t bytes_ = 0;
  bool mapped_ = false;
};

}  // namespace pagemint::trace::detail
