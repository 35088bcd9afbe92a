// "Other sizes" and "Bitrate for a file size" with the real measuring worker on the real fixtures
// (offscreen): Measure fills the table while the window keeps running, Cancel stops it, and the
// check box of the black borders puts the cropped picture in place.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>
#include <gtest/gtest.h>

#include "analysis/analysis_workers.h"
#include "analysis/apply_analysis.h"
#include "measure_client/measure_text.h"
#include "core/crop.h"
#include "core/size_calc.h"
#include "tests/support/fixtures.h"
#include "tests/ui/child_widget.h"
#include "ui/bitrate_for_size_dialog.h"
#include "ui/border_choice.h"
#include "ui/dialogs.h"
#include "ui/main_form.h"
#include "ui/measure_runner.h"
#include "ui/other_sizes_dialog.h"
#include "ui/quality_plot.h"

namespace framefit {
namespace {

// 320x240 shown 4:3, 25 fps, 2 s: a 320x180 picture between black bars of 30 lines.
const std::string Letterboxed = test::FixturePath("letterboxed.mp4");
// 320x240 without borders.
const std::string Borderless = test::FixturePath("video_only.mp4");

// Time enough on a loaded machine; a measurement of the fixture takes about a second.
constexpr int Patience = 60'000;

using test::Child;

class MeasureDialogsTest : public testing::Test {
 protected:
  // The file as the window has it after analysing it, with kbps typed into the bitrate box.
  FilePicture Analysed(const std::string& path, const char* kbps) {
    FilePicture picture{path, {}, {}};
    ApplyAnalysis(Analysis.Analyze(path, {}), picture.State, picture.Boxes);
    picture.Boxes.WriteText(TextName::BitrateEdit, kbps);
    return picture;
  }
  OtherSizesInputs SizesOf(const FilePicture& picture) {
    const SizeTableInputs table = SizeTableInputsFor(picture.State, picture.Boxes).value();
    return {CandidateSizes(table), table.BitsPerSecond / 1000, picture, {}};
  }
  // Waits until every job given to the runner so far has answered: the runner answers in turn.
  void Settle() {
    QObject receiver;
    bool answered = false;
    Runner.DetectBorders(Borderless, &receiver, [&answered](const BorderResult&) { answered = true; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, Patience));
  }

