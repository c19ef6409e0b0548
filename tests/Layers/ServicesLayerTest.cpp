// The services layer runs on its own: this program links QuillonServices alone, works with a job and the
// records, and no Qt Widgets library is ever loaded into it.
#include <gtest/gtest.h>
#include <link.h>

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include "Services/ConverterServices/ConverterProcessService.h"
#include "Services/DownloadProcessService.h"
#include "Services/Format/ConverterFormatInfo.h"

namespace {

QStringList loadedLibraries() {
  QStringList names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        static_cast<QStringList*>(data)->append(QString::fromLocal8Bit(info->dlpi_name));
        return 0;
      },
      &names);
  return names;
}

}  // namespace

TEST(ServicesLayer, RunsWithoutQtWidgets) {
  int argc = 1;
  char name[] = "ServicesLayerTests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  // Something of the jobs, so that their code is linked in and its libraries loaded.
  EXPECT_EQ(DownloadProcessService::firstLine("a\nb"), "a");
  EXPECT_EQ(ConverterProcessService::rewriteFrameSize({"1280.0x720.0"}), QStringList{"1280x720"});

  const QStringList loaded = loadedLibraries();
  EXPECT_TRUE(loaded.filter("libQt6Core").size() == 1) << loaded.join('\n').toStdString();
  EXPECT_TRUE(loaded.filter("libFetchora.so").size() == 1) << loaded.join('\n').toStdString();
  EXPECT_TRUE(loaded.filter("Widgets").isEmpty()) << loaded.join('\n').toStdString();
}
