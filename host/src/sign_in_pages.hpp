// The sign-in listener's two answers to the browser, each a whole HTTP response: a small
// Mongolian page, with the same line in English beneath, that tells the player where to go next.
#pragma once

#include <string>

namespace zorv {

// "200 OK": signed in, go back to the launcher.
const std::string& signed_in_response();

// "404 Not Found": anything that is not the expected callback; sign in again from the launcher.
const std::string& not_found_response();

}  // namespace zorv
