/*
 * Names the calling thread, cut to 15 bytes because Linux refuses longer names.
 */
#include "platform/thread_name.hpp"

#include <pthread.h>

namespace zorv::platform {

void name_current_thread(const std::string& name) {
  constexpr std::size_t LINUX_THREAD_NAME_LIMIT = 15;
  pthread_setname_np(pthread_self(), name.substr(0, LINUX_THREAD_NAME_LIMIT).c_str());
}

}  // namespace zorv::platform
