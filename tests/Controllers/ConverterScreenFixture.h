#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <memory>

#include "Components/InfoLinesView.h"
#include "Components/KTButton.h"
#include "Components/Window/MainWindow.h"
#include "Controllers/Converter/ConverterViewController.h"
#include "Controllers/Converter/ConvertingCellView.h"
#include "Controllers/Converter/ConvertingMediaDD.h"
#include "Controllers/Converter/ConvertingViewController.h"
#include "Fetchora/Convert/ConverterService.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Services/ConverterServices/ConverterMetaInfo.h"
#include "Services/ConverterServices/ConverterProcessService.h"
#include "Services/Support/Formatter.h"
#include "Services/Support/QtTranslations.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/ConversionFixture.h"
#include "support/Waits.h"

// Helpers for the converter's screens in tests: a converting tab with real jobs made from clips, and the
// waits and samples the scheduling tests need.
namespace ConverterScreen {

using ConversionFixture::clip;
using ConversionFixture::describe;
using ConversionFixture::kWait;
using ConversionFixture::shape;
using ConversionFixture::streamsOf;

inline std::string text(const QString& s) {
  return s.toStdString();
}

// The program's ffmpeg, as the application sets it at launch.
inline void useRealFfmpeg() {
  ConverterService::setFfmpegPath(QUrl::fromLocalFile(ClipMaker::ffmpegPath()));
}

// The converter as on a first launch, whatever ran before in this process: no format history and no chosen
// output folder; and the program's ffmpeg.
inline void startAsOnAFirstLaunch() {
  useRealFfmpeg();
  QFile::remove(Formatter::historyFormatListURL());
  UserDefaults::standard().remove("convertedPath");
}

// Shows the converter's screen in window at the converter window's size; true once it is on screen.
inline bool showConverter(MainWindow& window, ConverterViewController* home) {
  window.setCentralWidget(home);
  window.resize(960, 700);
  window.show();
  return QTest::qWaitForWindowExposed(&window, Waits::kBound);
}

// Adds the files as the three ways in do, and waits until the loading sheet went and the list holds
// expectedJobs jobs.
inline bool addFiles(ConvertingViewController& tab, const QStringList& paths, int expectedJobs) {
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  tab.handleURL(urls);
  return QTest::qWaitFor(
      [&] { return !tab.isLoadingSheetShown() && tab.converterMetaInfoArray().size() == expectedJobs; },
      kWait);
}

// Changes the language as the menu does.
inline void switchLanguage(const QString& code) {
  SwitchLanguageUtil::setLanguage(code);
  QtTranslations::follow();
  NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
}

// The texts of a row's detail line (each item an image and a text).
inline QStringList lineTexts(QWidget* stack) {
  QStringList texts;
  for (QWidget* line : stack->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    const QList<QLabel*> labels = line->findChildren<QLabel*>();
    if (labels.size() == 2) texts << labels[1]->text();
  }
  return texts;
}

// The texts of a converting row's detail lines, which one widget paints.
inline QStringList lineTexts(InfoLinesView* lines) {
  return lines->texts();
}

inline ConvertingCellView* row(ConvertingViewController& tab, int index) {
  return tab.tableDD() ? tab.tableDD()->rowCell.value(index).data() : nullptr;
}

inline QList<int> statuses(const ConvertingViewController& tab) {
  QList<int> out;
  for (const auto& job : tab.converterMetaInfoArray()) out << int(job->convertStatus());
  return out;
}

inline bool allRunsEnded(const ConvertingViewController& tab) {
  for (const auto& job : tab.converterMetaInfoArray()) {
    const auto service = job->service();
    if (job->convertStatus() == ConverterStatus::converting ||
        job->convertStatus() == ConverterStatus::wating || (service && service->isRunning())) {
      return false;
    }
  }
  return true;
}

// A converting tab of its own, shown, made as on a first launch. Runs still going end before it goes.
class ConvertingTabFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    startAsOnAFirstLaunch();
    tab = std::make_unique<ConvertingViewController>();
    tab->resize(960, 560);
    tab->show();
  }
  void TearDown() override {
    EXPECT_TRUE(QTest::qWaitFor([&] { return allRunsEnded(*tab); }, kWait));
    tab.reset();
  }

  std::unique_ptr<ConvertingViewController> tab;
};

// Samples, every millisecond while it lives, the jobs' statuses (each change once) and the most ffmpeg
// runs that were alive at one moment.
class Sampler {
 public:
  explicit Sampler(const ConvertingViewController& tab) : tab_(tab) {
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { sample(); });
    timer_.start();
    sample();
  }
  void sample() {
    const QList<int> now = statuses(tab_);
    if (seen.isEmpty() || seen.last() != now) seen << now;
    mostRuns = std::max(mostRuns, int(ConverterService::taskInfo().size()));
  }
  QString describe() const {
    QStringList parts;
    for (const QList<int>& state : seen) {
      QStringList numbers;
      for (int n : state) numbers << QString::number(n);
      parts << "[" + numbers.join(',') + "]";
    }
    return parts.join(' ');
  }

  QList<QList<int>> seen;
  int mostRuns = 0;

 private:
  const ConvertingViewController& tab_;
  QTimer timer_;
};

// Notes, at each start of a job that leaves it converting, the job's name and how many runs of the tab's
// jobs are then alive (this one included). Starts happen on the main thread, so nothing is missed.
class StartRecorder {
 public:
  explicit StartRecorder(const ConvertingViewController& tab) : tab_(tab) {
    for (const auto& job : tab.converterMetaInfoArray()) {
      const auto info = job->converterInfo();
      const auto original = info->startHandler();
      const std::weak_ptr<ConverterMetaInfo> weak = job;
      info->setStartHandler([this, weak, original] {
        if (original) original();
        const auto started = weak.lock();
        if (!started || started->convertStatus() != ConverterStatus::converting) return;
        order << started->name;
        int alive = 0;
        for (const auto& other : tab_.converterMetaInfoArray()) {
          const auto service = other->service();
          if (service && service->isRunning()) ++alive;
        }
        mostAlive = std::max(mostAlive, alive);
      });
    }
  }

  QStringList order;
  int mostAlive = 0;

 private:
  const ConvertingViewController& tab_;
};

}  // namespace ConverterScreen
