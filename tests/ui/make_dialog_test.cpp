// "Make file" with the real measuring worker on the real fixtures (offscreen): a making through the
// dialog leaves a file within its target and the summary names it, an existing file is replaced
// only when the person says so, Cancel leaves no file, and the crop checked in "Bitrate for a file
// size" reaches the request.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <string>
#include <gtest/gtest.h>

#include "analysis/analysis_workers.h"
#include "analysis/apply_analysis.h"
#include "tests/support/fixtures.h"
#include "tests/ui/child_widget.h"
#include "ui/bitrate_for_size_dialog.h"
#include "ui/border_choice.h"
#include "ui/make_dialog.h"
#include "ui/measure_runner.h"

namespace framefit {
namespace {

namespace fs = std::filesystem;

// 320x240 shown 4:3, 25 fps, 2 s: a 320x180 picture between black bars of 30 lines.
const std::string Letterboxed = test::FixturePath("letterboxed.mp4");

// Time enough on a loaded machine; a making of the fixture at a tiny size takes about a second.
constexpr int Patience = 60'000;

using test::Child;

// The files in folder, temporary ones included.
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(MakeDialogWords, TheCropsSidesAndTheTimeLeft) {
  EXPECT_EQ(CropText(std::nullopt), "none: the whole frame");
  const struct {
    CropRect Rect;
    const char* Text;
  } crops[] = {
      {{720, 560, 0, 8}, "crop 8 px top, 8 px bottom"},
      {{704, 576, 6, 0}, "crop 6 px left, 10 px right"},
      {{700, 570, 10, 0}, "crop 6 px bottom, 10 px left, 10 px right"},
      {{720, 576, 0, 0}, "none: the whole frame"},
  };
  for (const auto& crop : crops) EXPECT_EQ(CropText(ChosenCrop{crop.Rect, {720, 576}}), crop.Text);

  // The rest of this pass and the whole of each pass after it.
  EXPECT_EQ(SecondsLeft({1, 1, 2, 50, 100}, 25.0), 6.0);
  EXPECT_EQ(SecondsLeft({1, 2, 2, 50, 100}, 25.0), 2.0);
  EXPECT_EQ(SecondsLeft({1, 1, 1, 100, 100}, 25.0), 0.0);
  EXPECT_EQ(SecondsLeft({1, 1, 2, 0, 100}, 0.0), std::nullopt);  // no rate yet
  EXPECT_EQ(SecondsLeft({1, 1, 2, 10, 0}, 25.0), std::nullopt);  // no stated length
}

class MakeDialogTest : public testing::Test {
 protected:
  void TearDown() override { fs::remove_all(Folder); }

  // The letterboxed fixture at 128:96 and 100 kbit/s into at most 40,000 bytes of Matroska.
  static MakeDialogInputs Tiny() {
    MakeDialogInputs inputs;
    inputs.Path = Letterboxed;
    inputs.Recommended = FrameSize{128, 96};
    inputs.BitsPerSecond = 100'000;
    inputs.TargetBytes = 40'000;
    inputs.FileContainer = Container::Matroska;
    return inputs;
  }

  fs::path Folder = test::MakeTempFolder("framefit-make-dialog");
  MeasureRunner Runner{{FRAMEFIT_MEASURE_WORKER, DefaultMeasureDecodeTimeout}};
};

TEST_F(MakeDialogTest, MakesAFileWithinItsTargetAfterAskingToReplaceTheOneThere) {
  const fs::path out = Folder / "made.mkv";
  { std::ofstream(out) << "an older file"; }
  MakeDialog dialog(Tiny(), &Runner, nullptr);
  // The question box, answered No, then Yes.
  std::vector<std::string> asked;
  bool replace = false;
  QTimer answer;
  answer.setInterval(10);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      asked.push_back(box->text().toStdString());
      box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
    }
  });
  answer.start();
  Child<QLineEdit>(dialog, "Output")->setText(QString::fromStdString(out.string()));
  EXPECT_EQ(Child<QComboBox>(dialog, "Size")->currentText(), "128:96");
  EXPECT_EQ(Child<QLabel>(dialog, "Crop")->text(), "none: the whole frame");
  EXPECT_EQ(Child<QLabel>(dialog, "Target")->text(), "40,000 bytes at most, at 100,000 bit/s of video");

  auto* make = Child<QPushButton>(dialog, "Make");
  QTest::mouseClick(make, Qt::LeftButton);  // answered No: nothing starts
  EXPECT_EQ(asked, std::vector<std::string>{out.string() + " exists. Replace it?"});
  EXPECT_FALSE(dialog.Made());
  EXPECT_TRUE(make->isEnabled());
  EXPECT_EQ(fs::file_size(out), std::string("an older file").size());

  replace = true;
  int ticks = 0;  // the window's own timers while the worker makes the file
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
  ticker.start(5);
  QTest::mouseClick(make, Qt::LeftButton);
  EXPECT_FALSE(make->isEnabled());
  EXPECT_TRUE(Child<QProgressBar>(dialog, "MakeProgress")->isVisibleTo(&dialog));
  EXPECT_TRUE(Child<QPushButton>(dialog, "CancelMake")->isVisibleTo(&dialog));
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Made().has_value(); }, Patience));
  EXPECT_GT(ticks, 5);
  EXPECT_EQ(asked.size(), 2u);

  const MakeResult& made = *dialog.Made();
  ASSERT_EQ(made.Stop, MakeStop::Complete) << made.Reason;
  EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(out)), made.Bytes);
  EXPECT_LE(made.Bytes, 40'000);
  EXPECT_EQ(FilesIn(Folder), std::vector<std::string>{"made.mkv"});  // no temporary file left
  const std::string summary = Child<QLabel>(dialog, "Summary")->text().toStdString();
  EXPECT_EQ(summary.rfind("Made " + out.string() + "\n", 0), 0u) << summary;
  EXPECT_NE(summary.find(" bytes of 40,000 ("), std::string::npos) << summary;
  EXPECT_NE(summary.find("128:96, x264, in "), std::string::npos) << summary;
  EXPECT_TRUE(Child<QPushButton>(dialog, "OpenFolder")->isVisibleTo(&dialog));
  EXPECT_FALSE(Child<QProgressBar>(dialog, "MakeProgress")->isVisibleTo(&dialog));
}