  AnalysisWorkers Analysis{{FRAMEFIT_WORKER}, 1};
  MeasureRunner Runner{{FRAMEFIT_MEASURE_WORKER, DefaultMeasureDecodeTimeout}};
};

std::vector<std::string> Headers(const QTableWidget& table) {
  std::vector<std::string> headers;
  for (int column = 0; column < table.columnCount(); ++column)
    headers.push_back(table.horizontalHeaderItem(column)->text().toStdString());
  return headers;
}

std::string Cell(const QTableWidget& table, int row, int column) { return table.item(row, column)->text().toStdString(); }

// Through the window: "…" opens the dialog, Measure runs while timers keep firing, the table and
// the plot take the answer, and Enter puts the measured best into the size box, judged.
TEST_F(MeasureDialogsTest, MeasureFillsTheColumnsMarksTheBestRowAndEnterTakesIt) {
  QtDialogs dialogs(&Runner);
  const auto form = CreateMainForm(dialogs, Analysis, Letterboxed);
  form->WriteText(TextName::BitrateEdit, "150");
  form->OnReCalcClick();
  ASSERT_EQ(form->ReadText(TextName::RecommendEdit), "176:128");

  std::optional<MeasureResult> measured;
  int ticks = 0;  // the window's own timers while the worker measures
  bool answered = false;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = dynamic_cast<OtherSizesDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || answered) return;
    answered = true;
    auto* table = Child<QTableWidget>(*dialog, "SizeTable");
    EXPECT_EQ(Headers(*table), (std::vector<std::string>{"Size", "Aspect error", "Quality", "Min kbit/s", "Max kbit/s",
                                                          "Verdict"}));
    auto* measure = Child<QPushButton>(*dialog, "MeasureButton");
    ASSERT_TRUE(measure->isEnabled());
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(5);
    QTest::mouseClick(measure, Qt::LeftButton);
    EXPECT_FALSE(measure->isEnabled());
    EXPECT_TRUE(Child<QProgressBar>(*dialog, "MeasureProgress")->isVisible());
    EXPECT_TRUE(Child<QPushButton>(*dialog, "CancelMeasureButton")->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->Measured().has_value(); }, Patience))
        << Child<QLabel>(*dialog, "MeasureStatus")->text().toStdString();
    ticker.stop();
    measured = dialog->Measured();
    // The search measures some rows: the others keep blank measured cells.
    EXPECT_LT(measured->Sizes.size(), dialog->Rows().size());

    EXPECT_EQ(Headers(*table), (std::vector<std::string>{"Size", "Aspect error", "Quality", "Min kbit/s", "Max kbit/s",
                                                          "SSIM", "PSNR", "kbit/s", "Verdict"}));
    auto* plot = Child<QualityPlot>(*dialog, "QualityPlot");
    int best_rows = 0;
    std::size_t measured_rows = 0;
    std::vector<std::string> source_rows;  // the file's own 320:240, always measured
    for (int row = 0; row < table->rowCount(); ++row) {
      SCOPED_TRACE(row);
      const MeasuredSize* size = MeasuredOf(measured->Sizes, dialog->Rows()[static_cast<std::size_t>(row)].Size);
      const std::string verdict = Cell(*table, row, 8);
      if (verdict.find("source's size") != std::string::npos && size != nullptr) source_rows.push_back(Cell(*table, row, 0));
      EXPECT_EQ(plot->MeasuredPointOf(row).has_value(), size != nullptr);
      if (size == nullptr) {
        EXPECT_EQ(Cell(*table, row, 5), "");
        EXPECT_EQ(Cell(*table, row, 7), "");
        EXPECT_EQ(verdict.find("measured"), std::string::npos);
        continue;
      }
      ++measured_rows;
      EXPECT_GT(size->Ssim, 0.5);
      EXPECT_EQ(Cell(*table, row, 5), MeasuredCells(*size)[0]);
      EXPECT_EQ(Cell(*table, row, 7), MeasuredCells(*size)[2]);
      EXPECT_EQ(verdict.find("misses the bitrate") != std::string::npos, !size->ReachesBitrate);
      if (verdict.find("measured best") != std::string::npos) {
        ++best_rows;
        EXPECT_EQ(size->Size, measured->Best);
        EXPECT_EQ(table->currentRow(), row);  // selected, so that Enter takes it
        EXPECT_TRUE(table->item(row, 5)->font().bold());
      }
    }
    EXPECT_EQ(measured_rows, measured->Sizes.size());
    EXPECT_EQ(best_rows, 1);
    EXPECT_EQ(source_rows, std::vector<std::string>{"320:240"});
    EXPECT_EQ(Child<QLabel>(*dialog, "MeasureStatus")->text().toStdString(),
              MeasuredBestSentence(dialog->Rows(), *measured) + ".");
    EXPECT_TRUE(plot->HasMeasured());
    EXPECT_EQ(plot->RowAt(*plot->MeasuredPointOf(table->currentRow())), table->currentRow());
    EXPECT_TRUE(measure->isEnabled());
    QTest::keyClick(table, Qt::Key_Return);
  });
  poll.start();
  QTest::mouseClick(form->Window()->findChild<QPushButton*>(QStringLiteral("OtherSizesButton")), Qt::LeftButton);
  ASSERT_TRUE(answered);
  ASSERT_TRUE(measured && measured->Best);
  // The worker's rows take long enough for several ticks of a 5 ms timer; an event loop blocked
  // until the answer would see at most one (a timer does not queue its timeouts). Not more: the
  // search measures about half the rows, and a loaded machine ticks less often.
  EXPECT_GT(ticks, 5);
  // What the command line measures for the same file and bitrate: the whole 320:240 frame reaches
  // 150 kbit/s best (SSIM 0.964 at 149 kbit/s, with a key frame every 10 seconds).
  EXPECT_EQ(*measured->Best, (FrameSize{320, 240}));
  EXPECT_EQ(form->ReadText(TextName::RecommendEdit), "320:240");
  EXPECT_EQ(form->ReadText(TextName::QualityFactorLabel), "Quality factor:  0.078");
}

