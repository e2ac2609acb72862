// The URL scheme's desktop entry against a temporary data folder, with a scripted xdg-mime (or
// none), and the system's xdg-mime found on a PATH of the test's own.
#include "zumbralo/platform/program/desktop_url_scheme.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zumbralo::program {
namespace {

using Calls = std::vector<std::vector<std::string>>;

// Records every call; answers a query with `current` and makes `default` set it.
struct ScriptedXdgMime {
  // When false the call is still recorded, but it is answered with nothing instead of an exit
  // code.
  bool installed = true;
  int defaultExit = 0;
  // The desktop file that a query reports. A default call replaces it only while defaultExit is 0.
  std::string current;
  Calls calls;

  // The returned function keeps a pointer to this struct, which must therefore outlive it. That
  // link also lets a test change current or clear calls between two registrations.
  XdgMime tool() {
    return [this](const std::vector<std::string>& arguments) -> std::optional<XdgMimeRun> {
      calls.push_back(arguments);
      if (!installed) return std::nullopt;
      // The answer ends in a line break, as a command line tool prints it, so it matches the
      // entry's name only once that is dropped.
      if (arguments.at(0) == "query") return XdgMimeRun{0, current + "\n"};
      if (defaultExit == 0) current = arguments.at(1);
      return XdgMimeRun{defaultExit, {}};
    };
  }
};

// A file that cannot be opened reads as an empty text, so a missing entry shows up as a failed
// comparison.
QString readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

const Calls kMakeDefault{{"default", "helvaranqor.desktop", "x-scheme-handler/helvaranqor"}};
const Calls kQuery{{"query", "default", "x-scheme-handler/helvaranqor"}};

// Two layers of escaping add up. Quoting puts a backslash before $, a double quote, a backquote
// and a backslash, and the file's string rule then doubles each backslash. So $ ends up behind two
// backslashes, and one backslash becomes four. A percent sign is doubled because it would
// otherwise begin a field code such as %u.
TEST(DesktopUrlScheme, TheExecArgumentQuotesThePathAndEscapesWhatTheFileReserves) {
  const struct {
    std::string path;
    std::string argument;
  } cases[] = {
      {"/opt/Helvaran Qor/HelvaranQor", R"("/opt/Helvaran Qor/HelvaranQor")"},
      {"/home/a$b/HelvaranQor", R"("/home/a\\$b/HelvaranQor")"},
      {R"(/home/a"b`c/x)", R"("/home/a\\"b\\`c/x")"},
      {R"(/home/a\b/x)", R"("/home/a\\\\b/x")"},
      {"/home/100%/x", R"("/home/100%%/x")"},
      {"/home/\xC3\xA9t\xC3\xA9/x", "\"/home/\xC3\xA9t\xC3\xA9/x\""},
      // What an entry cannot name is not registered.
      {"", ""},
      {"/home/a\nExec=/bin/evil/x", ""},
      {"/home/a\tb/x", ""},
      {"/home/\xFF/x", ""},
  };
  // An empty argument means that the path is refused. A line break would end the Exec line and
  // begin another key, and the byte FF cannot occur in UTF-8, while C3 A9 is a valid two-byte
  // letter and passes unchanged.
  for (const auto& c : cases) EXPECT_EQ(desktopExecArgument(c.path), c.argument) << c.path;
}

TEST(DesktopUrlScheme, TheDataFolder) {
  // An absolute data folder wins. A relative or empty one falls back to .local/share under the
  // home folder, whose trailing slash is not doubled. Without an absolute home folder the answer
  // is empty.
  EXPECT_EQ(desktopDataHome("/data/home", "/home/u"), "/data/home");
  EXPECT_EQ(desktopDataHome("relative/data", "/home/u"), "/home/u/.local/share");
  EXPECT_EQ(desktopDataHome("", "/home/u/"), "/home/u/.local/share");
  EXPECT_EQ(desktopDataHome("", ""), "");
  EXPECT_EQ(desktopDataHome("", "relative"), "");
}

TEST(DesktopUrlScheme, WritesTheEntryOnlyWhenItDiffersAndMakesItTheDefaultHandler) {
  QTemporaryDir data;
  ASSERT_TRUE(data.isValid());
  const QString entry = data.filePath("applications/helvaranqor.desktop");
  ScriptedXdgMime xdg;

  auto log = registerDesktopUrlScheme(data.path(), "/opt/hq/HelvaranQor", xdg.tool());
  EXPECT_EQ(readAll(entry), "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Helvaran Qor\n"
                            "Comment=Helvaran Qor editor\n"
                            "Exec=\"/opt/hq/HelvaranQor\" %u\n"
                            "Terminal=false\n"
                            "NoDisplay=true\n"
                            "MimeType=x-scheme-handler/helvaranqor;\n");
  // A freshly written entry goes straight to the default call. The query is made only when the
  // entry was already up to date.
  EXPECT_EQ(xdg.calls, kMakeDefault);
  EXPECT_EQ(log, (std::vector<std::string>{"URL scheme: wrote " + entry.toStdString(),
                                           "URL scheme: helvaranqor.desktop is the default handler of "
                                           "x-scheme-handler/helvaranqor"}));

  // The same start again: nothing to write, and the default already names the entry.
  xdg.calls.clear();
  ASSERT_TRUE(QFile::setPermissions(entry, QFile::ReadOwner));  // a write would now fail
  // An empty log is how the caller learns that nothing had to change.
  EXPECT_TRUE(registerDesktopUrlScheme(data.path(), "/opt/hq/HelvaranQor", xdg.tool()).empty());
  EXPECT_EQ(xdg.calls, kQuery);
  // Write permission is given back because a later step has to refresh this entry.
  ASSERT_TRUE(QFile::setPermissions(entry, QFile::ReadOwner | QFile::WriteOwner));

  // Another handler took the scheme: it is taken back.
  xdg.current = "other-app.desktop";
  xdg.calls.clear();
  log = registerDesktopUrlScheme(data.path(), "/opt/hq/HelvaranQor", xdg.tool());
  Calls both = kQuery;
  both.push_back(kMakeDefault.front());
  // The query reports other-app.desktop, so the default call has to follow it.
  EXPECT_EQ(xdg.calls, both);
  // The entry itself was current, so there is one line where the first registration had two.
  EXPECT_EQ(log.size(), 1u);

  // The program moved, or its entry was changed by hand: the entry is refreshed.
  xdg.calls.clear();
  log = registerDesktopUrlScheme(data.path(), "/usr/local/bin/HelvaranQor", xdg.tool());
  EXPECT_NE(readAll(entry).indexOf("Exec=\"/usr/local/bin/HelvaranQor\" %u\n"), -1);
  // The wording tells a replaced entry from a new one, which is logged as "wrote".
  EXPECT_EQ(log.at(0), "URL scheme: refreshed " + entry.toStdString());
  // The handler already names this entry, yet the default call is made again because the entry was
  // rewritten.
  EXPECT_EQ(xdg.calls, kMakeDefault);
}

TEST(DesktopUrlScheme, WithoutXdgMimeTheLogSaysSo) {
  QTemporaryDir data;
  ASSERT_TRUE(data.isValid());
  ScriptedXdgMime xdg{.installed = false};
  const auto log = registerDesktopUrlScheme(data.path(), "/opt/hq/HelvaranQor", xdg.tool());
  // The first line is for the entry, which is written even without the tool. The second explains
  // who picks the handler then.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "URL scheme: xdg-mime is not installed, so the desktop chooses the handler of "
                    "x-scheme-handler/helvaranqor among its entries");
  EXPECT_TRUE(QFile::exists(data.filePath("applications/helvaranqor.desktop")));
  // The absent tool is reported along with a written entry and not again on later starts that find
  // the entry unchanged.
  EXPECT_TRUE(registerDesktopUrlScheme(data.path(), "/opt/hq/HelvaranQor", xdg.tool()).empty())
      << "nothing changed since";

