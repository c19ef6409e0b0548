// The converting tab and its rows (offscreen): adding files, the rows' display, one-at-a-time scheduling
// with real ffmpeg, deleting, formats and the output folder.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTest>

#include "Components/AspectFillImageView.h"
#include "Components/ClickAndDragDestinationView.h"
#include "Components/LinearProgressBar.h"
#include "ConverterScreenFixture.h"
#include "Fetchora/Convert/ConverterInfo.h"
#include "Fetchora/Media/MediaProbe.h"
#include "OrnUITools/Extensions/ColorExtensions.h"
#include "OrnUITools/HoverButton.h"
#include "OrnUITools/StyledText.h"
#include "Platform/Bundle.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "Services/AddToConvertServiceConfigure.h"
#include "Services/ConverterModuleService.h"
#include "Services/Format/ConverterFormatInfo.h"
#include "Services/Format/HistoryFormatList.h"
#include "Services/Support/Formatter.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/ChildOutcome.h"
#include "support/EventSink.h"
#include "support/LogCapture.h"
#include "support/ShellTestSupport.h"

using namespace ConverterScreen;

namespace {

QColor colorOf(const QWidget* widget) {
  const auto styled = StyledTextChannel::read(widget);
  const auto run = styled ? styled->wholeRun() : std::nullopt;
  return run ? run->foreground.color() : QColor();
}

// A fresh row showing a job of its own.
void showJob(ConvertingCellView& cell) {
  cell.awakeFromNib();
  cell.mediaMetaInfo = std::make_shared<ConverterMetaInfo>("a", "id", QUrl::fromLocalFile("/a.mp4"),
                                                           QUrl::fromLocalFile("/o/a.mp4"), 1, "Video",
                                                           FormatDetail::builtInDefault());
}

QString names(const ConvertingViewController& tab) {
  QStringList out;
  for (const auto& job : tab.converterMetaInfoArray()) out << job->name;
  return out.join(',');
}

class ConvertingTabTest : public ConvertingTabFixture {
 protected:
  void SetUp() override {
    // No files handed over by an earlier test: the tab takes them as it appears.
    AddToConvertServiceConfigure::shared().toHandleURLs.clear();
    ConvertingTabFixture::SetUp();
  }

  // Answers the refused-files alert, which would otherwise wait for a click.
  ShellTestSupport::AlertAnswerer alerts;
};

}  // namespace

TEST(ConvertingCellView, ProgressShowsWholePercentagesUntilExactlyOne) {
  ConvertingCellView cell;
  cell.awakeFromNib();
  const struct {
    double fraction;
    const char* label;
  } running[] = {{0.5, "50%"}, {0.125, "12%"}, {0.996, "100%"}, {1.0000001, "100%"}, {0.0, "0%"}};
  for (const auto& c : running) {
    cell.setProgress(c.fraction);
    EXPECT_EQ(text(cell.progressLabel->text()), c.label) << c.fraction;
    EXPECT_FALSE(cell.linearProgressBar->isHidden()) << c.fraction;
    EXPECT_FALSE(cell.progressLabel->isHidden()) << c.fraction;
    EXPECT_TRUE(cell.settingStackView->isHidden()) << c.fraction;
    EXPECT_EQ(cell.linearProgressBar->progressValue(), c.fraction);
  }
  cell.setProgress(0.42);
  cell.convertButton->setStatus(false);
  cell.setProgress(1.0);
  EXPECT_TRUE(cell.linearProgressBar->isHidden());
  EXPECT_EQ(cell.linearProgressBar->progressValue(), 0.0);
  EXPECT_FALSE(cell.settingStackView->isHidden());
  EXPECT_EQ(text(cell.progressLabel->text()), "42%");
  EXPECT_TRUE(cell.convertButton->status());
  // Readable on the resting background (the pointer is elsewhere).
  EXPECT_EQ(colorOf(cell.convertButton), getColor("KTButtonHoverColor"));
  // With the pointer over it the background turns light, and so the title turns dark.
  cell.convertButton->updateBackground(true);
  cell.setConvertButtonLook(true);
  EXPECT_FALSE(cell.convertButton->status());
  EXPECT_EQ(colorOf(cell.convertButton), getColor("KTButtonNormalColor"));
}

