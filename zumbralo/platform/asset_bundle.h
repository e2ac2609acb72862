// The application's asset bundle: the text of a shipped asset by its path, such as
// "assets/data/modules.json". The app reads the folder beside the program; tests use the
// in-memory bundle or the source tree's folder.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <QCoroTask>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// An asset that is missing or cannot be read.
class AssetNotFound : public std::runtime_error {
 public:
  explicit AssetNotFound(const std::string& path) : std::runtime_error("asset not found: " + path) {}
};

class AssetBundle {
 public:
  virtual ~AssetBundle() = default;
  // The UTF-8 text of the asset at `path` (relative to the bundle, "assets/data/…"); fails with
  // AssetNotFound.
  virtual QCoro::Task<std::string> loadString(std::string path) = 0;
};

// Reads assets from a folder that holds assets/.
class DirectoryAssetBundle final : public AssetBundle {
 public:
  explicit DirectoryAssetBundle(std::string root);
  QCoro::Task<std::string> loadString(std::string path) override;
  const std::string& root() const { return root_; }

  // The folder of the running program when the build copied assets/ beside it, else `fallback`
  // (the source tree, for runs straight from a build directory).
  static std::string locateRoot(const std::string& fallback = {});

 private:
  std::string root_;
};

// Assets held in memory, for tests: files can be put, replaced and removed, and reads counted.
class MemoryAssetBundle final : public AssetBundle {
 public:
  void put(const std::string& path, std::string text) { files_[path] = std::move(text); }
  void remove(const std::string& path) { files_.erase(path); }
  QCoro::Task<std::string> loadString(std::string path) override;
  // How many reads of `path` were asked for, found or not.
  int reads(const std::string& path) const;

 private:
  std::map<std::string, std::string> files_;
  std::map<std::string, int> reads_;
};

// The bundle the data assets are read from; tests override it.
extern const Provider<std::shared_ptr<AssetBundle>> assetBundleProvider;

}  // namespace zumbralo
