// What each platform's backend (linux/, windows/) makes: one object per facility of the
// system. system.cpp, built into each backend's library, puts them together.
#pragma once

#include <memory>
#include <string_view>

#include "platform/system.hpp"

namespace zorv::platform::backend {

std::shared_ptr<UrlOpener> make_url_opener();
std::shared_ptr<Notifier> make_notifier(std::string_view app_id);
std::shared_ptr<RandomSource> make_random_source();
std::shared_ptr<Keyboard> make_keyboard();
std::shared_ptr<Network> make_network();
std::shared_ptr<Files> make_files();
std::shared_ptr<Processes> make_processes();
std::shared_ptr<HttpClient> make_http_client();

}  // namespace zorv::platform::backend
