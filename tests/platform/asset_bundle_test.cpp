/*
 * Checks how asset text is found and read, from a folder on disk or from memory. The loads are
 * coroutines, so a helper runs each one to its end and hands back the text or rethrows the error,
 * which lets the tests use plain calls. The provider test shows how the memory bundle takes the
 * place of the folder one.
 */
#include "zumbralo/platform/asset_bundle.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace zumbralo {
namespace {

// The bundles read at once, without suspending: the result is there when the call returns.
std::string read(AssetBundle& bundle, const std::string& path) {
  std::optional<std::string> text;
  std::exception_ptr error;
  // The lambda captures nothing, because its object dies with this statement; what the coroutine
  // needs goes in as parameters. The two references stay valid because the work ends before this
  // function returns.
  detach([](QCoro::Task<std::string> task, std::optional<std::string>& out, std::exception_ptr& err) -> QCoro::Task<void> {
    try {
      out = co_await std::move(task);
    } catch (...) {
      err = std::current_exception();
    }
  }(bundle.loadString(path), text, error));
  // The error is looked at first: a failed load also leaves the text empty and would otherwise be
  // reported as unfinished.
  if (error) std::rethrow_exception(error);
  if (!text) throw std::logic_error("the read did not finish at once");
  return *text;
}

// Makes the parent folders first, since opening a file does not create them. The bytes are flushed
// when the QFile is destroyed on return, so a later read sees them.
void write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

TEST(AssetBundle, DirectoryBundleReadsUnderItsRoot) {
  QTemporaryDir root;
  write(root.filePath("assets/data/modules.json"), "{\"0\": \"NR \xC3\xA9\"}");
  DirectoryAssetBundle bundle(root.path().toStdString());
  EXPECT_EQ(read(bundle, "assets/data/modules.json"), "{\"0\": \"NR \xC3\xA9\"}") << "bytes are kept as UTF-8";
  try {
    read(bundle, "assets/data/missing.json");
    ADD_FAILURE();
  } catch (const AssetNotFound& e) {
    // The message names the path as requested, without the bundle's root.
    EXPECT_STREQ(e.what(), "asset not found: assets/data/missing.json");
  }
  EXPECT_THROW(read(bundle, "assets/data"), AssetNotFound) << "a folder is no asset";
}

TEST(AssetBundle, LocatesTheFolderBesideTheProgramElseTheFallback) {
  const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath("assets");
  const std::string root = DirectoryAssetBundle::locateRoot("/fallback/tree");
  // Where the test program sits decides which branch runs. The root is the program's folder and
  // not "assets" itself, because asset paths already begin with "assets/".
  if (QFileInfo(beside).isDir()) {
    EXPECT_EQ(root, QCoreApplication::applicationDirPath().toStdString());
  } else {
    EXPECT_EQ(root, "/fallback/tree");
  }
}

TEST(AssetBundle, MemoryBundleServesWhatWasPutAndCountsReads) {
  MemoryAssetBundle bundle;
  bundle.put("assets/data/a.json", "{}");
  EXPECT_EQ(read(bundle, "assets/data/a.json"), "{}");
  bundle.put("assets/data/a.json", "[]");
  EXPECT_EQ(read(bundle, "assets/data/a.json"), "[]");
  bundle.remove("assets/data/a.json");
  EXPECT_THROW(read(bundle, "assets/data/a.json"), AssetNotFound);
  // The failed read after the removal counts too, and a second put does not reset the count.
  EXPECT_EQ(bundle.reads("assets/data/a.json"), 3);
  EXPECT_EQ(bundle.reads("assets/data/b.json"), 0);
}

TEST(AssetBundle, ProviderCanBeOverridden) {
  auto memory = std::make_shared<MemoryAssetBundle>();
  ProviderContainer c({assetBundleProvider.overrideWithValue(memory)});
  EXPECT_EQ(c.read(assetBundleProvider), memory);
  ProviderContainer plain;
  EXPECT_TRUE(std::dynamic_pointer_cast<DirectoryAssetBundle>(plain.read(assetBundleProvider)));
}

}  // namespace
}  // namespace zumbralo
