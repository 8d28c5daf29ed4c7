// The failure of an update check or install; its text is what the page's call rejects with.
#pragma once

#include <stdexcept>

namespace zorv::update {

class UpdateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zorv::update