// A length nobody knows reads "--:--" on both sides, as in the converted list, however the probe or the
// runner wrote it; a known one, "00:00:00" of a clip shorter than half a second included, as written.
TEST(ConvertingCellView, AnUnknownLengthReadsAsUnknownOnBothSides) {
  const struct {
    QString written;
    const char* shown;
  } cases[] = {
      {"N/A", "--:--"},         {"", "--:--"},
      {"--:--", "--:--"},       {"00:01:05", "00:01:05"},
      {"00:00:00", "00:00:00"}, {"123:00:00", "123:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text(c.written));
    ConvertingCellView cell;
    showJob(cell);
    auto info = std::make_shared<ConverterInfo>(1);
    MediaFileInfo media;
    media.durationText = c.written;
    media.width = 320;
    media.height = 240;
    info->setSourceMediaInfo(media);
    info->setTargetMediaInfo(media);
    cell.mediaMetaInfo->setConverterInfo(info);
    cell.setupInfoStacks();
    EXPECT_EQ(text(lineTexts(cell.originalStackView).value(1)), c.shown);
    EXPECT_EQ(text(lineTexts(cell.targetStackView).value(1)), c.shown);
  }
}

TEST(ConvertingCellView, FormatButtonsShortenLongNamesAtTheirOwnLengths) {
  const struct {
    QString name;
    const char* row;
    const char* tab;
  } cases[] = {
      {"MP4 HD", "MP4 HD", "MP4 HD"},
      {"1234567890", "1234567890", "1234567890"},
      {"12345678901", "1234567890...", "12345678901"},
      {"MP4 Same as source", "MP4 Same a...", "MP4 Same as sou..."},
      {"1234567890123456", "1234567890...", "1234567890123456"},
      {"12345678901234567", "1234567890...", "123456789012345..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text(ConvertingCellView::shortFormatTitle(c.name)), c.row);
    EXPECT_EQ(text(ConvertingViewController::shortFormatTitle(c.name)), c.tab);
  }
  ConvertingCellView cell;
  cell.awakeFromNib();
  EXPECT_EQ(text(cell.settingConvertDropdownButton->text()), "Not set");
  cell.setTargetFormat(FormatDetail::builtInDefault());
  EXPECT_EQ(text(cell.settingConvertDropdownButton->text()), "MP4 Same a...");
  // A row without a job knows the codec the format writes, and nothing of the source's channels.
  EXPECT_EQ(text(cell.settingAudioDropdownButton->text()), "AAC");
}

TEST(ConvertingCellView, StatusTextsAndColoursFollowTheJob) {
  ConvertingCellView cell;
  showJob(cell);
  cell.setProgress(0.3);
  const struct {
    ConverterStatus status;
    QString label;
    const char* color;
  } cases[] = {
      {ConverterStatus::converting, "30%", "TextColor#2"},
      {ConverterStatus::wating, SwitchLanguageUtil::localizedString("convert_waiting_label"), "TextColor#2"},
      {ConverterStatus::converted, SwitchLanguageUtil::localizedString("convert_success_label"),
       "TextColor#2"},
      {ConverterStatus::prepare, SwitchLanguageUtil::localizedString("convert_success_label"), "TextColor#2"},
      {ConverterStatus::fail, SwitchLanguageUtil::localizedString("convert_fail_label"), "TextColor#4"},
  };
  for (const auto& c : cases) {
    cell.mediaMetaInfo->setConvertStatus(c.status);
    cell.showStatus();
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(text(cell.progressLabel->text()), text(c.label)) << int(c.status);
    EXPECT_EQ(colorOf(cell.progressLabel), getColor(c.color)) << int(c.status);
    EXPECT_FALSE(cell.progressLabel->isHidden());
  }
}

// What a row says once a run ended other than plainly: a stopped run shows no percentage, a failure says
// why in its tooltip, and an output that is kept but missing from the history says so.
TEST(ConvertingCellView, TheEndOfARunThatWentWrongIsToldInWords) {
  ConvertingCellView cell;
  showJob(cell);
  ConverterMetaInfo& job = *cell.mediaMetaInfo;
  const struct {
    const char* what;
    ConverterStatus status;
    bool recordNotSaved;
    QString note;
    QString label;  // empty: no label shown
    const char* color;
  } cases[] = {
      {"cancelled", ConverterStatus::prepare, false, "", "", nullptr},
      {"failed", ConverterStatus::fail, false, "<b>Invalid argument</b>",
       SwitchLanguageUtil::localizedString("convert_fail_label"), "TextColor#4"},
      {"not recorded", ConverterStatus::converted, true, "database is locked",
       SwitchLanguageUtil::localizedString("record_not_saved_label"), "TextColor#4"},
      {"recorded", ConverterStatus::converted, false, "",
       SwitchLanguageUtil::localizedString("convert_success_label"), "TextColor#2"},
  };
  for (const auto& c : cases) {
    cell.setProgress(0.52);
    job.setConvertStatus(c.status);
    job.setRecordNotSaved(c.recordNotSaved);
    job.setStatusNote(c.note);
    cell.setProgress(1.0);
    cell.showStatus();
    QCoreApplication::processEvents();
    EXPECT_EQ(text(cell.progressLabel->text()), text(c.label)) << c.what;
    EXPECT_EQ(cell.progressLabel->isHidden(), c.label.isEmpty()) << c.what;
    if (c.color) {
      EXPECT_EQ(colorOf(cell.progressLabel), getColor(c.color)) << c.what;
    }
    // The tooltip shows the note as written, never as markup.
    EXPECT_EQ(text(cell.progressLabel->toolTip()),
              text(c.note.isEmpty() ? QString() : Qt::convertFromPlainText(c.note)))
        << c.what;
  }
}

// An output saved whose record waits (for the database another program holds, or for a later launch that
// can read the file) is said so in the user's language, its tooltip too, whatever the database said.
TEST(ConvertingCellView, ARecordThatWaitsIsSaidInTheUsersLanguage) {
  ConvertingCellView cell;
  showJob(cell);
  ConverterMetaInfo& job = *cell.mediaMetaInfo;
  const QString before = SwitchLanguageUtil::currentLanguage();
  using Wait = ConverterMetaInfo::RecordWait;
  const struct {
    const char* language;
    Wait wait;
    const char* label;
    const char* tooltip;
    QString shownLabel;  // as the table of that language writes it
  } cases[] = {
      {"en", Wait::databaseHeld, "record_pending_label", "record_pending_tooltip",
       "Saved, waiting to be added to history"},
      {"ja", Wait::databaseHeld, "record_pending_label", "record_pending_tooltip",
       QString::fromUtf8("保存済み・履歴への追加待ち")},
      {"en", Wait::laterLaunch, "record_not_saved_label", "record_later_tooltip",
       "Saved, not added to history"},
      {"ja", Wait::laterLaunch, "record_not_saved_label", "record_later_tooltip",
       QString::fromUtf8("保存済み・履歴には未追加")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.label);
    SwitchLanguageUtil::setLanguage(c.language);
    job.setConvertStatus(ConverterStatus::converted);
    job.setRecordWait(c.wait);
    job.setStatusNote("database is locked");
    cell.showStatus();
    QCoreApplication::processEvents();
    EXPECT_EQ(text(cell.progressLabel->text()), text(c.shownLabel));
    EXPECT_EQ(colorOf(cell.progressLabel), getColor("TextColor#4"));
    const QString tooltip = SwitchLanguageUtil::localizedString(c.tooltip);
    EXPECT_NE(tooltip, QString(c.tooltip));
    EXPECT_EQ(text(cell.progressLabel->toolTip()), text(Qt::convertFromPlainText(tooltip)));
    EXPECT_FALSE(cell.progressLabel->toolTip().contains("database is locked"));
  }
  job.setRecordWait(Wait::none);
  SwitchLanguageUtil::setLanguage(before);
}

// A run that a signal cut off: the row's tooltip says so in a sentence of the user's language, and keeps
// the signal's number from the run's own words; a later run that fails otherwise says nothing of a signal.
// Each setting of the row goes through the action named for it: the audio button to its menu, an item of
// that menu to the audio choice, the format button to the picker; the hidden subtitle setting does nothing.
TEST(ConvertingCellView, EachSettingGoesThroughTheActionNamedForIt) {
  struct Row : ConvertingCellView {
    QStringList calls;
    void popUpAudioMenu(QWidget* sender) override {
      calls << (sender == settingAudioDropdownButton ? "audio menu" : "audio menu of another sender");
    }
    void chooseAudioItem(QAction* sender) override { calls << "audio " + sender->text(); }
    void showFormatPicker() override { calls << "picker"; }
  } row;
  showJob(row);
  row.setupAudioMenu();
  row.settingAudioDropdownButton->click();
  ASSERT_FALSE(row.audioMenu()->actions().isEmpty());
  row.audioMenu()->actions().first()->trigger();
  row.settingConvertDropdownButton->click();
  row.settingSubtitleDropdownButton->click();
  row.clickSubtitleMenuAction();
  EXPECT_EQ(row.calls, (QStringList{"audio menu", "audio AAC, Mono", "picker"}));
}

// How the last run ended, in the user's language: a cause the run's line names takes the place of the plain
// failure, with the line in the tooltip; a run a signal cut off says so in the tooltip, before the run's own
// words with the signal's number; a run the user stopped says it was cancelled.
TEST(ConvertingCellView, HowTheLastRunEndedIsToldInTheUsersLanguage) {
  ConvertingCellView cell;
  showJob(cell);
  ConverterMetaInfo& job = *cell.mediaMetaInfo;
  const auto L = [](const char* key) { return SwitchLanguageUtil::localizedString(key); };
  const struct {
    const char* what;
    ConverterStatus status;
    bool cancelled;
    int signal;
    QString note;
    const char* label;
    std::function<QString()> tooltip;
  } cases[] = {
      {"cut off by a signal", ConverterStatus::fail, false, 9, "ffmpeg was stopped by signal 9",
       "convert_fail_label",
       [&] { return L("conversion_cut_off_label") + "\n" + "ffmpeg was stopped by signal 9"; }},
      // ffmpeg's last error line when the disk fills (as it reads writing to /dev/full).
      {"the disk full", ConverterStatus::fail, false, 0,
       "Error closing file /home/u/Videos/clip.mkv: No space left on device", "failure_disk_full_short_label",
       [&] {
         return L("failure_disk_full_label") + "\n" +
                "Error closing file /home/u/Videos/clip.mkv: No space left on device";
       }},
      {"no cause named", ConverterStatus::fail, false, 0, "ffmpeg exited with code 1", "convert_fail_label",
       [] { return QString("ffmpeg exited with code 1"); }},
      {"cancelled", ConverterStatus::prepare, true, 0, "", "convert_cancelled_label",
       [] { return QString(); }},
  };
  for (const char* language : {"en", "ja"}) {
    SwitchLanguageUtil::setLanguage(language);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(language) + ": " + c.what);
      EXPECT_NE(L(c.label), c.label);
      job.setConvertStatus(c.status);
      job.setCancelled(c.cancelled);
      job.setStatusNote(c.note);
      job.setStoppedBySignal(c.signal);
      cell.showStatus();
      QCoreApplication::processEvents();
      EXPECT_FALSE(cell.progressLabel->isHidden());
      EXPECT_EQ(text(cell.progressLabel->text()), text(L(c.label)));
      const QString tooltip = c.tooltip();
      EXPECT_EQ(text(cell.progressLabel->toolTip()),
                tooltip.isEmpty() ? "" : text(Qt::convertFromPlainText(tooltip)));
    }
  }
  SwitchLanguageUtil::setLanguage("en");
}

