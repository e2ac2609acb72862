/*
 * Checks how the T3K configuration is put together and what a sign-in draws at random. Defaults
 * come from the app's web address, a JSON text is merged over them value by value, and the
 * configuration in force then gets the native redirect whatever the text says. Most tests merge
 * one text and compare the result with the defaults, since a value that does not count must leave
 * them as they were. The last test asks the provider for the finished configuration on a virtual
 * clock.
 */
#include "zumbralo/t3k/t3k_config.h"

#include <set>

#include <gtest/gtest.h>

#include "tests/support/clock_environment.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/qor/qor_web_base.h"
#include "zumbralo/runtime/clock_provider.h"

namespace zumbralo {
namespace {

// Ends in a slash, so the redirect page lands inside /app/ beside the app's own pages.
const QUrl kWebBase(QStringLiteral("https://site.example.com/app/"));

T3kConfig defaults() { return T3kConfig::fromEnvironment(kWebBase); }

TEST(T3kConfig, DefaultsHaveNoClientIdAndTheRedirectPageBesideTheApp) {
  const T3kConfig config = defaults();
  EXPECT_EQ(config.clientId(), "");
  EXPECT_FALSE(config.isConfigured());
  EXPECT_EQ(config.redirectUri(), "https://site.example.com/app/t3k_callback.html");
  EXPECT_TRUE(config.apiBase().starts_with("https://"));
  EXPECT_TRUE(config.apiBase().ends_with("/api/v1"));
}

TEST(T3kConfig, MergesOnlyTextsThatCount) {
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::string clientId;
    std::string apiBase;  // "" keeps the default
  };
  const std::string base = defaults().apiBase();
  // An id is trimmed first and then ignored when it is blank or the placeholder. A value of the
  // wrong type, or a file that is no JSON object, leaves the default in place. In the last case
  // the good "id1" is lost too, because nesting that deep refuses the whole text.
  const Case cases[] = {
      {"blanks around the id", R"({"client_id": "  abc  "})", "abc", ""},
      {"placeholder id", R"({"client_id": "XFSF_Q6G_XJEEDIXGVWM_IJT"})", "", ""},
      {"placeholder with blanks", R"({"client_id": " XFSF_Q6G_XJEEDIXGVWM_IJT "})", "", ""},
      {"blank id", R"({"client_id": "   "})", "", ""},
      {"number id", R"({"client_id": 12})", "", ""},
      {"null id", R"({"client_id": null})", "", ""},
      {"three trailing slashes", R"({"api_base": "https://api.example.net/v2///"})", "", "https://api.example.net/v2"},
      {"number base", R"({"api_base": 5})", "", ""},
      {"array file", R"(["client_id", "abc"])", "", ""},
      {"null file", "null", "", ""},
      {"not JSON", "client_id=abc", "", ""},
      {"empty text", "", "", ""},
      {"blank text", " \n ", "", ""},
      {"no text", std::nullopt, "", ""},
      {"other keys ignored", R"({"x": "y", "client_id": "id1"})", "id1", ""},
      {"nested past the bound", R"({"client_id": "id1", "x": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
       "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const T3kConfig merged = defaults().merged(c.file);
    EXPECT_EQ(merged.clientId(), c.clientId);
    EXPECT_EQ(merged.isConfigured(), !c.clientId.empty());
    EXPECT_EQ(merged.apiBase(), c.apiBase.empty() ? base : c.apiBase);
  }
}

TEST(T3kConfig, TakesAnApiBaseOnlyWhereSecretsStayProtected) {
  struct Case {
    const char* base;
    bool taken;
  };
  const Case cases[] = {
      {"https://api.example.net/api/v1", true},
      {"HTTPS://api.example.net", true},
      {"http://127.0.0.1:8080/api/v1", true},
      {"http://localhost:9/api", true},
      {"http://[::1]:9/api", true},
      {"http://api.example.net/api/v1", false},  // the tokens would travel in the clear
      {"http://10.0.0.1/api", false},
      {"ftp://api.example.net/api", false},
      {"https:///api/v1", false},  // no host
      {"/api/v1", false},
      {"api.example.net/api/v1", false},
      {"javascript:alert(1)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    // The base is pasted into the JSON without escaping, so a new case must not contain a quote or
    // a backslash.
    const T3kConfig merged = defaults().merged(std::string(R"({"api_base": ")") + c.base + "\"}");
    // Taken is read as different from the default, so a case that should be taken must not name
    // the default base.
    EXPECT_EQ(merged.apiBase() != defaults().apiBase(), c.taken);
  }
}

TEST(T3kConfig, DropsTrailingSlashesAlsoFromItsOwnBase) {
  const T3kConfig config("", "r", "https://api.example.net/x//");
  // The text names no base, so the slashes dropped here are those of the configuration it is
  // merged into.
  EXPECT_EQ(config.merged(R"({"client_id": "abc"})").apiBase(), "https://api.example.net/x");
}

TEST(T3kConfig, TheConfigurationInForceAlwaysRedirectsToTheNativeScheme) {
  // The client id from the text counts, but its redirect does not: the sign-in reply has to come
  // back to the app's own scheme.
  const T3kConfig config = t3kConfigInForce(kWebBase, R"({"client_id": "abc", "redirect_uri": "https://evil.example.com/"})");
  EXPECT_EQ(config.redirectUri(), t3kNativeRedirectUri());
  EXPECT_EQ(config.clientId(), "abc");
  EXPECT_EQ(t3kConfigInForce(kWebBase, std::nullopt).redirectUri(), t3kNativeRedirectUri());
  EXPECT_TRUE(t3kNativeRedirectUri() == "helvaranqor://t3k-callback" ||
              t3kNativeRedirectUri() == "helvaranqornext://t3k-callback");
}

TEST(T3kConfig, BuildsEndpointsAndQueries) {
  const T3kConfig config("id", "helvaranqor://t3k-callback", "https://api.example.net/api/v1");
  EXPECT_EQ(config.authorizeEndpoint().toString(), "https://api.example.net/api/v1/oauth/authorize");
  EXPECT_EQ(config.tokenEndpoint().toString(), "https://api.example.net/api/v1/oauth/token");
  EXPECT_EQ(config.api("/models", {}), config.api("/models"));
  // The query already in the path is replaced, so "x=1" is gone. The parameters keep the order
  // given, "b" before "a", and the & and = inside a value are escaped so that they do not split
  // it.
  EXPECT_EQ(config.api("/models?x=1", {{"b", "2"}, {"a", "x&y=z"}}).toString(QUrl::FullyEncoded),
            "https://api.example.net/api/v1/models?b=2&a=x%26y%3Dz");
}

TEST(T3kConfig, ToStringNeverShowsTheClientId) {
  const T3kConfig config("secret-id-1234", "helvaranqor://t3k-callback", "https://api.example.net/api/v1");
  EXPECT_EQ(config.toString(),
            "T3kConfig(client_id: set, redirect_uri: helvaranqor://t3k-callback, api: https://api.example.net/api/v1)");
  // "T3kConfig(" has 10 characters, so the words must start right after the bracket.
  EXPECT_EQ(defaults().toString().find("client_id: not set"), 10u);
}

TEST(T3kPkce, DrawsFromTheUnreservedCharactersAndChallengesWithS256) {
  const std::set<char> alphabet(kT3kPkceAlphabet.begin(), kT3kPkceAlphabet.end());
  // Counted as a set, so a character listed twice would make the number fall short.
  ASSERT_EQ(alphabet.size(), 66u);
  std::set<std::string> verifiers;
  for (int i = 0; i < 50; ++i) {
    const T3kPkce pkce = T3kPkce::generate();
    ASSERT_EQ(pkce.verifier().size(), 64u);
    ASSERT_EQ(pkce.state().size(), 32u);
    for (const char c : pkce.verifier() + pkce.state()) {
      ASSERT_TRUE(alphabet.contains(c)) << c;
    }
    const std::string challenge = pkce.challenge();
    // SHA-256 gives 256 bits and a Base64 character holds 6, so 43 characters are needed once the
    // padding is left off.
    ASSERT_EQ(challenge.size(), 43u);
    // These three are the characters plain Base64 would use and a link would have to escape.
    EXPECT_EQ(challenge.find_first_of("=+/"), std::string::npos);
    verifiers.insert(pkce.verifier());
  }
  EXPECT_EQ(verifiers.size(), 50u);  // nothing reused
  // SHA-256 of "abc" (ba7816bf…15ad), the hash standard's own test vector, in URL-safe Base64.
  EXPECT_EQ(t3kCodeChallenge("abc"), "ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
  EXPECT_EQ(t3kRandomString(0), "");
}

}  // namespace
}  // namespace zumbralo

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// In a test run nothing is fetched: the configuration in force is the defaults of the app's base
// with the native redirect, built once.
TEST(T3kConfigProvider, GivesTheDefaultsWhenNothingIsFetched) {
  // Declared outside the block so that the clock outlives the container, and work left over when
  // the container goes can still be run at the end.
  auto clock = std::make_shared<VirtualClock>();
  {
    ProviderContainer container({overrideClock(clock)});
    const auto out = test_support::start(clock, container.future(t3kConfigProvider));
    // The time does not move; the step only lets work that is already due run, so the outcome can
    // be read below.
    clock->advance(0ms);
    ASSERT_TRUE(out->value) << out->error;
    EXPECT_EQ(*out->value, t3kConfigInForce(qorAppBaseUri(), std::nullopt));
    EXPECT_FALSE(out->value->isConfigured());
    EXPECT_EQ(out->value->redirectUri(), t3kNativeRedirectUri());
  }
  test_support::runUntilIdle(*clock);
}

}  // namespace
}  // namespace zumbralo