TEST_F(MakeDialogTest, CancelLeavesNoFileAndAFailureShowsTheWorkersReason) {
  // Scaled up and with x265, so that the making lasts beyond its first progress message.
  MakeDialogInputs inputs = Tiny();
  inputs.Recommended = FrameSize{1920, 1440};
  inputs.TargetBytes = 0;
  MakeDialog dialog(inputs, &Runner, nullptr);
  Child<QLineEdit>(dialog, "Output")->setText(QString::fromStdString((Folder / "cancelled.mkv").string()));
  Child<QComboBox>(dialog, "Codec")->setCurrentText("x265");
  QTest::mouseClick(Child<QPushButton>(dialog, "Make"), Qt::LeftButton);
  auto* pass = Child<QLabel>(dialog, "Pass");
  ASSERT_TRUE(QTest::qWaitFor([&] { return pass->text().startsWith("Pass 1 of 2") || dialog.Made(); }, Patience));
  ASSERT_FALSE(dialog.Made()) << "ended before it could be cancelled: " << dialog.Made()->Reason;
  QTest::mouseClick(Child<QPushButton>(dialog, "CancelMake"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Made().has_value(); }, Patience));
  EXPECT_EQ(dialog.Made()->Stop, MakeStop::Cancelled);
  EXPECT_TRUE(FilesIn(Folder).empty());
  EXPECT_EQ(Child<QLabel>(dialog, "Summary")->text(), "No file was made: the making was cancelled.");

  // A target the encoder cannot reach at this size: the worker's sentence, and no file.
  MakeDialogInputs small = inputs;
  small.Recommended = FrameSize{320, 240};
  small.TargetBytes = 3'000;
  MakeDialog unreachable(small, &Runner, nullptr);
  Child<QLineEdit>(unreachable, "Output")->setText(QString::fromStdString((Folder / "small.mkv").string()));
  QTest::mouseClick(Child<QPushButton>(unreachable, "Make"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return unreachable.Made().has_value(); }, Patience));
  EXPECT_NE(unreachable.Made()->Stop, MakeStop::Complete);
  EXPECT_FALSE(unreachable.Made()->Reason.empty());
  EXPECT_EQ(Child<QLabel>(unreachable, "Summary")->text().toStdString(),
            "No file was made: " + unreachable.Made()->Reason + ".");
  EXPECT_TRUE(FilesIn(Folder).empty());
}

TEST_F(MakeDialogTest, TheOutputsExtensionAndTheContainerFollowEachOther) {
  MakeDialog dialog(Tiny(), &Runner, nullptr);
  auto* output = Child<QLineEdit>(dialog, "Output");
  auto* container = Child<QComboBox>(dialog, "Container");
  // Beside the source, named after it and the codec.
  EXPECT_EQ(output->text().toStdString(), fs::path(Letterboxed).replace_extension("x264.mkv").string());
  container->setCurrentIndex(container->findData(static_cast<int>(Container::Mp4)));
  EXPECT_EQ(output->text().toStdString(), fs::path(Letterboxed).replace_extension("x264.mp4").string());
  output->setText("/tmp/film.avi");
  EXPECT_EQ(container->currentData().toInt(), static_cast<int>(Container::Avi));
  output->setText("/tmp/film.ogv");  // a name of no container leaves the choice
  EXPECT_EQ(container->currentData().toInt(), static_cast<int>(Container::Avi));
  EXPECT_EQ(dialog.Request()->FileContainer, Container::Avi);

  // The size as typed: two even whole numbers, else nothing to make.
  auto* size = Child<QComboBox>(dialog, "Size");
  auto* make = Child<QPushButton>(dialog, "Make");
  for (const char* typed : {"127:96", "128x96", "0:96", "128:", "128:96:1", ""}) {
    SCOPED_TRACE(typed);
    size->setEditText(typed);
    EXPECT_FALSE(dialog.Request());
    EXPECT_FALSE(make->isEnabled());
  }
  size->setEditText("160:120");
  ASSERT_TRUE(dialog.Request());
  EXPECT_EQ(dialog.Request()->Size, (FrameSize{160, 120}));
  EXPECT_TRUE(make->isEnabled());
}