TEST_F(ConvertingTabTest, RowsShowTheSourceAndTargetDetailsOfVideoAndAudioFiles) {
  const QString video = clip("details.mp4", shape(3));
  ClipMaker::Clip audioOnly = shape(2, 320, 240, "m4a");
  audioOnly.video = false;
  const QString audio = clip("sound.m4a", audioOnly);
  ASSERT_TRUE(addFiles(*tab, {video, audio}, 2));

  ConvertingCellView* videoRow = row(*tab, 0);
  ConvertingCellView* audioRow = row(*tab, 1);
  ASSERT_TRUE(videoRow && audioRow);
  EXPECT_EQ(text(videoRow->nameLabel->text()), "details");
  const QString size = Formatter::sizeText(double(QFileInfo(video).size()));
  EXPECT_EQ(text(lineTexts(videoRow->originalStackView).join('|')),
            text("mp4|00:00:03|" + size + "|320\u00D7240"));
  EXPECT_EQ(text(lineTexts(videoRow->targetStackView).join('|')).substr(0, 4), "mp4|");
  EXPECT_EQ(text(lineTexts(videoRow->targetStackView).mid(2).join('|')), text("N/A|320\u00D7240"));
  // An audio source has no picture: no resolution line on either side.
  EXPECT_EQ(lineTexts(audioRow->originalStackView).size(), 3);
  EXPECT_EQ(text(lineTexts(audioRow->originalStackView).first()), "m4a");
  EXPECT_EQ(lineTexts(audioRow->targetStackView).size(), 3);
  // The job keeps the 4:3 picture as large as the 128×72 cover needs to be filled on this screen, and the
  // cover shows that very picture, not a copy of it.
  const QImage picture = tab->converterMetaInfoArray()[0]->converterInfo()->sourceMediaInfo().thumbnail;
  EXPECT_EQ(picture.size(), QSize(128, 96) * tab->devicePixelRatio());
  EXPECT_EQ(videoRow->coverImage->image().toImage().constBits(), picture.constBits());
  EXPECT_TRUE(tab->converterMetaInfoArray()[1]->converterInfo()->sourceMediaInfo().thumbnail.isNull());
  EXPECT_FALSE(tab->scrollView->isHidden());
  EXPECT_TRUE(tab->destinationView->isHidden());
}

