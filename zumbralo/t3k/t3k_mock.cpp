/*
 * Plays the model service inside the process: one function turns each request into a reply,
 * looking first at the chosen fault, then at the token path, then at the bearer token, and only
 * then at the tone, model list and file routes. Replies lead on to one another: the token reply
 * gives the access token the other routes ask for, and the model list gives the file URLs. The
 * backend and its HTTP client share one state object, so a fault set between two requests shows in
 * the next reply. Files are synthesized on request, and the same path gives the same bytes.
 */
#include "zumbralo/t3k/t3k_mock.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include "zumbralo/qor/qor_launch_params.h"
#include "zumbralo/t3k/t3k_client.h"
#include "zumbralo/t3k/t3k_models.h"
#include "zumbralo/t3k/t3k_text.h"

namespace zumbralo {

// Held by both the backend and its client's handler, so it lives until the last of them is gone.
struct T3kMockBackend::State {
  T3kMockFault fault = T3kMockFault::none;
  int tokenCounter = 0;
  // Set with the first "token expired" reply and not cleared by setFault, so a backend gives that
  // reply once.
  bool expiredGiven = false;
};

namespace {

struct MockTone {
  std::int64_t id;
  const char* title;
  const char* format;
  const char* license;
  std::vector<const char*> models;
};

const std::array<MockTone, 3>& mockTones() {
  // Static storage keeps the pointers that toneOf hands out valid.
  static const std::array<MockTone, 3> tones = {{
      {9001, "Mock Plexi Crunch (synthetic)", "nam", "cc-by", {"Mock Plexi Crunch Standard"}},
      {9002, "Mock 4x12 V30 Cab (synthetic)", "ir", "t3k", {"Mock 4x12 V30 SM57", "Mock 4x12 V30 R121"}},
      {9003, "Mock AIDA-X Lead (no NAM / IR)", "aida-x", "cc-by-nc", {"Mock Lead AIDA-X"}},
  }};
  return tones;
}

const MockTone* toneOf(std::int64_t id) {
  for (const MockTone& tone : mockTones()) {
    if (tone.id == id) return &tone;
  }
  return nullptr;
}

std::string mockRoot() { return "https://" + std::string(kT3kMockHost); }

HttpResponse jsonReply(const nlohmann::json& body, int status = 200, HttpHeaders extra = {}) {
  HttpResponse response;
  response.status = status;
  response.headers = std::move(extra);
  response.headers.emplace_back("content-type", "application/json");
  response.body = QByteArray::fromStdString(body.dump());
  return response;
}

nlohmann::json toneJson(const MockTone& tone) {
  return {{"id", tone.id},
          {"title", tone.title},
          {"format", tone.format},
          {"license", tone.license},
          {"gear", std::string(tone.format) == "ir" ? "cab" : "amp"},
          {"images", nlohmann::json::array()},
          {"url", t3kHomePage()},
          {"user",
           {{"id", 1},
            {"username", "t3k-mock"},
            {"display_name", "Mock Creator"},
            {"is_verified", true},
            {"avatar_url", nullptr},
            {"url", t3kHomePage()}}}};
}

nlohmann::json modelsJson(const MockTone& tone) {
  const std::string format = tone.format;
  // The extension matters later: answer() picks the file body by it.
  const char* extension = format == "ir" ? "wav" : format == "nam" ? "nam" : "json";
  nlohmann::json list = nlohmann::json::array();
  for (std::size_t i = 0; i < tone.models.size(); ++i) {
    // Tone 9002 gets models 90020 and 90021. An eleventh model would get 90030, the first id of
    // tone 9003.
    const std::int64_t id = tone.id * 10 + static_cast<std::int64_t>(i);
    list.push_back({{"id", id},
                    {"name", tone.models[i]},
                    {"model_url", mockRoot() + "/models/" + std::to_string(id) + "." + extension},
                    {"size", format == "nam" ? nlohmann::json("standard") : nlohmann::json(nullptr)},
                    {"tone_id", tone.id},
                    {"architecture_version", format == "nam" ? nlohmann::json("1") : nlohmann::json(nullptr)}});
  }
  return {{"data", list}, {"page", 1}, {"page_size", 100}, {"total", tone.models.size()}, {"total_pages", 1}};
}

std::uint32_t pathHash(const std::string& path) {
  // This is 32-bit FNV-1a, wrapping modulo 2^32; the unsigned cast stops bytes above 127 from
  // sign-extending into the upper bits.
  std::uint32_t hash = 2166136261u;
  for (const char c : path) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  return hash;
}

HttpResult answer(T3kMockBackend::State& state, const HttpRequest& request) {
  const std::string path = request.url.path().toStdString();
  // Comes before the routes, so token requests fail as well.
  if (state.fault == T3kMockFault::network) {
    return HttpFailure{HttpFailure::Kind::transport, "XMLHttpRequest error., uri=" + request.url.toString().toStdString()};
  }
  const bool tokenPath = path.ends_with("/oauth/token");
  // The token path is spared, so sign-in still succeeds and the 429 appears at the first API call.
  if (state.fault == T3kMockFault::rateLimited && !tokenPath) {
    return jsonReply({{"error", "rate_limited"}}, 429, {{"retry-after", "42"}});
  }
  if (tokenPath) {
    const T3kQuery form = t3kQueryOf(request.body.toStdString());
    const auto field = [&form](const char* key) {
      const auto it = form.find(key);
      return it == form.end() ? std::string() : it->second;
    };
    const std::string refreshStem(kT3kMockRefreshPrefix.substr(0, kT3kMockRefreshPrefix.size() - 1));
    // Only the verifier's length is tested, as no challenge is kept to compare it with; the 64
    // characters of T3kPkce::generate pass.
    const bool accepted =
        (field("grant_type") == "authorization_code" && field("code") == kT3kMockCode &&
         field("code_verifier").size() >= 43) ||
        (field("grant_type") == "refresh_token" && field("refresh_token").starts_with(refreshStem));
    if (!accepted) return jsonReply({{"error", "invalid_grant"}, {"error_description", "mock: bad code"}}, 400);
    // Access and refresh token share a number: the first pair ends in 1, the next in 2.
    const std::string n = std::to_string(++state.tokenCounter);
    return jsonReply({{"access_token", std::string(kT3kMockAccessPrefix) + n},
                      {"refresh_token", std::string(kT3kMockRefreshPrefix) + n},
                      {"token_type", "bearer"},
                      {"expires_in", 3600},
                      {"scope", "read"}});
  }
  std::optional<std::string> authorization;
  for (const auto& [key, value] : request.headers) {
    if (key == "Authorization" || key == "authorization") authorization = value;
  }
  // Only the prefix is compared, so earlier tokens stay valid after a refresh. File downloads need
  // the header too.
  if (!authorization || !authorization->starts_with("Bearer " + std::string(kT3kMockAccessPrefix))) {
    return jsonReply({{"error", "Missing or invalid Authorization header"}}, 401);
  }
  // The refresh that follows returned further up, so it succeeds, and the repeated request then
  // passes.
  if (state.fault == T3kMockFault::expiredToken && !state.expiredGiven) {
    state.expiredGiven = true;
    return jsonReply({{"error", "token expired"}}, 401);
  }
  // Anchored only at the end, so any API base in front matches. An unknown id falls through to the
  // 404.
  static const QRegularExpression tonePath(QStringLiteral("/tones/(\\d+)$"));
  if (const auto match = tonePath.match(QString::fromStdString(path)); match.hasMatch()) {
    if (const auto id = t3kParseInteger(match.captured(1).toStdString())) {
      if (const MockTone* tone = toneOf(*id)) return jsonReply(toneJson(*tone));
    }
  } else if (path.ends_with("/models")) {
    const T3kQuery query = t3kQueryOf(request.url.query(QUrl::FullyEncoded).toStdString());
    const auto it = query.find("tone_id");
    // No tone has id -1, so a missing or unreadable tone_id also ends in the 404.
    const std::int64_t id = it == query.end() ? -1 : t3kParseInteger(it->second).value_or(-1);
    if (const MockTone* tone = toneOf(id)) return jsonReply(modelsJson(*tone));
  } else if (request.url.host().toStdString() == kT3kMockHost && path.starts_with("/models/")) {
    HttpResponse file;
    file.status = 200;
    if (path.ends_with(".nam")) {
      file.body = QByteArray::fromStdString(t3kMockNamJson());
    } else if (path.ends_with(".wav")) {
      // Seeded from the path, so the two cab files differ while a repeated download stays
      // identical.
      file.body = t3kMockIrWav(pathHash(path));
    } else {
      file.body = QByteArray::fromStdString(R"({"mock": "aida-x"})");
    }
    return file;
  }
  return jsonReply({{"error", "not found"}}, 404);
}

// Both parameters are by value: the coroutine frame owns them even if the backend is destroyed.
QCoro::Task<HttpResult> answerLater(std::shared_ptr<T3kMockBackend::State> state, HttpRequest request) {
  co_return answer(*state, request);
}

void putLe(QByteArray& bytes, std::uint32_t value, int size) {
  // Lowest byte first: 48000 (0xBB80) in 4 bytes is 80 BB 00 00.
  for (int i = 0; i < size; ++i) bytes.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::vector<T3kMockToneEntry> t3kMockSampleTones() {
  std::vector<T3kMockToneEntry> entries;
  for (const MockTone& tone : mockTones()) entries.push_back({tone.id, tone.title, tone.format, tone.license});
  return entries;
}

std::string t3kMockFaultLabel(T3kMockFault fault) {
  switch (fault) {
    case T3kMockFault::none:
      return "No fault";
    case T3kMockFault::rateLimited:
      return "Rate limited (HTTP 429)";
    case T3kMockFault::network:
      return "Network / CORS failure";
    case T3kMockFault::expiredToken:
      return "Expired token (refresh, then OK)";
  }
  return "No fault";
}

T3kConfig t3kMockConfig() {
  return T3kConfig("kygt-vehpsh-yn", mockRoot() + "/t3k_callback.html", mockRoot() + "/api/v1");
}

bool t3kMockFromQuery(const std::optional<std::string>& text) {
  if (!text || text->empty() || *text == "0") return false;
  // Only "0", an empty text and "off" turn the mock off; "OFF" does too, but "false" turns it on.
  std::string lower = *text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower != "off";
}

bool t3kMockFromUrl() {
  try {
    return t3kMockFromQuery(qorLaunchParam("t3kmock"));
  } catch (const std::exception&) {
    return false;
  }
}

QByteArray t3kMockIrWav(std::uint32_t seed) {
  constexpr int kSamples = 2048;
  QByteArray wav;
  wav.reserve(44 + 2 * kSamples);
  wav.append("RIFF");
  // The RIFF size leaves out its own 8-byte header: 36 + 4096 = 4132 of 4140 bytes.
  putLe(wav, 36 + 2 * kSamples, 4);
  wav.append("WAVEfmt ");
  // The format fields depend on each other: 48000 samples of 2 bytes give the 96000 bytes per
  // second, and 2 is also the block size.
  putLe(wav, 16, 4);
  putLe(wav, 1, 2);
  putLe(wav, 1, 2);
  putLe(wav, 48000, 4);
  putLe(wav, 96000, 4);
  putLe(wav, 2, 2);
  putLe(wav, 16, 2);
  wav.append("data");
  putLe(wav, 2 * kSamples, 4);
  std::mt19937 random(seed);
  for (int i = 0; i < kSamples; ++i) {
    double value = 0.9;
    if (i > 0) {
      // Scaled by hand because the standard fixes mt19937's numbers but not those of its
      // distributions, which vary between libraries.
      const double u = static_cast<double>(random()) / 4294967296.0;
      // The first sample stays the peak: noise starts below 0.6 and falls by a factor of e every
      // 180 samples, to about 0.22 at sample 180.
      value = (2 * u - 1) * 0.6 * std::exp(-i / 180.0);
    }
    const long sample = std::clamp(std::lround(value * 32767), -32768L, 32767L);
    // Going through 16 bits keeps the two's complement pattern: -1 is written as FF FF.
    putLe(wav, static_cast<std::uint32_t>(static_cast<std::uint16_t>(static_cast<std::int16_t>(sample))), 2);
  }
  return wav;
}

std::string t3kMockNamJson() {
  using ordered = nlohmann::ordered_json;
  // Ordered JSON writes the keys in the order they are set here instead of sorting them.
  const auto layer = [](int input, int head, int channels, ordered dilations, bool headBias) {
    ordered l;
    l["input_size"] = input;
    l["condition_size"] = 1;
    l["head_size"] = head;
    l["channels"] = channels;
    l["kernel_size"] = 3;
    l["dilations"] = std::move(dilations);
    l["activation"] = "Tanh";
    l["gated"] = false;
    l["head_bias"] = headBias;
    return l;
  };
  ordered weights = ordered::array();
  std::uint64_t lcg = 625341585;
  // The count follows from the layers below. The first array takes 3 + 2 * (30 + 3 + 12) + 6 = 99
  // weights, the second 6 + (14 + 2 + 6) + 3 = 31, together 130. Changing channels, kernel size,
  // dilations or head bias changes it.
  for (int i = 0; i < 130; ++i) {
    lcg = (lcg * 1103515245u + 12345u) % 2147483648u;
    // lcg stays below 2^31, so each weight lies between -0.6 and 0.6.
    weights.push_back((static_cast<double>(lcg) / 2147483647.0 - 0.5) * 1.2);
  }
  // The 131st weight is the head scale, the same 0.02 as "head_scale" below.
  weights.push_back(0.02);
  ordered model;
  model["version"] = "0.5.4";
  model["metadata"] = {{"name", "Mock Plexi Crunch (synthetic)"}, {"modeled_by", "Zumbralo mock"}, {"gear_type", "amp"}};
  model["architecture"] = "WaveNet";
  ordered config;
  // The arrays must fit together: the second's input size 3 is the first's channel count, and its
  // 2 channels match the first's head size.
  config["layers"] = ordered::array({layer(1, 2, 3, ordered::array({1, 2}), false), layer(3, 1, 2, ordered::array({8}), true)});
  config["head"] = nullptr;
  config["head_scale"] = 0.02;
  model["config"] = std::move(config);
  model["weights"] = std::move(weights);
  model["sample_rate"] = 48000;
  return model.dump();
}

T3kMockBackend::T3kMockBackend() : state_(std::make_shared<State>()) {
  // Captures the state and not this, so a client still held elsewhere keeps answering after the
  // backend is gone.
  client_ = std::make_shared<InProcessHttpClient>(
      [state = state_](HttpRequest request) { return answerLater(state, std::move(request)); });
}

void T3kMockBackend::setFault(T3kMockFault fault) { state_->fault = fault; }

T3kMockFault T3kMockBackend::fault() const { return state_->fault; }

}  // namespace zumbralo
