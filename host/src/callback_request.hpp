// The request line of the browser's return to the sign-in listener:
//   GET /callback?code=…&state=… HTTP/1.1
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorv {

struct SignInCallback {
  std::string code;
  std::string state;
};

// Parses one request line (valid UTF-8, line ending included or not). Returns the code and
// state of a well-formed callback: the method is exactly "GET", the target begins with
// "/callback?", every "&"-separated piece of the query is key=value with a value of 1 to
// 100 ASCII letters, digits, "-" or "_", and "code" and "state" each occur exactly once.
// Values are taken as they are, never decoded.
std::optional<SignInCallback> parse_sign_in_callback(std::string_view request_line);

// Whether the state that came back is the one sent out. Takes the same time whatever the
// position of the first difference, so the comparison tells nothing about the secret.
bool is_expected_state(std::string_view received, std::string_view expected);

}  // namespace zorv
