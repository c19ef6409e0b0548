/*
 * Checks that the build put an executable youtube-dl and ffmpeg beside the program and that each
 * answers its version query; run gives empty text on a timeout or a nonzero exit, which fails both
 * checks.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>

namespace {

QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
  return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace

TEST(ToolLinks, TheBuildLinksYtDlpAndFfmpegBesideTheProgram) {
  const QString ytdl = QStringLiteral(QUILLON_BUILD_RESOURCES) + "/youtube-dl";
  const QString ffmpeg = QStringLiteral(QUILLON_BUILD_BIN) + "/Frameworks/ffmpeg";
  ASSERT_TRUE(QFileInfo(ytdl).isExecutable());
  ASSERT_TRUE(QFileInfo(ffmpeg).isExecutable());
  EXPECT_FALSE(run(ytdl, {"--version"}).trimmed().isEmpty());
  EXPECT_TRUE(run(ffmpeg, {"-version"}).startsWith("ffmpeg version"));
}
