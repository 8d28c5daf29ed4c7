// A standard stream over a C runtime file descriptor that the stream owns and closes: how the
// backends give the core a file they opened with their own flags (std::fstream cannot be told
// to keep a file from the programs the process starts).
#pragma once

#include <ext/stdio_filebuf.h>
#include <istream>
#include <ostream>

namespace zorv::platform::backend {

template <class Stream>
class DescriptorStream final : public Stream {
 public:
  DescriptorStream(int descriptor, std::ios::openmode mode) : Stream(nullptr), buffer_(descriptor, mode) {
    this->rdbuf(&buffer_);
  }

 private:
  __gnu_cxx::stdio_filebuf<char> buffer_;
};

using DescriptorInput = DescriptorStream<std::istream>;
using DescriptorOutput = DescriptorStream<std::ostream>;

}  // namespace zorv::platform::backend