// A source may promise what ffmpeg does not write: a cut file gives a shorter one, an odd frame size an
// even one. The row's target side tells the size ffmpeg is asked for before the run, and once converted it
// tells the file that was written, as its record does, also when the same format is chosen for it again.
TEST_F(ConvertingTabTest, AConvertedRowDescribesTheFileWrittenNotTheSource) {
  ClipMaker::Clip whole = shape(4);
  whole.extraArgs = {"-movflags", "+faststart"};  // the index first, so the cut file still reads as 4 s
  const QString truncated = TestEnvironment::makeFolder("row-truncated") + "/truncated.mp4";
  ASSERT_TRUE(QFile::copy(clip("row-whole.mp4", whole), truncated));
  ASSERT_TRUE(QFile::resize(truncated, QFileInfo(truncated).size() / 4));
  ClipMaker::Clip odd = shape(1, 321, 241, "mkv");
  // The test picture comes in even sizes only, and 4:2:0 would round the size too.
  odd.extraArgs = {"-vf", "scale=321:241", "-pix_fmt", "yuv444p"};
  ASSERT_TRUE(addFiles(*tab, {truncated, clip("row-odd.mkv", odd)}, 2));

  const struct {
    const char* what;
    int line;            // of the target's details
    const char* before;  // what the row tells before the run
  } cases[] = {
      {"cut file, its length", 1, "00:00:04"},
      {"odd frame size, its size", 3, "320\u00D7240"},
  };
  for (int i = 0; i < 2; ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.what);
    ConvertingCellView* cell = row(*tab, i);
    ASSERT_TRUE(cell);
    EXPECT_EQ(text(lineTexts(cell->targetStackView).value(c.line)), c.before);

    const auto job = tab->converterMetaInfoArray()[i];
    tab->itemConvertAction(cell->convertButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return job->convertStatus() == ConverterStatus::converted; }, kWait));
    const Fetchora::MediaProbeResult written = Fetchora::MediaProbe::probe(job->targetURL().toLocalFile());
    ASSERT_TRUE(written.ok);
    const QString truth =
        c.line == 1 ? written.durationText
                    : QString::number(written.width) + QChar(0x00D7) + QString::number(written.height);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return lineTexts(cell->targetStackView).value(c.line) == truth; }, kWait))
        << text(lineTexts(cell->targetStackView).join('|'));
    tab->setSelectedFormat(QString::number(i), job->formatSetting());
    EXPECT_EQ(text(lineTexts(cell->targetStackView).value(c.line)), text(truth));
  }
}

TEST_F(ConvertingTabTest, TheAudioMenuOffersNoneOnlyForFilesWithSoundAndNoneDropsTheStream) {
  ClipMaker::Clip silent = shape(1);
  silent.audio = false;
  ASSERT_TRUE(addFiles(*tab, {clip("silent.mp4", silent), clip("loud.mp4", shape(1))}, 2));
  const QString none = SwitchLanguageUtil::localizedString("none_label");

  ConvertingCellView* quiet = row(*tab, 0);
  EXPECT_TRUE(quiet->audioMenu()->actions().isEmpty());
  // A format applied since writes no sound from a file that has none.
  EXPECT_EQ(text(quiet->settingAudioDropdownButton->text()), text(none));
  quiet->popUpAudioMenu(quiet->settingAudioDropdownButton);
  EXPECT_FALSE(quiet->audioMenu()->isVisible());

  ConvertingCellView* loud = row(*tab, 1);
  const QList<QAction*> items = loud->audioMenu()->actions();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(text(items[0]->text()), "AAC, Mono");
  EXPECT_EQ(text(items[1]->text()), text(none));
  const auto info = loud->mediaMetaInfo->converterInfo();
  items[1]->trigger();
  EXPECT_EQ(text(loud->settingAudioDropdownButton->text()), text(none));
  EXPECT_TRUE(info->targetCodecInfo().audioCodec.isNone());
  items[0]->trigger();
  EXPECT_EQ(text(loud->settingAudioDropdownButton->text()), "AAC, Mono");
  EXPECT_EQ(info->targetCodecInfo().audioCodec.rawValue(), 86018);

  // In the other language the button and both items say the same in its words.
  switchLanguage("ja");
  EXPECT_EQ(loud->settingAudioDropdownButton->text(), QStringLiteral("AAC, モノラル"));
  EXPECT_EQ(items[0]->text(), QStringLiteral("AAC, モノラル"));
  EXPECT_EQ(items[1]->text(), QStringLiteral("なし"));
  EXPECT_EQ(quiet->settingAudioDropdownButton->text(), QStringLiteral("なし"));
  switchLanguage("en");
}

// The audio setting says what the written file will hold: the source's channels where the format's encoder
// takes them, as many as it takes where it takes fewer (MP3 and WMA two); ffprobe reads that number in the
// file written. The WMA encoder refuses a 5.1 source unless it is asked for two channels.
TEST_F(ConvertingTabTest, TheAudioSettingTellsTheChannelsOfTheFileWritten) {
  ConverterFormatInfo catalogue("ConverterFormatList");
  catalogue.loadFormats("Video");
  catalogue.loadFormats("Audio");
  const auto format = [&](const QString& name) {
    for (const FormatDetail& f : catalogue.formatDetailArray) {
      if (f.displayName() == name) return f;
    }
    ADD_FAILURE() << "no " << text(name) << " in the catalogue";
    return FormatDetail();
  };
  const QList<FormatDetail> formats{format("M4A Same as source"), format("MP3 Same as source"),
                                    format("WMV Same as source")};
  const auto sound = [](int channels, const char* container) {
    ClipMaker::Clip c = shape(1, 320, 240, container);
    c.video = false;
    c.audioChannels = channels;
    return c;
  };
  const struct {
    const char* file;
    ClipMaker::Clip clip;
    QStringList shown;  // for each format above
  } sources[] = {
      {"mono-aac.m4a", sound(1, "m4a"), {"AAC, Mono", "MP3, Mono", "WMA v2, Mono"}},
      {"stereo-aac.m4a", sound(2, "m4a"), {"AAC, Stereo", "MP3, Stereo", "WMA v2, Stereo"}},
      {"surround-aac.m4a", sound(6, "m4a"), {"AAC, 5.1", "MP3, Stereo", "WMA v2, Stereo"}},
      {"mono-mp3.mp3", sound(1, "mp3"), {"AAC, Mono", "MP3, Mono", "WMA v2, Mono"}},
  };
  const QHash<QString, int> channelsNamed{{"Mono", 1}, {"Stereo", 2}, {"5.1", 6}};
  QStringList paths;
  for (const auto& source : sources) paths << clip(source.file, source.clip);
  ASSERT_TRUE(addFiles(*tab, paths, int(std::size(sources))));

  for (qsizetype f = 0; f < formats.size(); ++f) {
    for (int i = 0; i < int(std::size(sources)); ++i) {
      const QString shown = sources[i].shown[f];
      SCOPED_TRACE(std::string(sources[i].file) + " to " + text(shown));
      ConvertingCellView* cell = row(*tab, i);
      ASSERT_TRUE(cell);
      tab->setSelectedFormat(QString::number(i), formats[f]);
      EXPECT_EQ(text(cell->settingAudioDropdownButton->text()), text(shown));
      ASSERT_EQ(cell->audioMenu()->actions().size(), 2);
      EXPECT_EQ(text(cell->audioMenu()->actions().first()->text()), text(shown));

      const auto job = tab->converterMetaInfoArray()[i];
      const QString target = job->targetURL().toLocalFile();
      tab->itemConvertAction(cell->convertButton);
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            return allRunsEnded(*tab) &&
                   (QFileInfo::exists(target) || job->convertStatus() == ConverterStatus::fail);
          },
          kWait));
      ASSERT_EQ(job->convertStatus(), ConverterStatus::converted) << text(job->statusNote());
      int written = 0;
      for (const auto& stream : streamsOf(target)) {
        if (stream.type == "audio") written = stream.channels;
      }
      EXPECT_EQ(written, channelsNamed.value(shown.section(", ", 1)));
    }
  }
}

