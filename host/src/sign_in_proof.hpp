// Proof that the code of a browser sign-in is traded by the launcher that asked for it (PKCE,
// with the S256 method): the link carries a hash of a fresh secret, and the trade the secret
// itself. Another local program can read the link from the browser's command line, but not
// the secret, so a code it obtains for itself is refused when traded against this challenge.
#pragma once

#include <string>

#include "platform/random.hpp"
#include "result.hpp"

namespace zorv {

struct SignInProof {
  std::string verifier;   // 43 characters of unpadded base64url, from 32 random bytes
  std::string challenge;  // unpadded base64url of the verifier's SHA-256
};

Result<SignInProof> make_sign_in_proof(platform::RandomSource& random);

// The challenge of `verifier`: unpadded base64url of its SHA-256.
std::string sign_in_challenge(std::string_view verifier);

}  // namespace zorv