TEST_F(MeasureDialogsTest, CancelStopsTheMeasurementAndTheDialogStaysUsable) {
  OtherSizesDialog dialog(SizesOf(Analysed(Letterboxed, "150")), &Runner, nullptr);
  dialog.show();
  auto* measure = Child<QPushButton>(dialog, "MeasureButton");
  auto* cancel = Child<QPushButton>(dialog, "CancelMeasureButton");
  auto* progress = Child<QProgressBar>(dialog, "MeasureProgress");
  auto* status = Child<QLabel>(dialog, "MeasureStatus");
  QTest::mouseClick(measure, Qt::LeftButton);
  // Once the worker has decoded the samples and is encoding the first sizes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return progress->maximum() > 0; }, Patience)) << status->text().toStdString();
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_EQ(status->text().toStdString(), "The measurement was cancelled.");
  EXPECT_FALSE(cancel->isVisible());
  EXPECT_FALSE(progress->isVisible());
  EXPECT_TRUE(measure->isEnabled());
  Settle();  // the cancelled job's answer, had it one, has come and gone
  EXPECT_EQ(dialog.Measured(), std::nullopt);
  EXPECT_EQ(status->text().toStdString(), "The measurement was cancelled.");
  EXPECT_EQ(Child<QTableWidget>(dialog, "SizeTable")->columnCount(), 6);

  // Measured again, with another codec, by a fresh worker, cancelled when rows are done, then
  // again; OK while that runs chooses the row and ends the measurement with the dialog.
  auto* codec = Child<QComboBox>(dialog, "CodecChoice");
  codec->setCurrentIndex(codec->findText(QStringLiteral("x264")));
  QTest::mouseClick(measure, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return progress->value() >= 1; }, Patience)) << status->text().toStdString();
  // The sizes planned so far: the coarse pass takes 6 of the 12 rows, and refining adds more;
  // once a row is done, the time the rest should take at its pace.
  const std::string measuring = status->text().toStdString();
  EXPECT_EQ(measuring.rfind("Measuring " + std::to_string(progress->maximum()) + " sizes with x264", 0), 0u) << measuring;
  if (progress->value() < progress->maximum()) {
    EXPECT_NE(measuring.find(", about 0:"), std::string::npos) << measuring;
  }
  EXPECT_GE(progress->maximum(), 6);
  EXPECT_LE(progress->maximum(), 12);

  // Cancelled with rows done: they stay, partial, with no best among them.
  QTest::mouseClick(cancel, Qt::LeftButton);
  ASSERT_TRUE(dialog.Measured().has_value());
  EXPECT_TRUE(dialog.Partial());
  EXPECT_EQ(dialog.Measured()->Best, std::nullopt);
  EXPECT_FALSE(dialog.Measured()->Sizes.empty());
  EXPECT_EQ(Child<QTableWidget>(dialog, "SizeTable")->columnCount(), 9);
  EXPECT_EQ(status->text().toStdString().rfind("The measurement was cancelled: the ", 0), 0u) << status->text().toStdString();
  EXPECT_NE(status->text().toStdString().find("sizes measured so far are shown, partial, with no best among them."),
            std::string::npos)
      << status->text().toStdString();
  // Measured again with XviD: x264's figures go at once.
  codec->setCurrentIndex(codec->findText(QStringLiteral("xvid")));
  QTest::mouseClick(measure, Qt::LeftButton);
  EXPECT_EQ(dialog.Measured(), std::nullopt);
  EXPECT_FALSE(dialog.Partial());
  EXPECT_EQ(Child<QTableWidget>(dialog, "SizeTable")->columnCount(), 6);
  QTest::keyClick(Child<QTableWidget>(dialog, "SizeTable"), Qt::Key_Down);
  dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Chosen(), (FrameSize{192, 144}));
}

