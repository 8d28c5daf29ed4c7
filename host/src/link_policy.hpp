// Which addresses the page may have opened in the player's browser.
#pragma once

#include <string_view>

namespace zorv {

// "https://discord.gg/": Discord's invite links.
inline constexpr std::string_view DISCORD_INVITE_PREFIX = "https://discord.gg/";

// A link is allowed when it starts, byte for byte, with the website base URL followed by "/",
// or with the Discord invite prefix, and holds no white space, control or format character anywhere.
bool is_link_allowed(std::string_view link, std::string_view site_url);

}  // namespace zorv
