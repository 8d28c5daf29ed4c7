// The sign-in's proof of possession: RFC 7636's own example, and fresh verifiers of the form the
// website checks.
#include "sign_in_proof.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "test_system.hpp"

namespace zorv {
namespace {

TEST(SignInProof, ChallengeIsTheUnpaddedBase64urlOfTheVerifiersSha256) {
  // RFC 7636, appendix B.
  EXPECT_EQ(sign_in_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(SignInProof, EachProofIsFreshAndWellFormed) {
  const Result<SignInProof> first = make_sign_in_proof(*testing::test_system().random);
  const Result<SignInProof> second = make_sign_in_proof(*testing::test_system().random);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(second.has_value()) << second.error();
  const std::regex BASE64URL_43{"[A-Za-z0-9_-]{43}"};
  for (const SignInProof* proof : {&*first, &*second}) {
    EXPECT_TRUE(std::regex_match(proof->verifier, BASE64URL_43)) << proof->verifier;
    EXPECT_TRUE(std::regex_match(proof->challenge, BASE64URL_43)) << proof->challenge;
    EXPECT_EQ(proof->challenge, sign_in_challenge(proof->verifier));
  }
  EXPECT_NE(first->verifier, second->verifier);
}

}  // namespace
}  // namespace zorv