TEST_F(ConvertingTabTest, TheFirstAppearanceWithoutRecentFormatsUsesTheBuiltInDefaultAndSeedsTheList) {
  EXPECT_EQ(text(tab->convertFormatButton->text()), "MP4 Same as sou...");
  EXPECT_EQ(tab->defaultFormatSetting->displayName(), "MP4 Same as source");
  const QByteArray seeded = ConversionFixture::readAll(Formatter::historyFormatListURL());
  EXPECT_EQ(seeded, ConversionFixture::readAll(Bundle::main().path("HistoryFormatList", "plist")));
  EXPECT_FALSE(tab->destinationView->isHidden());
  EXPECT_TRUE(tab->scrollView->isHidden());
  EXPECT_EQ(text(tab->outputPopupButton->text()), "Converted");
}

TEST_F(ConvertingTabTest, OnlyExistingFilesWithAnExactlyMatchingExtensionBecomeJobs) {
  const QString folder = TestEnvironment::makeFolder("extensions");
  const QString a = folder + "/a.mp4";
  ASSERT_TRUE(QFile::copy(clip("ext.mp4", shape(1)), a));
  ASSERT_TRUE(QFile::copy(a, folder + "/A.MP4"));
  const QStringList given{a, folder + "/A.MP4", folder + "/b.mp4"};
  for (const QStringList& accepted : {QStringList{"mp4"}, QStringList{".mp4"}}) {
    tab = std::make_unique<ConvertingViewController>();
    tab->show();
    tab->acceptableFormatList = accepted;
    ASSERT_TRUE(addFiles(*tab, given, 1)) << text(accepted.first());
    EXPECT_EQ(text(names(*tab)), "a");
  }
  // Nothing accepted: no sheet at all.
  tab->acceptableFormatList = {"mkv"};
  tab->handleURL({QUrl::fromLocalFile(a)});
  EXPECT_FALSE(tab->isLoadingSheetShown());
}

// Every file of an add that does not become a job is named, with its reason, in one alert; the others are
// added as before.
TEST_F(ConvertingTabTest, FilesThatCannotBeAddedAreNamedWithTheirReasonInOneAlert) {
  LogCapture log;
  const QString folder = TestEnvironment::makeFolder("refused");
  TestEnvironment::writeFile(folder + "/zero.mp4", "");
  TestEnvironment::writeFile(folder + "/text.mp4", "this is text, not a video");
  ASSERT_TRUE(QFile::copy(clip("renamed.mp4", shape(1)), folder + "/renamed.bin"));
  // A folder named as a clip is read as one, and cannot be: that says nothing of what it holds.
  ASSERT_TRUE(QDir().mkpath(folder + "/folder.mp4"));
  ASSERT_TRUE(addFiles(*tab,
                       {folder + "/zero.mp4", folder + "/text.mp4", folder + "/renamed.bin",
                        clip("kept.mp4", shape(1)), folder + "/folder.mp4"},
                       1));
  EXPECT_EQ(text(names(*tab)), "kept");
  EXPECT_EQ(log.errorLines().filter("ConvertingMetaInfo is nil or ConverterInfo is nil").size(), 2);
  // The log says why each was refused.
  EXPECT_EQ(log.errorLines().filter(folder + "/folder.mp4: ").size(), 1) << text(log.lines().join('\n'));
  ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.alerts().size() == 1; }, kWait));
  const auto alert = alerts.alerts().first();
  EXPECT_EQ(text(alert.text), text(SwitchLanguageUtil::localizedString("refused_files_title")));
  const QStringList lines = alert.informativeText.split('\n');
  const QStringList expected{
      "zero.mp4: " + SwitchLanguageUtil::localizedString("refused_empty_label"),
      "renamed.bin: " + SwitchLanguageUtil::localizedString("refused_type_label"),
      "text.mp4: " + SwitchLanguageUtil::localizedString("refused_not_media_label"),
      "folder.mp4: " + SwitchLanguageUtil::localizedString("refused_unreadable_label"),
  };
  EXPECT_EQ(text(lines.join('|')), text(expected.join('|')));

  // Only refused files: the alert comes without a loading sheet.
  tab->handleURL({QUrl::fromLocalFile(folder + "/zero.mp4")});
  EXPECT_FALSE(tab->isLoadingSheetShown());
  ASSERT_TRUE(QTest::qWaitFor([&] { return alerts.alerts().size() == 2; }, kWait));
  EXPECT_EQ(text(alerts.alerts().last().informativeText), text(expected.first()));
}

TEST_F(ConvertingTabTest, WithoutFfmpegNothingIsAddedAndNoSheetShows) {
  LogCapture log;
  ConverterService::setFfmpegPath(std::nullopt);
  tab->handleURL({QUrl::fromLocalFile(clip("noffmpeg.mp4", shape(1)))});
  EXPECT_FALSE(tab->isLoadingSheetShown());
  QTest::qWait(200);
  EXPECT_TRUE(tab->converterMetaInfoArray().isEmpty());
  EXPECT_EQ(log.errorLines().filter("Error: ffmpeg missed, please reinstall the application.").size(), 1);
}

TEST_F(ConvertingTabTest, HandedOverFilesJoinOnceWhenTheTabIsShown) {
  tab->hide();
  AddToConvertServiceConfigure::shared().toHandleURLs = {QUrl::fromLocalFile(clip("handed.mp4", shape(1)))};
  tab->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab->converterMetaInfoArray().size() == 1; }, kWait));
  EXPECT_TRUE(AddToConvertServiceConfigure::shared().toHandleURLs.isEmpty());
  tab->hide();
  tab->show();
  QTest::qWait(300);
  EXPECT_EQ(tab->converterMetaInfoArray().size(), 1);
}

