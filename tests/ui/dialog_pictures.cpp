// Draws the two dialogs of the plan for a file size into PNG files, for the pictures in docs/
// (scripts/docs-screenshots): a 90-minute PAL film with one MP3 track, planned for an 80-minute CD,
// and the other sizes for the bitrate that gives. With a clip and a bitrate besides, "Other sizes"
// for that clip (analysed by the real worker) once "Measure" has measured it with xvid. With --make,
// "Make file" for a letterboxed clip, cropped by its borders as found, before and once it has made
// OUT (at most 100,000 bytes at 256:144 and 300 kbit/s with x264).
// Usage: framefit_dialog_pictures BITRATE_PNG SIZES_PNG [MEASURED_PNG CLIP KBIT/S]
//        framefit_dialog_pictures --make MAKE_PNG SUMMARY_PNG CLIP OUT

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/analysis_workers.h"
#include "analysis/apply_analysis.h"
#include "core/size_calc.h"
#include "core/size_plan.h"
#include "core/size_table.h"
#include "startup/text_locale.h"
#include "ui/bitrate_for_size_dialog.h"
#include "ui/make_dialog.h"
#include "ui/measure_runner.h"
#include "ui/other_sizes_dialog.h"

namespace {

bool Save(QWidget& dialog, const char* path) {
  dialog.show();
  QApplication::processEvents();
  if (dialog.grab().save(QString::fromLocal8Bit(path))) return true;
  std::fprintf(stderr, "framefit_dialog_pictures: cannot write %s\n", path);
  return false;
}

// "Other sizes" for the clip at kbps, measured: false when the clip cannot be analysed or measured.
bool SaveMeasured(const char* path, const std::string& clip, const std::string& kbps) {
  using namespace framefit;
  AnalysisWorkers analysis({FRAMEFIT_WORKER}, 1);
  FilePicture picture{clip, {}, {}};
  const AnalysisResult analysed = analysis.Analyze(clip, {});
  ApplyAnalysis(analysed, picture.State, picture.Boxes);
  picture.Boxes.WriteText(TextName::BitrateEdit, kbps);
  const std::optional<SizeTableInputs> table = SizeTableInputsFor(picture.State, picture.Boxes);
  if (analysed.Stop != AnalysisStop::Complete || !table) {
    std::fprintf(stderr, "framefit_dialog_pictures: %s\n", AnalysisMessage(clip, analysed).c_str());
    return false;
  }
  MeasureRunner runner({FRAMEFIT_MEASURE_WORKER, DefaultMeasureDecodeTimeout});
  OtherSizesDialog dialog({CandidateSizes(*table), table->BitsPerSecond / 1000, picture, {}}, &runner, nullptr);
  dialog.show();
  dialog.findChild<QPushButton*>(QStringLiteral("MeasureButton"))->click();
  QElapsedTimer waited;
  waited.start();
  while (!dialog.Measured() && dialog.findChild<QPushButton*>(QStringLiteral("CancelMeasureButton"))->isVisible() &&
         waited.elapsed() < 30 * 60 * 1000)
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  if (!dialog.Measured()) {
    std::fprintf(stderr, "framefit_dialog_pictures: %s was not measured\n", clip.c_str());
    return false;
  }
  dialog.resize(dialog.sizeHint().width() + 160, 460);
  return Save(dialog, path);
}

// Waits for done, the window painting, for at most a few minutes.
template <typename Done>
bool WaitFor(const Done& done) {
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < 5 * 60 * 1000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  return done();
}

// "Make file" for the clip, cropped by its borders, before and after making out.
bool SaveMaking(const char* make_png, const char* summary_png, const std::string& clip, const std::string& out) {
  using namespace framefit;
  MeasureRunner runner({FRAMEFIT_MEASURE_WORKER, DefaultMeasureDecodeTimeout});
  QObject receiver;
  std::optional<BorderResult> borders;
  runner.DetectBorders(clip, &receiver, [&borders](const BorderResult& found) { borders = found; });
  if (!WaitFor([&] { return borders.has_value(); }) || borders->Stop != MeasureStop::Complete) {
    std::fprintf(stderr, "framefit_dialog_pictures: no borders found in %s\n", clip.c_str());
    return false;
  }
  MakeDialogInputs inputs;
  inputs.Path = clip;
  inputs.Recommended = FrameSize{256, 144};
  inputs.Crop = ChosenCrop{borders->Crop, {borders->StoredWidth, borders->StoredHeight}};
  inputs.BitsPerSecond = 300'000;
  inputs.TargetBytes = 100'000;
  MakeDialog dialog(inputs, &runner, nullptr);
  dialog.findChild<QLineEdit*>(QStringLiteral("Output"))->setText(QString::fromStdString(out));
  if (!Save(dialog, make_png)) return false;
  dialog.findChild<QPushButton*>(QStringLiteral("Make"))->click();
  if (!WaitFor([&] { return dialog.Made().has_value(); }) || dialog.Made()->Stop != MakeStop::Complete) {
    std::fprintf(stderr, "framefit_dialog_pictures: %s was not made\n", out.c_str());
    return false;
  }
  return Save(dialog, summary_png);
}

}  // namespace

int main(int argc, char* argv[]) {
  const bool making = argc == 6 && std::string_view(argv[1]) == "--make";
  if (argc != 3 && argc != 6) {
    std::fprintf(stderr, "usage: framefit_dialog_pictures BITRATE_PNG SIZES_PNG [MEASURED_PNG CLIP KBIT/S]\n"
                         "       framefit_dialog_pictures --make MAKE_PNG SUMMARY_PNG CLIP OUT\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  framefit::SetUpTextLocale();
  if (making) return SaveMaking(argv[2], argv[3], argv[4], argv[5]) ? 0 : 1;

  using namespace framefit;
  PlanDialogInputs film;
  film.TargetText = "cd80";
  film.FileContainer = Container::Avi;
  film.ContainerText = "AVI";
  film.PlayTimeText = "5400";
  film.FrameRateText = "25.000";
  FilePlanFacts::Track mp3;
  mp3.Audio = {128, AudioCodec::Mp3, 48000};
  mp3.KnownBitrate = true;
  film.AudioTracks = {mp3};
  BitrateForSizeDialog bitrate_dialog(film, nullptr, nullptr);

  SizePlanInputs cd80{737'280'000, 5400, 25, {mp3.Audio}, Container::Avi};
  cd80.MarginPercent = DefaultMarginPercent;  // as the dialog starts
  const auto bitrate = static_cast<std::int32_t>(PlanForTargetSize(cd80).VideoBitrate);
  OtherSizesDialog sizes_dialog({CandidateSizes({1.33333, bitrate * 1000, 576, "25.000", 5400}), bitrate, {}, {}}, nullptr,
                                nullptr);
  sizes_dialog.resize(sizes_dialog.sizeHint().width(), 420);

  if (!Save(bitrate_dialog, argv[1]) || !Save(sizes_dialog, argv[2])) return 1;
  return argc == 3 || SaveMeasured(argv[3], argv[4], argv[5]) ? 0 : 1;
}
