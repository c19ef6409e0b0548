// tools/install-deps and the yt-dlp it bundles, against a local archive of stand-in yt-dlp packages built
// here with dpkg-deb and named by fake system apt sources (APT_CONFIG): which version it takes, what serves
// without the archive, and whose Resources/youtube-dl it leaves alone. A python3 that must never run is
// first on PATH throughout, for install-deps and for the launcher it writes.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <ostream>
#include <vector>

#include "support/ShortFolder.h"
#include "support/TestEnvironment.h"

namespace {

const QString kSystemYtDlp = QStringLiteral("/usr/bin/yt-dlp");
const QString kPyLib = QStringLiteral("usr/lib/python3/dist-packages");

struct Result {
  int exitCode = -1;
  QString output;
};

Result run(const QString& program, const QStringList& args, const QProcessEnvironment& env,
           const QString& workingDirectory = {}) {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  if (!workingDirectory.isEmpty()) p.setWorkingDirectory(workingDirectory);
  p.start(program, args);
  if (!p.waitForFinished(180000)) {
    p.kill();
    p.waitForFinished();
    return {-1, QStringLiteral("timed out")};
  }
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

void writeExecutable(const QString& path, const QByteArray& text) {
  ASSERT_TRUE(TestEnvironment::writeFile(path, text));
  QFile::setPermissions(
      path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
}

// A yt_dlp module whose --version prints version, or that fails as a copy needing a newer Python would.
void writeModule(const QString& root, const QString& version, bool runs) {
  const QString dir = root + '/' + kPyLib + "/yt_dlp";
  ASSERT_TRUE(TestEnvironment::writeFile(dir + "/__init__.py", {}));
  const QByteArray main =
      runs ? "print('" + version.toUtf8() + "')\n" : QByteArray("raise SystemExit('needs a newer Python')\n");
  ASSERT_TRUE(TestEnvironment::writeFile(dir + "/__main__.py", main));
}

struct Offer {
  QString suite;
  QString version;  // Debian's version, with revision
  bool runs = true;
};

// A Debian-style archive with one yt-dlp per suite: pool/, and for each suite a Packages index and a
// Release that lists its hashes. Unsigned: the fake sources mark it trusted.
void buildArchive(const QString& root, const std::vector<Offer>& offers) {
  const QString arch = [] {
    QProcess p;
    p.start(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }();
  for (const Offer& offer : offers) {
    const QString staging = root + "/staging-" + offer.suite;
    writeModule(staging, QString(offer.version).section('-', 0, 0), offer.runs);
    ASSERT_TRUE(TestEnvironment::writeFile(staging + "/DEBIAN/control",
                                           "Package: yt-dlp\nVersion: " + offer.version.toUtf8() +
                                               "\nArchitecture: all\nMaintainer: Test <test@localhost>\n"
                                               "Description: stand-in yt-dlp\n"));
    const QString debName = "pool/yt-dlp_" + offer.version + "_all.deb";
    QDir(root).mkpath("pool");
    const Result built =
        run("dpkg-deb", {"--root-owner-group", "-Znone", "-b", staging, root + '/' + debName},
            QProcessEnvironment::systemEnvironment());
    ASSERT_EQ(built.exitCode, 0) << built.output.toStdString();
    QDir(staging).removeRecursively();

    QFile deb(root + '/' + debName);
    ASSERT_TRUE(deb.open(QIODevice::ReadOnly));
    const QByteArray bytes = deb.readAll();
    const QByteArray packages =
        "Package: yt-dlp\nVersion: " + offer.version.toUtf8() +
        "\nArchitecture: all\nMaintainer: Test <test@localhost>\nFilename: " + debName.toUtf8() +
        "\nSize: " + QByteArray::number(bytes.size()) +
        "\nSHA256: " + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() +
        "\nDescription: stand-in yt-dlp\n";
    const QString index = "main/binary-" + arch + "/Packages";
    const QString dists = root + "/dists/" + offer.suite;
    ASSERT_TRUE(TestEnvironment::writeFile(dists + '/' + index, packages));
    const QByteArray release = "Suite: " + offer.suite.toUtf8() + "\nCodename: " + offer.suite.toUtf8() +
                               "\nArchitectures: " + arch.toUtf8() + "\nComponents: main\nSHA256:\n " +
                               QCryptographicHash::hash(packages, QCryptographicHash::Sha256).toHex() + ' ' +
                               QByteArray::number(packages.size()) + ' ' + index.toUtf8() + '\n';
    ASSERT_TRUE(TestEnvironment::writeFile(dists + "/Release", release));
  }
}

enum class SourcesFormat { Deb822, OneLine };
enum class Before { Nothing, UsersOwn, BuildsSystemLink };

struct Case {
  const char* name;
  const char* pinned;
  std::vector<Offer> archive;  // none: the archive cannot be reached
  std::vector<const char*> unpackedBefore;
  Before before;
  SourcesFormat format;
  const char* expectedVersion;  // what Resources/youtube-dl --version prints; empty: the system's yt-dlp
  const char* says;             // a part of install-deps' output
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<Offer> kArchive = {
    {"unstable", "2099.02.02-1"}, {"trixie", "2099.01.01-1"}, {"bookworm-backports", "2099.01.01-1~bpo12+1"}};

const Case kCases[] = {
    {"PinnedVersionIsTakenWhileTheArchiveHasIt",
     "2099.01.01",
     kArchive,
     {},
     Before::Nothing,
     SourcesFormat::Deb822,
     "2099.01.01",
     "yt-dlp 2099.01.01-1 from trixie: the pinned version"},
    {"NewestIsTakenWhenThePinnedVersionIsGone",
     "2098.01.01",
     kArchive,
     {},
     Before::Nothing,
     SourcesFormat::OneLine,
     "2099.02.02",
     "the pinned 2098.01.01 is not offered"},
    {"ACopyThatDoesNotRunHereIsPassedOver",
     "2098.01.01",
     {{"unstable", "2099.02.02-1", false}, {"trixie", "2099.01.01-1"}},
     {},
     Before::Nothing,
     SourcesFormat::Deb822,
     "2099.01.01",
     "does not run with this system's python3"},
    {"WithoutTheArchiveTheNewestUnpackedCopyServes",
     "2099.01.01",
     {},
     {"2097.01.01-1", "2097.03.03-1"},
     Before::Nothing,
     SourcesFormat::Deb822,
     "2097.03.03",
     "keeping yt-dlp 2097.03.03-1, unpacked earlier"},
    {"WithoutArchiveOrCopyTheSystemsYtDlpServes",
     "2099.01.01",
     {},
     {},
     Before::Nothing,
     SourcesFormat::OneLine,
     "",
     "Quillon runs the system's /usr/bin/yt-dlp"},
    {"TheLinkEarlierBuildsMadeBecomesTheLauncher",
     "2099.01.01",
     kArchive,
     {},
     Before::BuildsSystemLink,
     SourcesFormat::Deb822,
     "2099.01.01",
     "runs yt-dlp 2099.01.01-1"},
    {"AUsersOwnYtDlpIsKept",
     "2099.01.01",
     kArchive,
     {},
     Before::UsersOwn,
     SourcesFormat::Deb822,
     "mine",
     "keeping"},
};

class InstallDepsRun : public ::testing::Test {
 protected:
  void SetUp() override {
    static int counter = 0;
    root_ = TestEnvironment::makeFolder(QStringLiteral("install-deps-%1").arg(++counter));
    ASSERT_TRUE(shortFolder_.isValid()) << shortFolder_.errorString().toStdString();
    checkout_ = root_ + "/checkout";
    // install-deps reads its pin beside itself, so it runs from a copy of tools/ with the case's pin.
    QDir().mkpath(checkout_ + "/tools");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUILLON_SOURCE_DIR) + "/tools/install-deps",
                            checkout_ + "/tools/install-deps"));
    writeExecutable(root_ + "/bin/python3", "#!/bin/sh\necho 'the first python3 on PATH ran' >&2\nexit 7\n");
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("PATH", root_ + "/bin:" + env_.value("PATH"));
    env_.insert("XDG_CACHE_HOME", shortFolder_.path() + "/cache");
    env_.insert("QUILLON_BUILD_DIR", build());
    env_.insert("APT_CONFIG", root_ + "/apt/apt.conf");
  }

  QString build() const { return root_ + "/build"; }
  QString launcher() const { return build() + "/bin/Resources/youtube-dl"; }
  QString copies() const { return shortFolder_.path() + "/cache/quillon/yt-dlp"; }
  // The archive and the cache lie in a short folder wherever the test's own folder lies: apt names each list
  // file after the whole address of its source, in one name of at most 255 bytes, and downloads into /
  // rather than into a working folder deeper than about 300 bytes (install-deps fetches in the cache).
  QString archive() const { return shortFolder_.path() + "/archive"; }

  // The system's apt sources as install-deps finds them, naming the local archive as the Debian archive.
  void writeSources(SourcesFormat format) {
    const QString apt = root_ + "/apt";
    ASSERT_TRUE(
        TestEnvironment::writeFile(apt + "/apt.conf", "Dir::Etc::sourcelist \"" + apt.toUtf8() +
                                                          "/sources.list\";\nDir::Etc::sourceparts \"" +
                                                          apt.toUtf8() + "/sources.list.d\";\n"));
    QDir().mkpath(apt + "/sources.list.d");
    const QByteArray uri = "file:" + archive().toUtf8();
    if (format == SourcesFormat::Deb822) {
      ASSERT_TRUE(TestEnvironment::writeFile(
          apt + "/sources.list.d/debian.sources",
          "Types: deb-src\nURIs: file:/nowhere\nSuites: stable\nComponents: main\n\n"
          "# the archive\nTypes: deb\nURIs: " +
              uri +
              "\nSuites: stable stable-updates\nComponents: main\n"
              "Trusted: yes\n"));
    } else {
      ASSERT_TRUE(TestEnvironment::writeFile(apt + "/sources.list",
                                             "# the archive\ndeb [trusted=yes] " + uri + " stable main\n"));
    }
  }

  Result installDeps() { return run(checkout_ + "/tools/install-deps", {}, env_); }
  Result launcherVersion() { return run(launcher(), {"--version"}, env_); }

  QString root_;
  const ShortFolder shortFolder_;
  QString checkout_;
  QProcessEnvironment env_;
};

class InstallDeps : public InstallDepsRun, public ::testing::WithParamInterface<Case> {};

TEST_P(InstallDeps, TakesTheRightYtDlpAndRunsItWithTheSystemsPython) {
  const Case& c = GetParam();
  ASSERT_TRUE(TestEnvironment::writeFile(checkout_ + "/tools/yt-dlp.version", QByteArray(c.pinned) + '\n'));
  writeSources(c.format);
  buildArchive(archive(), c.archive);
  if (HasFailure()) return;
  for (const char* version : c.unpackedBefore) {
    writeModule(copies() + '/' + version, QString(version).section('-', 0, 0), true);
  }
  QDir().mkpath(build() + "/bin/Resources");
  if (c.before == Before::UsersOwn) {
    writeExecutable(launcher(), "#!/bin/sh\necho mine\n");
  } else if (c.before == Before::BuildsSystemLink) {
    ASSERT_TRUE(QFile::link(kSystemYtDlp, launcher()));
  }

  const Result install = installDeps();
  ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
  EXPECT_TRUE(install.output.contains(QLatin1String(c.says))) << install.output.toStdString();
  EXPECT_FALSE(install.output.contains("first python3 on PATH")) << install.output.toStdString();

  if (QLatin1String(c.expectedVersion).isEmpty()) {
    EXPECT_EQ(QFileInfo(launcher()).symLinkTarget().toStdString(), kSystemYtDlp.toStdString());
    return;
  }
  const Result version = launcherVersion();
  EXPECT_EQ(version.exitCode, 0) << version.output.toStdString();
  EXPECT_EQ(version.output.trimmed().toStdString(), c.expectedVersion);
}

INSTANTIATE_TEST_SUITE_P(Table, InstallDeps, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A fresh clone on a machine that has the pinned copy asks the archive nothing, and says nothing.
TEST_F(InstallDepsRun, ALaterRunKeepsTheCopyWithoutAskingTheArchive) {
  ASSERT_TRUE(TestEnvironment::writeFile(checkout_ + "/tools/yt-dlp.version", "2099.01.01\n"));
  writeSources(SourcesFormat::Deb822);
  buildArchive(archive(), kArchive);
  if (HasFailure()) return;
  ASSERT_EQ(installDeps().exitCode, 0);
  ASSERT_TRUE(QDir(archive()).removeRecursively());
  QDir(build()).removeRecursively();

  const Result again = installDeps();
  ASSERT_EQ(again.exitCode, 0) << again.output.toStdString();
  EXPECT_TRUE(again.output.contains("runs yt-dlp 2099.01.01-1")) << again.output.toStdString();
  EXPECT_EQ(launcherVersion().output.trimmed().toStdString(), "2099.01.01");
  const Result unchanged = installDeps();
  EXPECT_EQ(unchanged.exitCode, 0);
  EXPECT_EQ(unchanged.output.toStdString(), "");
}

// apt-get download reads the folder it runs in into 300 bytes and writes into / from a deeper one: a cache
// folder that deep gets nothing fetched into it, in words, and nothing is written outside it.
TEST_F(InstallDepsRun, ACacheTooDeepForAptFetchesNothingAndSaysSo) {
  ASSERT_TRUE(TestEnvironment::writeFile(checkout_ + "/tools/yt-dlp.version", "2099.01.01\n"));
  writeSources(SourcesFormat::Deb822);
  buildArchive(archive(), kArchive);
  if (HasFailure()) return;
  const QString deep = root_ + "/" + QString(200, 'd') + "/" + QString(100, 'e');
  ASSERT_TRUE(QDir().mkpath(deep));
  env_.insert("XDG_CACHE_HOME", deep);
  const Result install = installDeps();
  ASSERT_EQ(install.exitCode, 0) << install.output.toStdString();
  EXPECT_TRUE(install.output.contains("lies too deep for apt")) << install.output.toStdString();
  EXPECT_EQ(QFileInfo(launcher()).symLinkTarget().toStdString(), kSystemYtDlp.toStdString());
  EXPECT_EQ(QDir("/").entryList({"yt-dlp_2099*"}, QDir::Files), QStringList());
}

}  // namespace
