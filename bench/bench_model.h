// The model a model benchmark runs: its own fixture, or the file named by ZUMB_BENCH_MODEL, so
// that scripts/bench_nam_reference.sh runs one model on both sides. When ZUMB_BENCH_SUBMODEL_OUT
// names a file, the benchmark writes there the WaveNet it actually runs (a container's chosen
// submodel) as a file of its own, for an engine that cannot pick it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

namespace zumbralo::bench {

inline std::string benchModelText(const char* fixture) {
  const char* chosen = std::getenv("ZUMB_BENCH_MODEL");
  const std::filesystem::path path = chosen && *chosen
                                         ? std::filesystem::path(chosen)
                                         : std::filesystem::path(ZUMB_SOURCE_DIR) / "tests/fixtures/nam" / fixture;
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The WaveNet run, with the file's sample rate when the submodel has none of its own.
inline void writeRunSubmodel(nlohmann::json wavenet, const nlohmann::json& file) {
  const char* out = std::getenv("ZUMB_BENCH_SUBMODEL_OUT");
  if (!out || !*out) return;
  if (!wavenet.contains("sample_rate") && file.contains("sample_rate")) wavenet["sample_rate"] = file["sample_rate"];
  if (!wavenet.contains("version")) wavenet["version"] = file.value("version", "0.5.4");
  std::ofstream(out, std::ios::binary) << wavenet.dump();
}

}  // namespace zumbralo::bench
