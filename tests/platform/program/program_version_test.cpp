// The one version of the program: what the application reports and the Windows version block
// both come from the build's project version.
#include "zumbralo/platform/program/program_version.h"

#include <gtest/gtest.h>

#include <string>

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

namespace zumbralo::program {
namespace {

// Checks that the version the program reports is also the one in its Windows resource file.
// programVersion must give four numbers joined by dots, and the second test splits that text to
// rebuild the two spellings the resource file uses. Builds that do not define ZUMB_PROGRAM_RC skip
// that comparison.
TEST(ProgramVersion, IsFourNumbersAsTheVersionBlockCarriesThem) {
  const QString version = QString::fromLatin1(programVersion());
  EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(version).hasMatch()) << version.toStdString();
}

TEST(ProgramVersion, TheWindowsVersionBlockCarriesTheSameVersion) {
#ifndef ZUMB_PROGRAM_RC
  GTEST_SKIP() << "this build makes no Windows program";
#else
  QFile rc(QStringLiteral(ZUMB_PROGRAM_RC));
  ASSERT_TRUE(rc.open(QIODevice::ReadOnly)) << ZUMB_PROGRAM_RC;
  const QString text = QString::fromUtf8(rc.readAll());
  const QStringList parts = QString::fromLatin1(programVersion()).split('.');
  ASSERT_EQ(parts.size(), 4);
  const QString numbers = parts.join(',');
  const QString shown = parts.mid(0, 3).join('.') + '+' + parts[3];
  // The closing line break keeps 1,2,3,4 from matching 1,2,3,40.
  EXPECT_TRUE(text.contains(" FILEVERSION " + numbers + "\n")) << numbers.toStdString();
  EXPECT_TRUE(text.contains(" PRODUCTVERSION " + numbers + "\n")) << numbers.toStdString();
  EXPECT_TRUE(text.contains("VALUE \"FileVersion\", \"" + shown + "\"")) << shown.toStdString();
  EXPECT_TRUE(text.contains("VALUE \"ProductVersion\", \"" + shown + "\"")) << shown.toStdString();
#endif
}

}  // namespace
}  // namespace zumbralo::program