TEST_F(ConvertingTabTest, AFileHandedOverWhileTheTabIsShownIsTakenAtOnceAndKept) {
  ConverterModuleService::add(clip("while-shown.mp4", shape(1)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab->converterMetaInfoArray().size() == 1; }, kWait));
  // Switching to the other tab and back.
  tab->hide();
  tab->show();
  QTest::qWait(300);
  EXPECT_EQ(text(names(*tab)), "while-shown");
  EXPECT_TRUE(AddToConvertServiceConfigure::shared().toHandleURLs.isEmpty());
}

TEST_F(ConvertingTabTest, ConvertAllRunsTheJobsOneByOneInListOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a child of its own, so that the click's usage event can be seen.
  const auto scenario = [] {
    ChildOutcome out;
    EventSink events;
    useRealFfmpeg();
    ConvertingViewController tab;
    tab.show();
    out.expect(
        addFiles(tab, {clip("all-a.mp4", shape(2)), clip("all-b.mp4", shape(2)), clip("all-c.mp4", shape(2))},
                 3),
        "jobs not added");
    tab.converterMetaInfoArray()[1]->setConvertStatus(ConverterStatus::converted);
    tab.converterMetaInfoArray()[2]->setConvertStatus(ConverterStatus::fail);
    tab.convertAllButton->setEnabled(false);
    Sampler sampler(tab);
    StartRecorder starts(tab);
    tab.convertAllAction();
    out.expect(statuses(tab) == QList<int>{1, 4, 4}, "after the click " + sampler.describe());
    out.expect(QTest::qWaitFor(
                   [&] {
                     return statuses(tab) == QList<int>{2, 2, 2};
                   },
                   kWait),
               "not all converted: " + sampler.describe());
    out.expect(starts.order == QStringList{"all-a", "all-b", "all-c"}, "order " + starts.order.join(','));
    out.expect(starts.mostAlive == 1 && sampler.mostRuns == 1,
               QStringLiteral("%1 / %2 runs at once").arg(starts.mostAlive).arg(sampler.mostRuns));
    out.expect(QTest::qWaitFor([&] { return tab.convertAllButton->isEnabled(); }, kWait),
               "convert all stays off");
    out.expect(events.waitFor("ClickConvert"), "no click event");
    const QJsonObject click = events.recordsNamed("ClickConvert").value(0);
    out.expect(click.value("eventInfo").toString() == "3", "count " + click.value("eventInfo").toString());
    out.expect(click.value("eventInfo1").toString() == tab.currentConvertedSaveURL->toLocalFile(), "folder");
    out.expect(events.waitFor("ConvertSuccess", 3), "success events");
    out.finish();
  };
  EXPECT_EXIT(scenario(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ConvertingTabTest, ConvertAllWhileAJobConvertsLeavesItRunningAndNeverStartsASecondRun) {
  ASSERT_TRUE(addFiles(
      *tab, {clip("busy-a.mp4", shape(3)), clip("busy-b.mp4", shape(1)), clip("busy-c.mp4", shape(1))}, 3));
  Sampler sampler(*tab);
  StartRecorder starts(*tab);
  tab->itemConvertAction(row(*tab, 0)->convertButton);
  ASSERT_EQ(statuses(*tab), (QList<int>{1, 0, 0}));
  tab->convertAllAction();
  EXPECT_EQ(statuses(*tab), (QList<int>{1, 4, 4}));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return statuses(*tab) == QList<int>{2, 2, 2};
      },
      kWait))
      << text(sampler.describe());
  EXPECT_EQ(sampler.mostRuns, 1);
  EXPECT_EQ(text(starts.order.join(',')), "busy-a,busy-b,busy-c");
  EXPECT_EQ(starts.mostAlive, 1);
}

TEST_F(ConvertingTabTest, RowConvertStartsPreparedAndConvertedJobsOnlyAndCancelsAConvertingOne) {
  ASSERT_TRUE(addFiles(*tab, {clip("row-a.mp4", shape(20)), clip("row-b.mp4", shape(1))}, 2));
  const auto jobB = tab->converterMetaInfoArray()[1];
  for (ConverterStatus status : {ConverterStatus::fail, ConverterStatus::wating}) {
    jobB->setConvertStatus(status);
    tab->itemConvertAction(row(*tab, 1)->convertButton);
    EXPECT_EQ(jobB->convertStatus(), status);
    EXPECT_FALSE(jobB->service()->isRunning());
  }
  jobB->setConvertStatus(ConverterStatus::converted);
  tab->itemConvertAction(row(*tab, 1)->convertButton);
  EXPECT_EQ(jobB->convertStatus(), ConverterStatus::converting);
  // A second job asked for meanwhile waits for its turn, and the running one can be stopped from its row.
  tab->itemConvertAction(row(*tab, 0)->convertButton);
  EXPECT_EQ(statuses(*tab), (QList<int>{4, 1}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return statuses(*tab) == QList<int>{1, 2}; }, kWait));
  const QString targetA = tab->converterMetaInfoArray()[0]->targetURL().toLocalFile();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !temporaryOutputOf(targetA).isEmpty(); }, kWait));
  EXPECT_FALSE(QFileInfo::exists(targetA));
  tab->itemConvertAction(row(*tab, 0)->convertButton);
  EXPECT_EQ(statuses(*tab), (QList<int>{0, 2}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return allRunsEnded(*tab); }, kWait));
  EXPECT_FALSE(QFileInfo::exists(targetA));
  EXPECT_EQ(temporaryOutputOf(targetA), QString());
  // The row shows no percentage of the stopped run: it says that the job was cancelled.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const QLabel* label = row(*tab, 0)->progressLabel;
        return !label->isHidden() &&
               label->text() == SwitchLanguageUtil::localizedString("convert_cancelled_label");
      },
      kWait))
      << text(row(*tab, 0)->progressLabel->text());
  EXPECT_EQ(text(row(*tab, 0)->progressLabel->toolTip()), "");
  // Started again, the row says nothing of the cancel any more.
  tab->itemConvertAction(row(*tab, 0)->convertButton);
  EXPECT_FALSE(tab->converterMetaInfoArray()[0]->cancelled());
  EXPECT_EQ(text(row(*tab, 0)->progressLabel->text()), "0%");
  tab->itemConvertAction(row(*tab, 0)->convertButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return allRunsEnded(*tab); }, kWait));
}