TEST_F(MeasureDialogsTest, TheCheckBoxPutsTheCroppedPictureInPlace) {
  const FilePicture picture = Analysed(Letterboxed, "150");
  OtherSizesDialog sizes(SizesOf(picture), &Runner, nullptr);
  auto* crop = Child<BorderChoice>(sizes, "CropBorders");
  EXPECT_TRUE(crop->isHidden());  // until the worker answers
  ASSERT_TRUE(QTest::qWaitFor([&] { return !crop->isHidden(); }, Patience));
  EXPECT_EQ(crop->text().toStdString(), "Crop black borders (320\u00d7180 of 320\u00d7240)");
  EXPECT_FALSE(crop->isChecked());
  const std::vector<SizeCandidate> frame_rows = sizes.Rows();
  ASSERT_EQ(frame_rows.back().Size, (FrameSize{320, 240}));

  // Checked: the rows of the 320x180 picture shown 16:9, as framefit-cli --crop auto gives them.
  crop->click();
  const std::vector<SizeCandidate>& rows = sizes.Rows();
  ASSERT_EQ(rows.size(), 9u);
  EXPECT_EQ(rows.front().Size, (FrameSize{80, 48}));
  EXPECT_EQ(rows.back().Size, (FrameSize{320, 176}));
  EXPECT_EQ(sizes.Chosen(), (FrameSize{192, 112}));  // the recommended row of the cropped picture
  EXPECT_EQ(Cell(*Child<QTableWidget>(sizes, "SizeTable"), 4, 0), "192:112");
  crop->click();
  EXPECT_EQ(sizes.Rows().size(), frame_rows.size());
  EXPECT_EQ(sizes.Chosen(), (FrameSize{176, 128}));

  // "Bitrate for a file size": checked, the size for the cropped picture at the planned bitrate.
  PlanDialogInputs plan;
  plan.TargetText = "200 kB";
  plan.FileContainer = Container::Mp4;
  plan.PlayTimeText = "2";
  plan.FrameRateText = "25";
  plan.Picture = picture;
  BitrateForSizeDialog bitrate(plan, &Runner, nullptr);
  auto* bitrate_crop = Child<BorderChoice>(bitrate, "CropBorders");
  auto* cropped_size = Child<QLabel>(bitrate, "CroppedSize");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !bitrate_crop->isHidden(); }, Patience));
  EXPECT_EQ(bitrate_crop->text(), crop->text());
  EXPECT_TRUE(cropped_size->isHidden());
  const std::string answer = Child<QLabel>(bitrate, "Answer")->text().toStdString();
  bitrate_crop->click();
  EXPECT_EQ(Child<QLabel>(bitrate, "Answer")->text().toStdString(), answer);  // the plan is the same
  ASSERT_TRUE(bitrate.Answer());
  // What the window recommends for that bitrate once the picture is the crop's.
  MemoryTexts boxes = picture.Boxes;
  boxes.WriteText(TextName::BitrateEdit, std::to_string(bitrate.Answer()->BitrateKbps));
  MediaState cropped_state = CroppedMediaState(picture.State, {320, 180, 0, 30});
  CalcSize(cropped_state, boxes);
  MemoryTexts frame_boxes = boxes;
  MediaState frame_state = picture.State;
  CalcSize(frame_state, frame_boxes);
  EXPECT_NE(boxes.ReadText(TextName::RecommendEdit), frame_boxes.ReadText(TextName::RecommendEdit));
  EXPECT_FALSE(cropped_size->isHidden());
  EXPECT_EQ(cropped_size->text().toStdString(),
            "Recommend size for the cropped picture: " + boxes.ReadText(TextName::RecommendEdit));
  bitrate_crop->click();
  EXPECT_TRUE(cropped_size->isHidden());
}

TEST_F(MeasureDialogsTest, NoCheckBoxWithoutBordersOrWithoutAFile) {
  OtherSizesDialog borderless(SizesOf(Analysed(Borderless, "150")), &Runner, nullptr);
  OtherSizesInputs no_file = SizesOf(Analysed(Borderless, "150"));
  no_file.Picture.Path.clear();
  OtherSizesDialog without_file(no_file, &Runner, nullptr);
  Settle();
  EXPECT_TRUE(Child<BorderChoice>(borderless, "CropBorders")->isHidden());
  EXPECT_TRUE(Child<QPushButton>(borderless, "MeasureButton")->isEnabled());
  EXPECT_TRUE(Child<BorderChoice>(without_file, "CropBorders")->isHidden());
  EXPECT_FALSE(Child<QPushButton>(without_file, "MeasureButton")->isEnabled());
}

}  // namespace
}  // namespace framefit