  ScriptedXdgMime failing{.defaultExit = 4};
  QTemporaryDir other;
  ASSERT_TRUE(other.isValid());
  // The tool's exit code has to reach the log, here in its last line.
  EXPECT_EQ(registerDesktopUrlScheme(other.path(), "/opt/hq/HelvaranQor", failing.tool()).back(),
            "URL scheme: xdg-mime default helvaranqor.desktop x-scheme-handler/helvaranqor failed (exit 4)");
}

TEST(DesktopUrlScheme, WhatCannotBeWrittenRegistersNothing) {
  QTemporaryDir data;
  ASSERT_TRUE(data.isValid());
  QFile blocker(data.filePath("applications"));  // a file where the folder should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  ScriptedXdgMime xdg;
  auto log = registerDesktopUrlScheme(data.path(), "/opt/hq/HelvaranQor", xdg.tool());
  ASSERT_EQ(log.size(), 1u);
  // Tests the beginning of the line only; the rest is printed if the check fails.
  EXPECT_EQ(log[0].rfind("URL scheme: cannot write ", 0), 0u) << log[0];
  // A failed write stops before the tool is called, as there is no entry that could become the
  // default.
  EXPECT_TRUE(xdg.calls.empty());

  log = registerDesktopUrlScheme(QString(), "/opt/hq/HelvaranQor", xdg.tool());
  EXPECT_EQ(log, std::vector<std::string>{"URL scheme: neither XDG_DATA_HOME nor HOME names a folder, not registered"});
  // The line break makes the Exec argument empty, so there is one log line and no call. The calls
  // are not cleared in this test, so the last check covers all three attempts.
  log = registerDesktopUrlScheme(data.path(), "/opt/a\nb", xdg.tool());
  EXPECT_EQ(log.size(), 1u);
  EXPECT_TRUE(xdg.calls.empty());
}

