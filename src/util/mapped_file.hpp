#pragma once
// A file's bytes mapped for reading, for large files that are scanned once and let go: no fresh
// memory to fill and no copy.

#include <cstddef>
#include <cstdint>
#include <span>

namespace pagemint::util {

// A file that shrinks while it is mapped would end the process at the first read past its new
// end. Every mapping made here is watched instead: such a page reads as zeros and the mapping
// counts as damaged, so the reader throws its result away.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // The first `size` bytes of the open file `fd` (which may be closed afterwards), read in at
  // once; an empty mapping when the system refuses, too many are watched at once, or `size` is 0.
  static MappedFile map(int fd, std::size_t size);

  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
  bool mapped() const { return data_ != nullptr; }
  // Whether any part of the file went away while it was mapped.
  bool damaged() const;

 private:
  void release();

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  int slot_ = -1;
};

}  // namespace pagemint::util
