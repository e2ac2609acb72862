// Mock mode: the whole sign-in and pick flow without the service, against an in-process backend
// with three synthetic tones, a synthetic amp model and synthetic impulse responses, and a fault
// to choose that exercises the client's error handling. Nothing leaves the process.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>

#include "zumbralo/platform/http_client.h"
#include "zumbralo/t3k/t3k_config.h"

namespace zumbralo {

// A host that never resolves: every URL of the mock lives on it.
inline constexpr std::string_view kT3kMockHost = "t3k-mock.invalid";
// What the simulated picker returns as the authorization code, and the mock's token prefixes.
inline constexpr std::string_view kT3kMockCode = "zumb-mock-code";
inline constexpr std::string_view kT3kMockAccessPrefix = "zumb-mock-at-";
inline constexpr std::string_view kT3kMockRefreshPrefix = "zumb-mock-rt-";

enum class T3kMockFault { none, rateLimited, network, expiredToken };

std::string t3kMockFaultLabel(T3kMockFault fault);

// The mock's own configuration (the configuration file is not read in mock mode).
T3kConfig t3kMockConfig();

// True for a non-empty text other than "0" and "off" (any case).
bool t3kMockFromQuery(const std::optional<std::string>& text);
// t3kMockFromQuery of the launch parameter "t3kmock".
bool t3kMockFromUrl();

// A 4,140-byte mono 16-bit 48 kHz WAV: a decaying noise burst, the same for the same seed.
QByteArray t3kMockIrWav(std::uint32_t seed);
// A small WaveNet model file (two layer arrays, 131 weights).
std::string t3kMockNamJson();

// A sample tone as the simulated picker lists it: id, title, format and licence code.
struct T3kMockToneEntry {
  std::int64_t id;
  std::string title;
  std::string format;
  std::string license;
};
// The backend's sample tones, in their order.
std::vector<T3kMockToneEntry> t3kMockSampleTones();

class T3kMockBackend {
 public:
  T3kMockBackend();

  void setFault(T3kMockFault fault);
  T3kMockFault fault() const;
  // Answers every request in process; it lives as long as its longest holder.
  std::shared_ptr<HttpClient> client() const { return client_; }

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<HttpClient> client_;
};

}  // namespace zumbralo