// A row that reads how its last run ended says it converts from the moment it is started again, not from
// ffmpeg's first progress line, and keeps nothing of the last run's note.
TEST_F(ConvertingTabTest, ARowStartedAgainSaysItConvertsFromTheClick) {
  ASSERT_TRUE(addFiles(*tab, {clip("again.mp4", shape(20))}, 1));
  ConvertingCellView* cell = row(*tab, 0);
  ASSERT_TRUE(cell);
  const auto job = tab->converterMetaInfoArray()[0];
  const struct {
    const char* what;
    bool recordNotSaved;
    const char* label;
    QString note;
  } cases[] = {
      {"converted", false, "convert_success_label", {}},
      {"converted, not in the history", true, "record_not_saved_label", "database is locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    job->setConvertStatus(ConverterStatus::converted);
    job->setRecordNotSaved(c.recordNotSaved);
    job->setStatusNote(c.note);
    cell->showStatus();
    QTest::qWait(0);
    QCoreApplication::processEvents();
    ASSERT_EQ(text(cell->progressLabel->text()), text(SwitchLanguageUtil::localizedString(c.label)));

    // Nothing queued runs between the click and the look: no line of ffmpeg's can have come.
    tab->itemConvertAction(cell->convertButton);
    EXPECT_EQ(job->convertStatus(), ConverterStatus::converting);
    EXPECT_EQ(text(cell->progressLabel->text()), "0%");
    EXPECT_FALSE(cell->progressLabel->isHidden());
    EXPECT_FALSE(cell->linearProgressBar->isHidden());
    EXPECT_TRUE(cell->settingStackView->isHidden());
    EXPECT_EQ(text(cell->progressLabel->toolTip()), "");
    EXPECT_EQ(colorOf(cell->progressLabel), getColor("TextColor#1"));

    tab->itemConvertAction(cell->convertButton);  // stopped again
    ASSERT_TRUE(QTest::qWaitFor([&] { return allRunsEnded(*tab); }, kWait));
    // The stopped run's last words to the row have been shown: it was cancelled.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return !cell->progressLabel->isHidden() &&
                 cell->progressLabel->text() ==
                     SwitchLanguageUtil::localizedString("convert_cancelled_label");
        },
        kWait));
  }

  // Convert all marks the job waiting, and the row is told so on the main queue, then starts it at once:
  // what the row shows when the queue has run is the run.
  tab->convertAllAction();
  ASSERT_EQ(job->convertStatus(), ConverterStatus::converting);
  QTest::qWait(0);
  QCoreApplication::processEvents();
  EXPECT_TRUE(cell->progressLabel->text().endsWith('%')) << text(cell->progressLabel->text());
  EXPECT_FALSE(cell->linearProgressBar->isHidden());
  EXPECT_EQ(colorOf(cell->progressLabel), getColor("TextColor#1"));
  tab->itemConvertAction(cell->convertButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return allRunsEnded(*tab); }, kWait));
}

TEST_F(ConvertingTabTest, DeletingTheConvertingJobStopsItAndTheWaitingJobsFollowInOrder) {
  ASSERT_TRUE(addFiles(
      *tab, {clip("del-a.mp4", shape(20)), clip("del-b.mp4", shape(1)), clip("del-c.mp4", shape(1))}, 3));
  const auto jobA = tab->converterMetaInfoArray()[0];
  tab->convertAllAction();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !temporaryOutputOf(jobA->targetURL().toLocalFile()).isEmpty(); }, kWait));
  const QString partial = temporaryOutputOf(jobA->targetURL().toLocalFile());
  Sampler sampler(*tab);
  StartRecorder starts(*tab);
  ConvertingCellView* rowA = row(*tab, 0);
  tab->itemDeleteAction(rowA->closeButton);
  tab->itemDeleteAction(rowA->closeButton);  // during the animation: ignored
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab->converterMetaInfoArray().size() == 2; }, kWait));
  EXPECT_EQ(text(names(*tab)), "del-b,del-c");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return statuses(*tab) == QList<int>{2, 2};
      },
      kWait))
      << text(sampler.describe());
  EXPECT_EQ(text(starts.order.join(',')), "del-b,del-c");
  EXPECT_EQ(starts.mostAlive, 1);
  EXPECT_EQ(sampler.mostRuns, 1);
  EXPECT_FALSE(QFileInfo::exists(partial));
  EXPECT_EQ(jobA->convertStatus(), ConverterStatus::prepare);
  EXPECT_EQ(row(*tab, 0)->row, 0);
  EXPECT_EQ(tab->converterMetaInfoArray()[1]->fid(), 1);
}

TEST_F(ConvertingTabTest, TheNextWaitingJobNeedsAnIdAndTheEndOfAllEnablesConvertAll) {
  ASSERT_TRUE(addFiles(*tab, {clip("next-a.mp4", shape(1))}, 1));
  tab->convertAllButton->setEnabled(false);
  tab->controllerState = false;
  tab->converterMetaInfoArray()[0]->setConvertStatus(ConverterStatus::converted);
  tab->startNextWaiting(std::nullopt);
  QTest::qWait(50);
  EXPECT_FALSE(tab->convertAllButton->isEnabled());
  tab->startNextWaiting(-1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab->convertAllButton->isEnabled(); }, kWait));
  EXPECT_TRUE(tab->controllerState);
}

// A row deleted while a run ends renumbers the rows, so the finished job's old row number may now name a
// waiting job: the next job is found by the finished job itself, and the waiting one starts.
TEST_F(ConvertingTabTest, TheNextWaitingJobIsFoundByTheFinishedJobNotItsRowNumber) {
  ASSERT_TRUE(addFiles(*tab, {clip("id-a.mp4", shape(1)), clip("id-b.mp4", shape(1))}, 2));
  const auto jobA = tab->converterMetaInfoArray()[0];
  const auto jobB = tab->converterMetaInfoArray()[1];
  jobA->setConvertStatus(ConverterStatus::converted);
  jobB->setConvertStatus(ConverterStatus::wating);
  const std::optional<int> rowOfA = jobA->fid();
  tab->itemDeleteAction(row(*tab, 0)->closeButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab->converterMetaInfoArray().size() == 1; }, kWait));
  ASSERT_EQ(jobB->fid(), rowOfA);
  tab->startNextWaiting(jobA);
  ASSERT_TRUE(QTest::qWaitFor([&] { return jobB->convertStatus() == ConverterStatus::converted; }, kWait));
}

