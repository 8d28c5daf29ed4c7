// The Linux implementations of the platform facilities, one file each; system.cpp puts them
// together.
#pragma once

#include <memory>
#include <string_view>

#include "platform/system.hpp"

namespace zorv::platform_linux {

std::shared_ptr<platform::UrlOpener> make_url_opener();
std::shared_ptr<platform::Notifier> make_notifier(std::string_view app_id);
std::shared_ptr<platform::RandomSource> make_random_source();
std::shared_ptr<platform::Keyboard> make_keyboard();
std::shared_ptr<platform::Network> make_network();
std::shared_ptr<platform::Files> make_files();
std::shared_ptr<platform::Processes> make_processes();
std::shared_ptr<platform::HttpClient> make_http_client();

}  // namespace zorv::platform_linux