#ifdef Q_OS_UNIX
// The system's tool is the xdg-mime on the PATH; none there is "not installed".
TEST(DesktopUrlScheme, TheSystemsXdgMimeIsTheOneOnThePath) {
  QTemporaryDir bin;
  ASSERT_TRUE(bin.isValid());
  const QByteArray path = qgetenv("PATH");
  // Puts PATH back when the scope ends, even when an ASSERT returns early, because the variable
  // belongs to the whole test process.
  struct Restore {
    QByteArray path;
    ~Restore() { qputenv("PATH", path); }
  } restore{path};
  qputenv("PATH", QFile::encodeName(bin.path()));
  // The folder is still empty, so the lookup finds no tool and the call gives no run at all.
  EXPECT_FALSE(systemXdgMime()({"query", "default", "x-scheme-handler/helvaranqor"}));

  QFile script(bin.filePath("xdg-mime"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  // Shell builtins only: the PATH holds nothing else.
  script.write("#!/bin/sh\necho \"$@\" > \"${0%/*}/args\"\necho other.desktop\nexit 3\n");
  // Closing writes the buffered text out. Linux also refuses to execute a file that is still open
  // for writing.
  script.close();
  ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const auto run = systemXdgMime()({"query", "default", "x-scheme-handler/helvaranqor"});
  ASSERT_TRUE(run);
  // A non-zero exit still comes back as a run with its output; judging the code is left to the
  // caller.
  EXPECT_EQ(run->exitCode, 3);
  EXPECT_EQ(run->output, "other.desktop\n");
  // The script cuts its own name off $0 to get its folder and writes its arguments there, which
  // shows that they arrive unchanged and in order.
  EXPECT_EQ(readAll(bin.filePath("args")), "query default x-scheme-handler/helvaranqor\n");
}
#endif

}  // namespace
}  // namespace zumbralo::program
