// Draws the two dialogs of the plan for a file size into PNG files, for the pictures in docs/
// (scripts/docs-screenshots): a 90-minute PAL film with one MP3 track, planned for an 80-minute CD,
// and the other sizes for the bitrate that gives.
// Usage: framefit_dialog_pictures BITRATE_PNG SIZES_PNG

#include <QApplication>
#include <QPixmap>
#include <cstdio>

#include "core/size_plan.h"
#include "core/size_table.h"
#include "startup/text_locale.h"
#include "ui/bitrate_for_size_dialog.h"
#include "ui/other_sizes_dialog.h"

namespace {

bool Save(QWidget& dialog, const char* path) {
  dialog.show();
  QApplication::processEvents();
  if (dialog.grab().save(QString::fromLocal8Bit(path))) return true;
  std::fprintf(stderr, "framefit_dialog_pictures: cannot write %s\n", path);
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: framefit_dialog_pictures BITRATE_PNG SIZES_PNG\n");
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  framefit::SetUpTextLocale();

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
  BitrateForSizeDialog bitrate_dialog(film, nullptr);

  SizePlanInputs cd80{737'280'000, 5400, 25, {mp3.Audio}, Container::Avi};
  cd80.MarginPercent = DefaultMarginPercent;  // as the dialog starts
  const auto bitrate = static_cast<std::int32_t>(PlanForTargetSize(cd80).VideoBitrate);
  OtherSizesDialog sizes_dialog(CandidateSizes({1.33333, bitrate * 1000, 576, "25.000", 5400}), bitrate, nullptr);
  sizes_dialog.resize(sizes_dialog.sizeHint().width(), 420);

  return Save(bitrate_dialog, argv[1]) && Save(sizes_dialog, argv[2]) ? 0 : 1;
}