TEST_F(ConvertingTabTest, AChosenFormatGoesToEveryRowOrOneRowAndIntoTheRecentList) {
  ASSERT_TRUE(addFiles(*tab, {clip("fmt-a.mp4", shape(1)), clip("fmt-b.mp4", shape(1))}, 2));
  const FormatDetail mkv{"MKV", "720p", 1280, 720, 86018, 27, ".mkv"};
  tab->setSelectedFormat("all", mkv);
  EXPECT_EQ(text(tab->convertFormatButton->text()), "MKV 720p");
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(text(row(*tab, i)->settingConvertDropdownButton->text()), "MKV 720p");
    EXPECT_TRUE(tab->converterMetaInfoArray()[i]->targetURL().toLocalFile().endsWith(".mkv"));
    EXPECT_EQ(text(lineTexts(row(*tab, i)->targetStackView).last()), text("1280\u00D7720"));
  }
  EXPECT_EQ(HistoryFormatList::read().first().displayName(), "MKV 720p");

  const FormatDetail mp3{"MP3", "Same as source", -1, -1, 86017, 0, ".mp3"};
  tab->setSelectedFormat("1", mp3);
  EXPECT_EQ(text(row(*tab, 0)->settingConvertDropdownButton->text()), "MKV 720p");
  EXPECT_EQ(text(row(*tab, 1)->settingConvertDropdownButton->text()), "MP3 Same a...");
  EXPECT_EQ(text(tab->convertFormatButton->text()), "MKV 720p");
  // Already listed (the seed has it): the list stays as it was.
  EXPECT_EQ(HistoryFormatList::read().first().displayName(), "MKV 720p");

  const FormatDetail webm{"WEBM", "480p", 854, 480, 86076, 167, ".webm"};
  tab->setSelectedFormat("seven", webm);
  tab->setSelectedFormat("9", webm);
  EXPECT_EQ(text(row(*tab, 0)->settingConvertDropdownButton->text()), "MKV 720p");
  EXPECT_EQ(HistoryFormatList::read().first().displayName(), "WEBM 480p");

  // Rows keep their job's own format when the list is shown again, and a new job takes the tab's default.
  ASSERT_TRUE(addFiles(*tab, {clip("fmt-c.mp4", shape(1))}, 3));
  EXPECT_EQ(text(row(*tab, 1)->settingConvertDropdownButton->text()), "MP3 Same a...");
  EXPECT_EQ(text(row(*tab, 2)->settingConvertDropdownButton->text()), "MKV 720p");
  EXPECT_EQ(tab->converterMetaInfoArray()[2]->formatSetting().suffix, ".mkv");
}

TEST_F(ConvertingTabTest, TheOutputFolderChoiceIsStoredAndAppliesToFilesAddedAfterIt) {
  ASSERT_TRUE(addFiles(*tab, {clip("out-a.mp4", shape(1))}, 1));
  const QString before = tab->converterMetaInfoArray()[0]->targetURL().toLocalFile();
  const QString chosen = TestEnvironment::makeFolder("chosen output");

  tab->selectOutputFolder(1);  // "browse"
  ASSERT_TRUE(tab->openPanel());
  tab->openPanel()->reject();
  EXPECT_EQ(text(tab->outputPopupButton->text()), "Converted");
  tab->selectOutputFolder(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab->openPanel() && tab->openPanel()->isVisible(); }, kWait));
  tab->openPanel()->setDirectory(QFileInfo(chosen).path());
  tab->openPanel()->selectFile(chosen);
  static_cast<QDialog*>(tab->openPanel())->accept();
  EXPECT_EQ(text(tab->outputPopupButton->text()), text(SwitchLanguageUtil::localizedString("custom_title")));
  EXPECT_EQ(text(*UserDefaults::standard().string("convertedPath")),
            text(QUrl::fromLocalFile(chosen).toString(QUrl::FullyEncoded)));
  EXPECT_EQ(text(tab->currentConvertedSaveURL->toLocalFile()), text(chosen));
  EXPECT_EQ(tab->converterMetaInfoArray()[0]->targetURL().toLocalFile(), before);
  ASSERT_TRUE(addFiles(*tab, {clip("out-b.mp4", shape(1))}, 2));
  EXPECT_EQ(text(tab->converterMetaInfoArray()[1]->targetURL().toLocalFile()), text(chosen + "/out-b.mp4"));

  // Read back at the next appearance, and the default folder comes back as "Converted".
  tab->hide();
  tab->show();
  EXPECT_EQ(text(tab->outputPopupButton->text()), text(SwitchLanguageUtil::localizedString("custom_title")));
  tab->selectOutputFolder(0);
  EXPECT_EQ(text(tab->outputPopupButton->text()), "Converted");
  const QString converted =
      QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + "/Quillon/Converted";
  EXPECT_EQ(text(tab->currentConvertedSaveURL->toLocalFile()), text(converted));
  // A stored address with a trailing slash is still the default folder.
  UserDefaults::standard().set("convertedPath",
                               QUrl::fromLocalFile(converted + "/").toString(QUrl::FullyEncoded));
  tab->hide();
  tab->show();
  EXPECT_EQ(text(tab->outputPopupButton->text()), "Converted");
}

TEST_F(ConvertingTabTest, ALanguageChangeRetranslatesTheRowsAndKeepsTheirChoices) {
  ASSERT_TRUE(addFiles(*tab, {clip("lang-a.mp4", shape(1)), clip("lang-b.mp4", shape(1))}, 2));
  ConvertingCellView* cell = row(*tab, 0);
  cell->audioMenu()->actions()[1]->trigger();  // no audio
  const auto post = [](const QString& code) {
    SwitchLanguageUtil::setLanguage(code);
    NotificationCenter::defaultCenter().post("changeLanguage", SwitchLanguageUtil::notificationSender());
  };
  post("ja");
  EXPECT_EQ(cell->originalLabel->text(), QStringLiteral("元ファイル"));
  EXPECT_EQ(cell->settingAudioDropdownButton->text(), QStringLiteral("なし"));
  EXPECT_EQ(cell->convertButton->text(), QStringLiteral("変換"));
  EXPECT_EQ(tab->convertAllButton->text(), QStringLiteral("すべて変換"));
  EXPECT_TRUE(cell->mediaMetaInfo->converterInfo()->targetCodecInfo().audioCodec.isNone());
  // A row whose audio menu was never opened before the change offers it in the new language.
  EXPECT_EQ(row(*tab, 1)->audioMenu()->actions()[1]->text(), QStringLiteral("なし"));
  post("en");
  EXPECT_EQ(cell->settingAudioDropdownButton->text(), "None");
  EXPECT_EQ(cell->audioMenu()->actions()[1]->text(), "None");
}
