/*
 * Loads asset text from a folder or from memory, reporting a failed load as AssetNotFound through
 * the returned task. The provider builds the folder variant on the root that locateRoot picks.
 */
#include "zumbralo/platform/asset_bundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zumbralo {

DirectoryAssetBundle::DirectoryAssetBundle(std::string root) : root_(std::move(root)) {}

QCoro::Task<std::string> DirectoryAssetBundle::loadString(std::string path) {
  QFile file(QDir(QString::fromStdString(root_)).filePath(QString::fromStdString(path)));
  if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) throw AssetNotFound(path);
  const QByteArray bytes = file.readAll();
  // readAll returns what it got even when it fails midway; without this check a cut-off text would
  // pass as the whole asset.
  if (file.error() != QFileDevice::NoError) throw AssetNotFound(path);
  co_return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

std::string DirectoryAssetBundle::locateRoot(const std::string& fallback) {
  // applicationDirPath needs an application object; without one the fallback is used.
  if (QCoreApplication::instance()) {
    const QString programDir = QCoreApplication::applicationDirPath();
    // The result is the parent of assets/, because asked paths already begin with it: root
    // "/opt/x" and "assets/data/modules.json" give "/opt/x/assets/data/modules.json".
    if (QFileInfo(QDir(programDir).filePath("assets")).isDir()) return programDir.toStdString();
  }
  return fallback;
}

QCoro::Task<std::string> MemoryAssetBundle::loadString(std::string path) {
  // Counted before the lookup, so that a read that fails counts too.
  ++reads_[path];
  auto it = files_.find(path);
  if (it == files_.end()) throw AssetNotFound(path);
  co_return it->second;
}

int MemoryAssetBundle::reads(const std::string& path) const {
  auto it = reads_.find(path);
  return it == reads_.end() ? 0 : it->second;
}

const Provider<std::shared_ptr<AssetBundle>> assetBundleProvider(
    "assetBundleProvider",
    [](Ref&) -> std::shared_ptr<AssetBundle> {
      return std::make_shared<DirectoryAssetBundle>(DirectoryAssetBundle::locateRoot());
    });

}  // namespace zumbralo
