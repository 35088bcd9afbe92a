#pragma once

// The modal boxes the window shows: the open dialog, the message box, the two dialogs of the
// plan for a file size, and the making of the file. They sit behind an interface so that tests can
// answer them from a script instead of waiting for a person.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/plan_facts.h"
#include "core/crop.h"
#include "core/media_state.h"
#include "core/named_texts.h"
#include "core/size_table.h"
#include "core/source_notes.h"
#include "measure_client/measure_result.h"

class QWidget;

namespace framefit {

class MeasureRunner;

// The analysed file as the two dialogs of the plan see it, for measuring it and for its black
// borders (ui/border_choice.h): a crop puts its picture in place of the frame in State, and the
// table and the recommendation are worked out again from that and the boxes.
struct FilePicture {
  std::string Path;   // the file last analysed to the end, byte for byte; "" when none
  MediaState State;   // the values the window keeps from it
  MemoryTexts Boxes;  // the window's boxes as they were: BitrateEdit, PlayTimeEdit, FrameRateEdit
};

enum class MessageIcon { None, Warning };

// The two dialogs' titles, which the window's buttons name too.
inline constexpr const char* BitrateForSizeCaption = "Bitrate for a file size";
inline constexpr const char* OtherSizesCaption = "Other sizes";

// What "Bitrate for a file size" starts from; every field stays editable in the dialog.
struct PlanDialogInputs {
  std::string TargetText;                   // the size asked for last time: "cd80", "4.37 GiB"
  std::optional<Container> FileContainer;   // preselected; AVI when the file's is none of the three
  std::string ContainerText;                // the file's container as the library names it, "" without a file
  std::string PlayTimeText;                 // seconds: "2.04" (the file's duration), else the PlayTime box's text
  std::string FrameRateText;                // the file's frame rate, else the FrameRate box's text
  std::vector<FilePlanFacts::Track> AudioTracks;  // the file's, in its order
  FilePicture Picture;                      // for the recommended size of the cropped picture
  SourceLimits Source;  // the file's picture and video bitrate, for the note beside the answer
  std::optional<std::int64_t> SubtitleBytes;       // the file's subtitle streams: the reserve offered
  // "Add file…": lets the person pick an audio file (nullopt on cancel), and reads it through the
  // analysis workers as the window reads files. Without them the button is not shown.
  std::function<std::optional<std::string>(QWidget* owner)> ChooseAudioFile;
  std::function<AnalysisResult(const std::string& path)> ReadAudioFile;
};

// What "Other sizes" starts from.
struct OtherSizesInputs {
  std::vector<SizeCandidate> Rows;  // the table of the file's frame for the window's boxes
  std::int32_t BitrateKbps = 0;     // the bitrate the rows were worked out for, named in the heading
  FilePicture Picture;              // what is measured, and cropped
  SourceLimits Source;              // the file's picture, for the note under the table
};

// A crop chosen with the check box of ui/border_choice.h, and the stored frame it is of.
struct ChosenCrop {
  CropRect Rect;
  FrameSize Stored;
  bool operator==(const ChosenCrop&) const = default;
};

// The size "Other sizes" answers with, the crop its check box chose (none while unchecked) and the
// best of its measurement, when one completed.
struct OtherSizeAnswer {
  FrameSize Size;
  std::optional<ChosenCrop> Crop;
  std::optional<FrameSize> MeasuredBest;
  MeasureCodec MeasuredCodec = MeasureCodec::X264;  // the codec the best was measured with
  std::vector<MeasuredSize> MeasuredRows{};         // the rows measured, at MeasuredBitsPerSecond
  std::int64_t MeasuredBitsPerSecond = 0;
  bool operator==(const OtherSizeAnswer&) const = default;
};

// What "Make file…" starts from (ui/make_dialog.h); the output, container, codec and size stay
// changeable there.
struct MakeDialogInputs {
  std::string Path;                       // the analysed file, byte for byte
  std::optional<FrameSize> MeasuredBest;  // offered first when "Other sizes" measured one
  MeasureCodec Codec = MeasureCodec::X264;  // the measurement's, so that its best holds
  // The rows "Other sizes" measured with Codec at MeasuredBitsPerSecond: where the making's size was
  // measured, its second pass begins where the samples came to the rate (MakeStartBitsPerSecond).
  std::vector<MeasuredSize> MeasuredRows{};
  std::int64_t MeasuredBitsPerSecond = 0;
  std::optional<FrameSize> Recommended;   // the recommended size for the bitrate
  std::optional<ChosenCrop> Crop;         // made from this part of the frame; none: all of it
  std::int64_t BitsPerSecond = 0;         // the video's
  std::int64_t TargetBytes = 0;           // 0: no target size
  Container FileContainer = Container::Matroska;
};

// The bitrate the dialog worked out, and the size it was asked for (to start from next time).
struct PlanDialogAnswer {
  std::int32_t BitrateKbps = 0;
  std::string TargetText;
  bool operator==(const PlanDialogAnswer&) const = default;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Lets the user pick one existing file, modal to owner; start_name pre-fills the name box (the
  // dialog opens in that file's folder). The chosen file's full path, or nullopt on cancel.
  virtual std::optional<std::string> ChooseFile(QWidget* owner, const std::string& start_name) = 0;
  // A message box with an OK button, modal to owner (none: a box of its own); returns when
  // dismissed. Lines in text are separated by CR LF.
  virtual void ShowMessage(QWidget* owner, const std::string& caption, const std::string& text,
                           MessageIcon icon) = 0;
  // "Bitrate for a file size", modal to owner: the video bitrate that makes a file of the typed
  // size, worked out as the fields change. The answer on OK, nullopt on Cancel.
  virtual std::optional<PlanDialogAnswer> AskBitrateForSize(QWidget* owner, const PlanDialogInputs& inputs) = 0;
  // "Other sizes", modal to owner: the table of candidate sizes worked out for the bitrate, with
  // its plot of quality against height, and the measurement of the file. The chosen row's size
  // with the crop checked and the measured best, nullopt on Cancel.
  virtual std::optional<OtherSizeAnswer> ChooseOtherSize(QWidget* owner, const OtherSizesInputs& inputs) = 0;
  // "Make file", modal to owner (ui/make_dialog.h): makes the file and shows how it went; returns
  // when closed.
  virtual void MakeFile(QWidget* owner, const MakeDialogInputs& inputs) = 0;
};

// The toolkit's own file dialog and message box, and ui/bitrate_for_size_dialog.h and
// ui/other_sizes_dialog.h, which measure and find borders through runner (none: they do not).
class QtDialogs final : public Dialogs {
 public:
  explicit QtDialogs(MeasureRunner* runner) : Runner(runner) {}
  std::optional<std::string> ChooseFile(QWidget* owner, const std::string& start_name) override;
  void ShowMessage(QWidget* owner, const std::string& caption, const std::string& text,
                   MessageIcon icon) override;
  std::optional<PlanDialogAnswer> AskBitrateForSize(QWidget* owner, const PlanDialogInputs& inputs) override;
  std::optional<OtherSizeAnswer> ChooseOtherSize(QWidget* owner, const OtherSizesInputs& inputs) override;
  void MakeFile(QWidget* owner, const MakeDialogInputs& inputs) override;

 private:
  MeasureRunner* Runner;
};

// The box that reports a fatal fault of an earlier run: caption "Error", the text, OK, no icon.
// Needs a QApplication.
void ShowFaultReport(const std::string& text);

}  // namespace framefit