// A size "Other sizes" measured, made with the measurement's codec, begins its second pass where the
// measurement came to the rate, scaled to the making's bit/s; another codec's making does not.
TEST_F(MakeDialogTest, AMeasuredSizeBeginsWhereItsRowCameToTheRate) {
  MakeDialogInputs inputs = Tiny();
  inputs.MeasuredBest = FrameSize{128, 96};
  inputs.Codec = MeasureCodec::Xvid;
  inputs.MeasuredRows = {{{128, 96}, 0.95, 33.0, 51.0, true, 45'000}};
  inputs.MeasuredBitsPerSecond = 50'000;
  MakeDialog dialog(inputs, &Runner, nullptr);
  ASSERT_TRUE(dialog.Request());
  EXPECT_EQ(dialog.Request()->StartBitsPerSecond, 90'000);  // 100,000 x 45,000 / 50,000
  Child<QComboBox>(dialog, "Size")->setEditText("160:120");
  EXPECT_EQ(dialog.Request()->StartBitsPerSecond, 0);
  Child<QComboBox>(dialog, "Size")->setEditText("128:96");
  auto* codec = Child<QComboBox>(dialog, "Codec");
  codec->setCurrentIndex(codec->findData(static_cast<int>(MeasureCodec::X264)));
  EXPECT_EQ(dialog.Request()->StartBitsPerSecond, 0);
}

// The crop checked in "Bitrate for a file size" reaches the making with the plan's bit/s, target
// and container; a plan of two parts offers no making.
TEST_F(MakeDialogTest, TheCropCheckedInBitrateForAFileSizeReachesTheRequest) {
  AnalysisWorkers analysis{{FRAMEFIT_WORKER}, 1};
  PlanDialogInputs inputs;
  inputs.TargetText = "200000";
  inputs.FileContainer = Container::Matroska;
  inputs.PlayTimeText = "2";
  inputs.FrameRateText = "25";
  inputs.Picture.Path = Letterboxed;
  ApplyAnalysis(analysis.Analyze(Letterboxed, {}), inputs.Picture.State, inputs.Picture.Boxes);
  BitrateForSizeDialog dialog(inputs, &Runner, nullptr);
  auto* crop = Child<BorderChoice>(dialog, "CropBorders");
  ASSERT_TRUE(QTest::qWaitFor([&] { return crop->Borders().has_value(); }, Patience));
  crop->setChecked(true);
  auto* make_file = Child<QPushButton>(dialog, "MakeFileButton");
  ASSERT_TRUE(make_file->isEnabled());

  std::optional<MakeFileRequest> request;
  std::string crop_text;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* making = dynamic_cast<MakeDialog*>(QApplication::activeModalWidget());
    if (making == nullptr || request) return;
    request = making->Request();
    crop_text = Child<QLabel>(*making, "Crop")->text().toStdString();
    making->reject();
  });
  poll.start();
  QTest::mouseClick(make_file, Qt::LeftButton);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->Crop, (CropRect{320, 180, 0, 30}));
  EXPECT_EQ(crop_text, "crop 30 px top, 30 px bottom");
  EXPECT_EQ(request->Path, Letterboxed);
  EXPECT_EQ(request->TargetBytes, 200'000);
  EXPECT_EQ(request->FileContainer, Container::Matroska);
  const std::optional<MakeDialogInputs> made_from = dialog.MakeInputs();
  ASSERT_TRUE(made_from);
  EXPECT_EQ(request->BitsPerSecond, made_from->BitsPerSecond);
  EXPECT_GT(request->BitsPerSecond, 0);
  // The size recommended for the cropped picture, as the line under the answer gives it.
  EXPECT_EQ(Child<QLabel>(dialog, "CroppedSize")->text().toStdString(),
            "Recommend size for the cropped picture: " + std::to_string(request->Size.Width) + ":" +
                std::to_string(request->Size.Height));

  Child<QSpinBox>(dialog, "Parts")->setValue(2);
  EXPECT_FALSE(make_file->isEnabled());
  EXPECT_TRUE(Child<QLabel>(dialog, "MakeNote")->isVisibleTo(&dialog));
}

}  // namespace
}  // namespace framefit
