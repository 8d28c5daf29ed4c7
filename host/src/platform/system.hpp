// The operating system as the core reaches it: one object per facility, made by the platform
// this program is built for and handed to the core when the program starts.
#pragma once

#include <memory>
#include <string_view>

#include "platform/files.hpp"
#include "platform/http_client.hpp"
#include "platform/keys.hpp"
#include "platform/notifier.hpp"
#include "platform/processes.hpp"
#include "platform/random.hpp"
#include "platform/socket.hpp"
#include "platform/url_opener.hpp"

namespace zorv::platform {

// Shared: threads that outlive the window (a sign-in listener, the push-to-talk watcher) keep
// what they use.
struct System {
  std::shared_ptr<UrlOpener> url_opener;
  std::shared_ptr<Notifier> notifier;
  std::shared_ptr<RandomSource> random;
  std::shared_ptr<Keyboard> keyboard;
  std::shared_ptr<Network> network;
  std::shared_ptr<Files> files;
  std::shared_ptr<Processes> processes;
  std::shared_ptr<HttpClient> http;
};

// Defined by each platform; notifications are sent under `app_id`.
System create_system(std::string_view app_id);

}  // namespace zorv::platform
